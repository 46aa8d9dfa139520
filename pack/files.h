// The commands' file work: outputs that appear whole or not at all (written beside their
// destination under a hidden temporary name, renamed into place only when complete), and
// inputs seen whole. Names are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "pack/file_error.h"
#include "pack/platform.h"

namespace vexa {

class PendingFile {
 public:
  // Creates the temporary file ".NAME.XXXXXX" beside target; throws FileError.
  explicit PendingFile(std::string target);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~PendingFile();

  // The buffered stream to write to, until Commit.
  FILE* Stream() const { return stream_; }
  void Write(std::span<const uint8_t> bytes);  // throws FileError
  // Closes the stream, then renames the file over target; throws FileError, and on a
  // failure the temporary file is still removed by the destructor.
  void Commit();

  const std::string& target() const { return target_; }

 private:
  void Close();

  std::string target_;
  std::string temp_;  // empty once committed
  FILE* stream_ = nullptr;
};

// An input file seen whole without being held whole: a regular file is mapped read-only,
// so its pages cost address space and come and go with the page cache; anything else (a
// pipe) is read into memory, up to kLargestInput. Throws FileError, or TooLargeError.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : view_(platform::Map(path, &read_)) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { platform::Unmap(view_); }

  std::span<const uint8_t> bytes() const { return {view_.data, view_.size}; }

 private:
  std::vector<uint8_t> read_;  // before view_, which may point into it
  platform::View view_;
};

// Refuses output when it is the same file as input (a link or another name for it).
void RefuseSameFile(const std::string& input, const std::string& output);

// Removes a file or an empty folder; false when it could not.
bool RemoveName(const std::string& name);

}  // namespace vexa
