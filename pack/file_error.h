// The tool's file failures: each names its file, and is reported as
// "vexa-pack: <file>: <problem>".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vexa {

struct FileError : std::runtime_error {
  FileError(std::string file, const std::string& problem)
      : std::runtime_error(problem), file(std::move(file)) {}
  std::string file;
};

// The largest file the formats' 32-bit sizes and offsets can describe.
inline constexpr uint64_t kLargestInput = UINT32_MAX;

// A file larger than kLargestInput, refused before any of it is read.
struct TooLargeError : FileError {
  TooLargeError(std::string file, uint64_t size);
  uint64_t size;
};

}  // namespace vexa
