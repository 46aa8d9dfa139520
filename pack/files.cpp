/*
 * Writes files through a temporary file beside the target, which is renamed over the target only
 * on Commit. A PendingFile destroyed before Commit closes its stream and deletes the temporary,
 * leaving the target as it was.
 */
#include "pack/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pack/problems.h"

namespace vexa {

namespace fs = std::filesystem;

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
  platform::NewFile file = platform::CreateBeside(target_, "");
  stream_ = file.stream;
  temp_ = std::move(file.name);
  setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
}

PendingFile::~PendingFile() {
  if (stream_ != nullptr) fclose(stream_);
  if (!temp_.empty()) RemoveName(temp_);
}

void PendingFile::Write(std::span<const uint8_t> bytes) {
  if (fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
    throw FileError(target_, strerror(errno));
}

void PendingFile::Close() {
  // A failed earlier write shows in the stream's error flag, and a failed flush shows in fclose.
  // The errno from fclose wins, and stream_ is cleared first so the destructor does not close it
  // again.
  bool failed = ferror(stream_) != 0;
  int error = errno;
  if (fclose(stream_) != 0) {
    failed = true;
    error = errno;
  }
  stream_ = nullptr;
  if (failed) throw FileError(target_, error != 0 ? strerror(error) : "write error");
}

void PendingFile::Commit() {
  Close();
  platform::Replace(temp_, target_);
  // The temporary name is cleared only after Replace succeeds; if Replace throws, the destructor
  // deletes the temporary.
  temp_.clear();
}

TooLargeError::TooLargeError(std::string file, uint64_t size)
    : FileError(std::move(file), Describe({Fault::TooLarge, -1, 0, size})), size(size) {}

void RefuseSameFile(const std::string& input, const std::string& output) {
  std::error_code error;
  fs::path out = platform::PathOf(output);
  // An output that does not exist yet can never be the input.
  if (fs::exists(out, error) && fs::equivalent(platform::PathOf(input), out, error)) {
    throw FileError(output, "refusing to overwrite the input");
  }
}

bool RemoveName(const std::string& name) {
  std::error_code error;
  return fs::remove(platform::PathOf(name), error);
}

}  // namespace vexa
