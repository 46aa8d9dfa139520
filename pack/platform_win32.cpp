// The tool's system layer on Windows: the wide API underneath, UTF-8 above.
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "pack/file_error.h"
#include "pack/platform.h"

namespace vexa::platform {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string text(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), text.data(), length, nullptr,
                      nullptr);
  return text;
}

// The words a POSIX system would use for the failures both systems share, so that a
// message reads the same wherever the tool runs; the rest in the system's own words.
std::string Problem(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return strerror(ENOSPC);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another program";
    case ERROR_DIR_NOT_EMPTY:
      return strerror(ENOTEMPTY);
    default:
      break;
  }
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 ? std::wstring(text, length) : L"";
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L'.' || words.back() == L' '))
    words.pop_back();
  if (words.empty()) return "system error " + std::to_string(error);
  return Narrow(words);
}

[[noreturn]] void Fail(const std::string& name, DWORD error = GetLastError()) {
  throw FileError(name, Problem(error));
}

// A C stream over an open file; when none can be made, the file is closed.
FILE* StreamOver(HANDLE file, bool writing) {
  int fd = _open_osfhandle((intptr_t)file, _O_BINARY | (writing ? _O_WRONLY : _O_RDONLY));
  FILE* stream = fd >= 0 ? _fdopen(fd, writing ? "wb" : "rb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(file);
  }
  return stream;
}

}  // namespace

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Narrow(path.wstring()); }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '\\' || last == '/' || (folder.size() == 2 && last == ':')) return folder + name;
  size_t slash = folder.find_last_of("\\/");
  char separator = slash != std::string::npos ? folder[slash] : '\\';
  return folder + separator + name;
}

std::vector<std::string> Arguments(int /*argc*/, char** /*argv*/) {
  // Text mode would write CR LF and mangle JSON consumers' byte counts; a console shows UTF-8.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  arguments.reserve(count);
  for (int i = 0; i < count; i++) arguments.push_back(Narrow(words[i]));
  LocalFree(words);
  return arguments;
}

std::optional<std::string> ProgramFile() {
  std::wstring name(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, name.data(), (DWORD)name.size());
  if (length == 0 || length >= name.size()) return std::nullopt;
  name.resize(length);
  return Narrow(name);
}

bool IsTerminal(FILE* stream) {
  DWORD mode;
  return GetConsoleMode((HANDLE)_get_osfhandle(_fileno(stream)), &mode) != 0;
}

NewFile CreateBeside(const std::string& target, const char* suffix) {
  std::filesystem::path path = PathOf(target);
  std::string folder = path.has_parent_path() ? NameOf(path.parent_path()) : "";
  std::string name = ".";  // built by appends: GCC 12 misreads "." + string as an overlap
  name += NameOf(path.filename());
  name += suffix;
  name += '.';
  std::string base = Join(folder, name);
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; attempt++) {
    wchar_t tail[32];
    swprintf(tail, 32, L"%04x%02x%04x", (unsigned)GetCurrentProcessId() & 0xffff, serial++ & 0xff,
             (unsigned)GetTickCount() & 0xffff);
    std::wstring temp = Wide(base) + tail;
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      Fail(target, error);
    }
    FILE* stream = StreamOver(file, true);
    if (stream == nullptr) {
      DeleteFileW(temp.c_str());
      throw FileError(target, "out of memory");
    }
    return {stream, Narrow(temp)};
  }
  throw FileError(target, "no free temporary name beside it");
}

void Replace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) Fail(to);
}

void MakeFolder(const std::string& name) {
  if (!CreateDirectoryW(Wide(name).c_str(), nullptr)) Fail(name);
}

void MakeExecutable(FILE* /*stream*/) {}  // a program is one by its name

FILE* OpenForReading(const std::string& name) {
  HANDLE file = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(name);
  FILE* stream = StreamOver(file, false);
  if (stream == nullptr) throw FileError(name, "out of memory");
  return stream;
}

View Map(const std::string& name, std::vector<uint8_t>* read) {
  std::wstring wide = Wide(name);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError(name, "a folder, not a file");
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(name);
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{file};
  View view;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) Fail(name);
    if ((uint64_t)size.QuadPart > kLargestInput) throw TooLargeError(name, size.QuadPart);
    view.size = (size_t)size.QuadPart;
    if (view.size == 0) return view;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) Fail(name);
    void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    DWORD error = GetLastError();
    CloseHandle(mapping);  // the view keeps it
    if (data == nullptr) Fail(name, error);
    view.data = static_cast<const uint8_t*>(data);
    view.mapping = data;
    return view;
  }
  uint8_t chunk[1 << 16];
  DWORD n = 0;
  BOOL ok;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &n, nullptr)) && n > 0) {
    read->insert(read->end(), chunk, chunk + n);
    if (read->size() > kLargestInput) throw TooLargeError(name, read->size());
  }
  // A read that succeeds leaves the last error as it was, so only a failed one is asked;
  // a pipe whose writer has closed ends the input.
  if (!ok) {
    DWORD error = GetLastError();
    if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) Fail(name, error);
  }
  view.data = read->data();
  view.size = read->size();
  return view;
}

void Unmap(const View& view) {
  if (view.mapping != nullptr) UnmapViewOfFile(view.mapping);
}

namespace {

std::atomic<int> holds{0};
std::atomic<bool> interrupted{false};

// Runs on a thread of its own when the user interrupts; while a hold lasts the
// interrupt is only noted.
BOOL WINAPI OnInterrupt(DWORD /*event*/) {
  if (holds.load() == 0) return FALSE;  // the system's own handling: the program ends
  interrupted = true;
  return TRUE;
}

}  // namespace

InterruptHold::InterruptHold() {
  if (holds++ == 0) {
    interrupted = false;
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
  }
}

InterruptHold::~InterruptHold() {
  if (--holds == 0) {
    SetConsoleCtrlHandler(OnInterrupt, FALSE);
    // Ends as the system would have when the interrupt came.
    if (interrupted) ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

}  // namespace vexa::platform
