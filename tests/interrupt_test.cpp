// Ctrl+C while extract or build puts its files in place: the folder ends as it was or
// complete, and never holds a temporary file. The interrupt is sent the moment the first
// temporary file appears, to the tool's own process (under wine64: the Windows program).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
using testfiles::Bytes;

const fs::path kSetup = SETUP_EXE;
const fs::path kStub = kSetup.parent_path() / "vexa-stub.exe";

bool HoldsTemporaryFile(const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().filename().string()[0] == '.') return true;
  }
  return false;
}

struct Interrupted {
  bool caught;  // the interrupt went out while a temporary file was there
  int status;   // as waitpid gives it
};

// Runs the tool with ARGS and interrupts it once a temporary file appears in WATCHED.
Interrupted RunAndInterrupt(const std::vector<std::string>& args, const fs::path& watched) {
  std::string command = "exec " + Quote(VEXA_PACK);
  for (const std::string& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  command += " >/dev/null 2>&1";
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  Interrupted result{false, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(child, &result.status, WNOHANG) == 0) {
    if (!result.caught && HoldsTemporaryFile(watched)) {
      kill(child, SIGINT);
      result.caught = true;
    }
    if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return result;
}

// Eleven files, one of them large enough that writing it takes a while.
fs::path LargePayload(const testfiles::TempDir& dir) {
  fs::path payload = dir / "payload";
  packcli::WriteTargets(payload, "file ");
  Bytes large;
  const Bytes noise = testfiles::Random(4096, 7);
  for (size_t i = 0; large.size() < (48u << 20); i++) {
    large.insert(large.end(), noise.begin(), noise.begin() + (long)(64 + i % 4000));
  }
  testfiles::Write(payload / TargetFileTable[0], large);
  return payload;
}

TEST(Interrupt, ExtractAndBuildLeaveNoTemporaryFile) {
  testfiles::TempDir dir;
  fs::path payload = LargePayload(dir);
  fs::path installer = dir / "large-setup.exe";
  ASSERT_EQ(
      packcli::VexaPack(dir, {"build", payload, "-o", installer, "--stub", kStub, "--greedy"}).exit,
      0);
  int caught = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    fs::path out = dir / ("extract" + std::to_string(attempt));
    fs::create_directories(out);
    Interrupted extract = RunAndInterrupt({"extract", installer, "-d", out}, out);
    caught += extract.caught;
    EXPECT_FALSE(HoldsTemporaryFile(out));
    std::vector<std::string> names = packcli::Listing(out);
    if (!names.empty()) {
      EXPECT_EQ(names.size(), (size_t)SEGMENT_COUNT);
      for (int row = 0; row < SEGMENT_COUNT; row++) {
        EXPECT_TRUE(testfiles::Read(out / TargetFileTable[row]) ==
                    testfiles::Read(payload / TargetFileTable[row]))
            << TargetFileTable[row];
      }
    } else {
      EXPECT_FALSE(WIFEXITED(extract.status) && WEXITSTATUS(extract.status) == 0);
    }

    fs::path folder = dir / ("build" + std::to_string(attempt));
    fs::create_directories(folder);
    Interrupted build = RunAndInterrupt(
        {"build", payload, "-o", folder / "setup.exe", "--stub", kStub, "--greedy"}, folder);
    caught += build.caught;
    EXPECT_FALSE(HoldsTemporaryFile(folder));
    if (fs::exists(folder / "setup.exe")) {
      EXPECT_TRUE(testfiles::Read(folder / "setup.exe") == testfiles::Read(installer));
    }
  }
  // Had every run ended before its first temporary file was seen, nothing was proven.
  EXPECT_GT(caught, 0) << "no interrupt reached the tool while its files were being written";
}

}  // namespace
