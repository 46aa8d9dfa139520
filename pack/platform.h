// What the tool asks of the system it runs on, said once per system: platform_posix.cpp
// and platform_win32.cpp, as the installer splits its file-system layer. File names are
// UTF-8 strings everywhere above this layer. Failures throw FileError naming the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexa::platform {

// std::filesystem reads a narrow string in the system's code page on Windows; ours are UTF-8.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
// NAME inside FOLDER, joined with the separator FOLDER is written with, so a message names
// the file the way the user wrote its folder.
std::string Join(const std::string& folder, const std::string& name);

// The command line as UTF-8 words. Also sets standard output and error to pass their bytes
// unchanged (no CR before LF, UTF-8 on a console).
std::vector<std::string> Arguments(int argc, char** argv);
// The running program's own file, when the system tells it.
std::optional<std::string> ProgramFile();
bool IsTerminal(FILE* stream);

// A new file beside TARGET named "." + TARGET's name + suffix + a unique tail, open for
// writing; no other file of that name is touched.
struct NewFile {
  FILE* stream;
  std::string name;
};
NewFile CreateBeside(const std::string& target, const char* suffix);
// Renames FROM over TO. Fails, and changes nothing, where the system cannot (on Windows:
// TO held open by another program).
void Replace(const std::string& from, const std::string& to);
void MakeFolder(const std::string& name);
void MakeExecutable(FILE* stream);  // where the system has such a bit
FILE* OpenForReading(const std::string& name);

// FILE's bytes, mapped when it is a regular file; anything else (a pipe) is read into
// *read. Throws TooLargeError beyond kLargestInput, before reading.
struct View {
  const uint8_t* data = nullptr;
  size_t size = 0;
  void* mapping = nullptr;  // what Unmap releases; none when read
};
View Map(const std::string& name, std::vector<uint8_t>* read);
void Unmap(const View& view);

// While held, an interrupt from the user (Ctrl+C, or a signal that would end the program)
// waits: it takes effect when the hold ends, so files being put in place end all in place
// or all rolled back, and no temporary file is left.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

}  // namespace vexa::platform
