// The tool's system layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pack/file_error.h"
#include "pack/platform.h"

namespace vexa::platform {

// POSIX file names are byte strings, so a UTF-8 name passes through unchanged in both directions.
std::filesystem::path PathOf(const std::string& name) { return name; }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }

// Adds a '/' only when FOLDER lacks one: "out" and "out/" both give "out/a"; an empty FOLDER gives
// NAME alone.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The POSIX argv is taken as already UTF-8, and no stream needs switching.
std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> ProgramFile() {
  std::error_code error;
  // /proc/self/exe exists on Linux; where it is missing, the error gives nullopt.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.string();
}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

// With target "dist/app.exe" and an empty suffix, mkstemp fills in the X's of
// "dist/.app.exe.XXXXXX", creating that file exclusively.
NewFile CreateBeside(const std::string& target, const char* suffix) {
  std::filesystem::path path(target);
  std::string name = ".";  // built by appends: GCC 12 misreads "." + string as an overlap
  name += path.filename().string();
  name += suffix;
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) throw FileError(target, strerror(errno));
  // mkstemp creates the file with mode 0600; widened so the file renamed into place reads like any
  // other output.
  fchmod(fd, 0644);
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    // Saved because close and unlink may overwrite errno before it is reported.
    int error = errno;
    close(fd);
    unlink(temp.c_str());
    throw FileError(target, strerror(error));
  }
  return {stream, temp};
}

void Replace(const std::string& from, const std::string& to) {
  // A single rename swaps TO in whole, so readers see the old file or the new, never part of one.
  if (rename(from.c_str(), to.c_str()) != 0) throw FileError(to, strerror(errno));
}

void MakeFolder(const std::string& name) {
  if (mkdir(name.c_str(), 0755) != 0) throw FileError(name, strerror(errno));
}

void MakeExecutable(FILE* stream) { fchmod(fileno(stream), 0755); }

FILE* OpenForReading(const std::string& name) {
  FILE* stream = fopen(name.c_str(), "rb");
  if (stream == nullptr) throw FileError(name, strerror(errno));
  return stream;
}

View Map(const std::string& name, std::vector<uint8_t>* read) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(name, strerror(errno));
  // Closes fd on every return and throw; a mapping stays valid after its descriptor is closed.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info;
  if (fstat(fd, &info) != 0) throw FileError(name, strerror(errno));
  if (S_ISDIR(info.st_mode)) throw FileError(name, "a folder, not a file");
  View view;
  if (S_ISREG(info.st_mode)) {
    if ((uint64_t)info.st_size > kLargestInput) throw TooLargeError(name, (uint64_t)info.st_size);
    view.size = (size_t)info.st_size;
    // mmap refuses a length of zero, so an empty file gives a null, empty view with nothing to
    // unmap.
    if (view.size == 0) return view;
    void* map = mmap(nullptr, view.size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) throw FileError(name, strerror(errno));
    madvise(map, view.size, MADV_SEQUENTIAL);
    view.data = static_cast<const uint8_t*>(map);
    view.mapping = map;
    return view;
  }
  uint8_t chunk[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
    read->insert(read->end(), chunk, chunk + n);
    // Checked after each chunk, so reading stops at most one chunk past kLargestInput.
    if (read->size() > kLargestInput) throw TooLargeError(name, read->size());
  }
  if (n < 0) throw FileError(name, strerror(errno));
  view.data = read->data();
  view.size = read->size();
  return view;
}

void Unmap(const View& view) {
  // A view that was read holds no mapping and is freed with the vector it points into.
  if (view.mapping != nullptr) munmap(view.mapping, view.size);
}

namespace {
sigset_t savedMask;
// Nesting depth: only the outermost hold blocks the signals and restores the saved mask.
int holds = 0;
}  // namespace

InterruptHold::InterruptHold() {
  if (holds++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  // While blocked, these signals stay pending and are delivered when the mask is restored.
  sigprocmask(SIG_BLOCK, &held, &savedMask);
}

InterruptHold::~InterruptHold() {
  if (--holds == 0) sigprocmask(SIG_SETMASK, &savedMask, nullptr);
}

}  // namespace vexa::platform
