// Runs vexa-pack through the shell as a release engineer does, with both streams captured.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "tests/test_files.h"

namespace packcli {

// The tool under test: the Linux program, or with VEXA_PACK_EXE the Windows one, which
// VEXA_PACK then starts under wine64 in the prefix VEXA_WINE64_PREFIX.
#ifdef VEXA_PACK_EXE
inline constexpr bool kWindowsTool = true;
inline const char* const kToolFile = VEXA_PACK_EXE;
#else
inline constexpr bool kWindowsTool = false;
inline const char* const kToolFile = VEXA_PACK;
#endif

struct Result {
  int exit;
  std::string out, err;
};

inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// shellPrefix runs first in the same shell, e.g. to set a limit the tool inherits.
inline Result VexaPack(const testfiles::TempDir& dir, const std::vector<std::string>& args,
                       const std::string& shellPrefix = "") {
  std::string command = shellPrefix + Quote(VEXA_PACK);
  for (const auto& a : args) {
    command += ' ';
    command += Quote(a);
  }
  std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  command.append(" >").append(Quote(out)).append(" 2>").append(Quote(err));
  int status = std::system(command.c_str());
  testfiles::Bytes o = testfiles::Read(out), e = testfiles::Read(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return {WEXITSTATUS(status), std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

// The output of a shell command, or nothing when it fails.
inline std::string Shell(const testfiles::TempDir& dir, const std::string& command) {
  std::filesystem::path out = dir / "shell.txt";
  int status = std::system((command + " >" + Quote(out) + " 2>/dev/null").c_str());
  testfiles::Bytes o = testfiles::Read(out);
  std::filesystem::remove(out);
  if (status != 0) return {};
  return std::string(o.begin(), o.end());
}

// The command that starts PROGRAM, a copy of kToolFile: as it is, or under wine64.
inline std::string StartCopy(const std::filesystem::path& program) {
#ifdef VEXA_PACK_EXE
  return Quote(VEXA_WINE64_RUN) + " " + Quote(VEXA_WINE64_PREFIX) + " " + Quote(program);
#else
  return Quote(program);
#endif
}

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + Quote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Signs input into output with a throwaway certificate made in dir; false when the host
// cannot sign, and the reason in *why.
inline bool Sign(const testfiles::TempDir& dir, const std::filesystem::path& input,
                 const std::filesystem::path& output, std::string* why) {
  for (const char* tool : {"openssl", "osslsigncode"}) {
    if (!HaveProgram(tool)) {
      *why = std::string(tool) + " is not installed: nothing can be signed";
      return false;
    }
  }
  std::string d = Quote(dir.path());
  std::string sign = "cd " + d +
                     " && { [ -f key.pem ] || openssl req -x509 -newkey rsa:2048 -nodes -keyout"
                     " key.pem -out cert.pem -days 2 -subj '/CN=Vexa test signer'; } >/dev/null "
                     "2>&1 && osslsigncode sign -certs cert.pem -key key.pem -n Vexa -in " +
                     Quote(input) + " -out " + Quote(output) + " >/dev/null 2>&1";
  if (std::system(sign.c_str()) != 0) {
    *why = "signing with openssl and osslsigncode failed";
    return false;
  }
  return true;
}

// The eleven target names, sorted as Listing sorts them.
inline std::vector<std::string> TargetNames() {
  std::vector<std::string> names(TargetFileTable, TargetFileTable + SEGMENT_COUNT);
  std::sort(names.begin(), names.end());
  return names;
}

// One small file per target name in dir (made when missing), each holding prefix + its name.
inline void WriteTargets(const std::filesystem::path& dir, const std::string& prefix) {
  std::filesystem::create_directories(dir);
  for (int row = 0; row < SEGMENT_COUNT; row++)
    testfiles::Write(dir / TargetFileTable[row], testfiles::Text(prefix + TargetFileTable[row]));
}

// The names in dir, sorted; none when it does not exist.
inline std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace packcli
