// Windows lets a program keep others from renaming a file it holds open. extract then
// cannot put that file in place, and leaves the folder exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/archive_format.h"
#include "tests/test_files.h"
#include "tests/vexa_pack_runner.h"

namespace {

namespace fs = std::filesystem;
using packcli::Quote;

TEST(WindowsTool, ExtractLeavesTheFolderAsItWasWhenATargetIsHeldOpen) {
  testfiles::TempDir dir;
  fs::path out = dir / "out";
  fs::create_directories(out);
  for (int row = 0; row < SEGMENT_COUNT; row++) {
    testfiles::Write(out / TargetFileTable[row],
                     testfiles::Text(std::string("the user's own ") + TargetFileTable[row]));
  }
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
  std::vector<std::string> names;
  for (int row = 0; row < SEGMENT_COUNT; row++) names.push_back(TargetFileTable[row]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(packcli::Listing(out), names) << "the eleven files and nothing else";
  for (int row = 0; row < SEGMENT_COUNT; row++) {
    EXPECT_TRUE(testfiles::Read(out / TargetFileTable[row]) ==
                testfiles::Text(std::string("the user's own ") + TargetFileTable[row]))
        << TargetFileTable[row];
  }
}

}  // namespace
