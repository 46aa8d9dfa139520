// What only the Windows tool can show, under wine64: it writes the Linux tool's bytes, and
// a file another program holds open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive_format.h"
#include "tests/test_files.h"
#include "tests/vexa_pack_runner.h"

namespace {

namespace fs = std::filesystem;
using packcli::Quote;

// Given the same files and the same stub, vexa-pack.exe and the Linux vexa-pack write the
// same installer, byte for byte, however it is built.
TEST(WindowsTool, BuildsTheLinuxToolsBytes) {
  testfiles::TempDir dir;
  fs::path payload = dir / "payload";
  packcli::WriteTargets(payload, "both tools: ");
  testfiles::Write(payload / TargetFileTable[0], testfiles::Random(300000, 3));
  testfiles::Write(dir / "licence.txt", testfiles::Text("Both tools, one licence.\r\n"));
  const fs::path stub = fs::path(SETUP_EXE).parent_path() / "vexa-stub.exe";
  const std::vector<std::vector<std::string>> options = {
      {}, {"--greedy"}, {"--licence", (dir / "licence.txt").string()}};
  for (const std::vector<std::string>& extra : options) {
    SCOPED_TRACE(extra.empty() ? "defaults" : extra[0]);
    std::vector<std::string> args = {"build", payload, "--stub", stub, "-o"};
    std::vector<std::string> windows = args, linux = args;
    windows.push_back(dir / "windows.exe");
    linux.push_back(dir / "linux.exe");
    windows.insert(windows.end(), extra.begin(), extra.end());
    linux.insert(linux.end(), extra.begin(), extra.end());
    ASSERT_EQ(packcli::VexaPack(dir, windows).exit, 0);
    std::string command = Quote(VEXA_PACK_LINUX);
    for (const std::string& arg : linux) {
      command += ' ';
      command += Quote(arg);
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(testfiles::Read(dir / "windows.exe") == testfiles::Read(dir / "linux.exe"));
  }
}

// The same folder as Windows writes it: drive letter and backslashes (Wine's Z: is the
// root), here with a name that is not ASCII; messages name files the way the folder was
// written.
TEST(WindowsTool, TakesWindowsNames) {
  testfiles::TempDir dir;
  auto windows = [](const fs::path& path) {
    std::string name = "Z:" + path.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  };
  const fs::path out = dir / "dossier \xC3\xA9t\xC3\xA9";
  const std::string stub = windows(fs::path(SETUP_EXE).parent_path() / "vexa-stub.exe");
  packcli::Result first =
      packcli::VexaPack(dir, {"extract", windows(SETUP_EXE), "-d", windows(out)});
  EXPECT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(packcli::Listing(out), packcli::TargetNames());

  packcli::Result again =
      packcli::VexaPack(dir, {"extract", windows(SETUP_EXE), "-d", windows(out)});
  EXPECT_EQ(again.exit, 6);
  EXPECT_EQ(again.err, "vexa-pack: " + windows(out) +
                           ": 11 of the files exist (vexa32.exe, "
                           "vxtool32.exe, vexa.hlp, primer.hlp, about.txt, history.txt, vexa.ini, "
                           "macros.ini, menus.ini, sites.ini, links.ini); --force replaces them\n");

  const fs::path built = dir / "r\xC3\xA9sultat" / "setup.exe";
  fs::create_directories(built.parent_path());
  packcli::Result build =
      packcli::VexaPack(dir, {"build", windows(out), "-o", windows(built), "--stub",
                              windows(fs::path(SETUP_EXE).parent_path() / "vexa-stub.exe")});
  EXPECT_EQ(build.exit, 0) << build.err;
  EXPECT_TRUE(testfiles::Read(built) == testfiles::Read(SETUP_EXE));

  fs::remove(out / TargetFileTable[3]);
  packcli::Result missing =
      packcli::VexaPack(dir, {"build", windows(out), "-o", windows(built), "--stub",
                              windows(fs::path(SETUP_EXE).parent_path() / "vexa-stub.exe")});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err.substr(0, missing.err.find('\n') + 1),
            "vexa-pack: " + windows(out) + "\\" + TargetFileTable[3] + ": missing\n");
}

// Windows lets a program keep others from renaming a file it holds open. extract then
// cannot put that file in place, and leaves the folder exactly as it was.
TEST(WindowsTool, ExtractLeavesTheFolderAsItWasWhenATargetIsHeldOpen) {
  testfiles::TempDir dir;
  fs::path out = dir / "out";
  packcli::WriteTargets(out, "the user's own ");
  // Row 5: files before it are replaced first and must be put back.
  const std::string held = TargetFileTable[5];
  fs::path ready = dir / "ready";
  std::string holder =
      packcli::StartCopy(HOLD_OPEN_EXE) + " " + Quote(out / held) + " " + Quote(ready) + " 2>&1";
  FILE* hold = popen(holder.c_str(), "w");
  ASSERT_NE(hold, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(ready)) << "the holder did not start";

  packcli::Result r = packcli::VexaPack(dir, {"extract", SETUP_EXE, "-d", out, "--force"});
  pclose(hold);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "vexa-pack: " + (out / held).string() + ": in use by another program\n");
  EXPECT_EQ(packcli::Listing(out), packcli::TargetNames()) << "the eleven files and nothing else";
  for (int row = 0; row < SEGMENT_COUNT; row++) {
    EXPECT_TRUE(testfiles::Read(out / TargetFileTable[row]) ==
                testfiles::Text(std::string("the user's own ") + TargetFileTable[row]))
        << TargetFileTable[row];
  }
}

}  // namespace
