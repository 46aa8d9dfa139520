/*
 * Starts and supervises the processes a Wine UI test needs: a private Xvfb display, a template
 * prefix booted once under a file lock, and, for each Session, a copy of that prefix with the
 * driver and the installer running in it. Spawn, WaitFor, Stop and RunToEnd form the process layer
 * the rest builds on, and a Child holds the pid, pipe ends and reaped status they share. A Session
 * is built in a fixed order: road entered, template ensured, prefix copied, beforeWine hook,
 * driver started, installer started. It then sends tab-separated lines to the driver and reads
 * line replies back. Every failure goes through Fail, and TearDown ends everything, including
 * orphans adopted as subreaper.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace winetest {

std::string Lower(std::string text) {
  // Each byte goes through unsigned char because tolower is undefined for negative char values;
  // the bytes are mapped one at a time.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return (char)tolower(c); });
  return text;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

using Clock = std::chrono::steady_clock;

// Bump when the way the template is prepared changes, so old caches are rebuilt.
const char* const TEMPLATE_RECIPE = "vexa wine-ui template 1: win32, Managed=N";

// The DLL overrides of tools/wine-env.sh, read when the road is entered.
std::string dllOverrides;

int MillisSince(Clock::time_point start) {
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Overrides replace inherited variables of the same name, and an override without '=' sets that
// name to an empty value. The map sorts by name and keeps one entry per name: inherited DISPLAY=:0
// plus override DISPLAY=:5 yields a single DISPLAY=:5.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; e++) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const std::string& entry : overrides) {
    size_t eq = entry.find('=');
    vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The stat line reads "pid (comm) S ppid ...", and comm may itself contain ')' or spaces, so the
// search uses the last ')'. The state is two characters after it and the parent id starts four
// after it. For "42 (a) b) S 7 ...", the state is 'S' and the parent is 7. A process that has
// vanished reads as empty and gives -1.
pid_t ParentOf(pid_t pid, char* state) {
  std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return -1;
  if (state != nullptr) *state = stat[close + 2];
  return (pid_t)atoi(stat.c_str() + close + 4);
}

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  // Only names that strtol consumes completely count, so "self", "." and other non-numeric entries
  // are skipped.
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') pids.push_back((pid_t)pid);
  }
  closedir(proc);
  return pids;
}

// Every live process whose environment names this prefix: the prefix's wineserver and all
// Windows processes in it, whoever started them.
std::vector<pid_t> PrefixProcesses(const fs::path& prefix) {
  std::string needle = "WINEPREFIX=" + prefix.string();
  // The trailing NUL makes the match exact: a prefix /x/p does not match a process whose
  // WINEPREFIX is /x/p2.
  needle.push_back('\0');
  std::vector<pid_t> found;
  for (pid_t pid : AllPids()) {
    // Skipped so that a harness which was itself started with that WINEPREFIX never kills itself.
    if (pid == getpid()) continue;
    char state = '?';
    // Zombies are skipped because they cannot be killed, only reaped.
    if (ParentOf(pid, &state) < 0 || state == 'Z') continue;
    std::string env = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
    env.push_back('\0');
    // Entries in environ are NUL-separated, and the appended NUL terminates the last one. The
    // needle must therefore sit at the start or directly after a NUL, so a variable like
    // MY_WINEPREFIX=... never matches.
    if (env.starts_with(needle) || env.find(std::string(1, '\0') + needle) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

// Orphans of the Wine processes come to us (child subreaper); collect the dead ones.
void ReapDeadChildren() {
  for (pid_t pid : AllPids()) {
    char state = '?';
    // A zombie can only be reaped by its own parent. WNOHANG keeps a process whose state changed
    // in the meantime from blocking the loop.
    if (ParentOf(pid, &state) == getpid() && state == 'Z') waitpid(pid, nullptr, WNOHANG);
  }
}

// Kills what is left of a prefix by process id and waits until it is gone.
void KillPrefixLeftovers(const fs::path& prefix) {
  // Up to 50 rounds of about 40 ms each. A process started by another one in the meantime is found
  // in the next round.
  for (int round = 0; round < 50; round++) {
    std::vector<pid_t> left = PrefixProcesses(prefix);
    if (left.empty()) break;
    for (pid_t pid : left) kill(pid, SIGKILL);
    SleepMs(40);
    ReapDeadChildren();
  }
  // Collects processes that died after the last round's reap.
  ReapDeadChildren();
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The installed Wine's version, part of the template's identity.
std::string WineVersion() {
  int fds[2];
  if (pipe(fds) != 0) return "unknown";
  pid_t pid = fork();
  // The child's stdout becomes the pipe. If wine cannot be executed, the child exits 127 with no
  // output and the version comes back empty.
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execlp("wine", "wine", "--version", (char*)nullptr);
    _exit(127);
  }
  // The write end is closed here so that read sees end-of-file once the child exits.
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return Trim(out);
}

}  // namespace

void EnterWineRoad(const BuildPaths& paths) {
  // The flag is set only after success, so a call that threw can be retried later in the same
  // process.
  static bool entered = false;
  if (entered) return;
  // The road as the scripts take it; the PATH it leaves, then the overrides.
  std::string command =
      "bash -c '. \"$0\" && wine_road \"$1\" && printf \"%s\\n%s\\n\" \"$PATH\" "
      "\"$WINE_DLL_OVERRIDES\"' '" +
      (paths.source / "tools/wine-env.sh").string() + "' '" + paths.build.string() + "'";
  // The script path is passed as $0 and the build folder as $1 to the inline bash script, which
  // prints PATH and WINE_DLL_OVERRIDES after wine_road has run.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw HarnessError("cannot start " + command);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  int status = pclose(pipe);
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Exactly three lines are required: wine_road's own report line, then PATH, then the overrides.
  // Any other number of lines counts as failure.
  if (status != 0 || lines.size() != 3)
    throw HarnessError("tools/wine-road.sh could not prepare Wine (exit status " +
                       std::to_string(status) + ")");
  fprintf(stderr, "%s\n", lines[0].c_str());
  // Every later execlp and execvpe searches this PATH, and MergedEnvironment copies it into each
  // child's environment.
  setenv("PATH", lines[1].c_str(), 1);
  dllOverrides = lines[2];
  entered = true;
}

BuildPaths BuildPaths::FromBuild() {
  BuildPaths p;
  const char* override = getenv("VEXA_WINE_UI_BUILD_DIR");
  p.build =
      override != nullptr && *override != '\0' ? fs::path(override) : fs::path(WINE_UI_BUILD_DIR);
  // Made absolute and normalized so that the same folder always gives the same string.
  // PrefixProcesses compares these strings byte for byte against child environments.
  p.build = fs::absolute(p.build).lexically_normal();
  p.source = fs::path(WINE_UI_SOURCE_DIR);
  p.windows = p.build / "windows";
  p.work = p.build / "wine-ui";
  p.screenshots = p.build / "screenshots";
  return p;
}

// The environment and argv are built before fork, so the child only has to rearrange descriptors
// and exec.
Child Spawn(const SpawnOptions& o) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // With O_CLOEXEC, the pipe ends the child does not dup2 are closed at exec; the dup2 copies do
  // not carry the flag.
  if (o.pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) {
    throw HarnessError("pipe: " + std::string(strerror(errno)));
  }
  std::vector<std::string> env = MergedEnvironment(o.env);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = o.argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string log = o.log.empty() ? "/dev/null" : o.log.string();
  std::string cwd = o.cwd.string();
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) throw HarnessError("fork: " + std::string(strerror(errno)));
  if (pid == 0) {
    if (o.dieWithUs) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died between fork and prctl, the death signal would never arrive, so the
      // child gives up.
      if (getppid() != parent) _exit(127);
    }
    // Session ignores SIGPIPE, and an ignored disposition survives exec, so it is reset to the
    // default here.
    signal(SIGPIPE, SIG_DFL);
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int nullFd = open("/dev/null", O_RDWR);
    if (o.pipes) {
      dup2(in[0], 0);
      dup2(out[1], 1);
    } else {
      dup2(nullFd, 0);
      dup2(logFd, 1);
    }
    // Stderr always goes to the log, even with pipes, so a piped stdout carries only the driver's
    // protocol.
    dup2(logFd, 2);
    if (o.passFd >= 0) dup2(o.passFd, 3);
    // Closes every other inherited descriptor, such as other children's pipes or the template
    // lock.
    closefrom(o.passFd >= 0 ? 4 : 3);
    // Exit code 126 means chdir failed and 127 means exec failed; RunToEnd reports both as
    // ordinary exit codes.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Child child;
  child.pid = pid;
  if (o.pipes) {
    // The child's pipe ends are closed here so that reading output sees end-of-file when the child
    // exits.
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
  }
  return child;
}

bool WaitFor(Child& child, int timeoutMs) {
  // A timeout of 0 checks once.
  if (child.pid <= 0 || child.reaped) return true;
  Clock::time_point start = Clock::now();
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    // ECHILD means the child was already collected elsewhere, for example by ReapDeadChildren; it
    // is then treated as ended with status -1.
    if (done == child.pid || (done < 0 && errno == ECHILD)) {
      child.status = done == child.pid ? status : -1;
      child.reaped = true;
      return true;
    }
    if (MillisSince(start) >= timeoutMs) return false;
    SleepMs(5);
  }
}

void Stop(Child& child, int graceMs) {
  // Stdin is closed first so that a child reading it sees end-of-file. Output is closed only after
  // the child has been reaped.
  if (child.input >= 0) close(child.input);
  child.input = -1;
  if (child.pid > 0 && !child.reaped) {
    kill(child.pid, SIGTERM);
    if (!WaitFor(child, graceMs)) {
      kill(child.pid, SIGKILL);
      WaitFor(child, 10000);
    }
  }
  if (child.output >= 0) close(child.output);
  child.output = -1;
}

int RunToEnd(const SpawnOptions& options, int timeoutMs) {
  Child child = Spawn(options);
  if (!WaitFor(child, timeoutMs)) {
    Stop(child, 500);
    return -1;
  }
  // A child ended by a signal is reported as 128; a timed-out one is stopped and reported as -1.
  return WIFEXITED(child.status) ? WEXITSTATUS(child.status) : 128;
}

// With -displayfd 3, Xvfb writes the display number it chose, followed by a newline, to fd 3. A
// reply of "5\n" becomes ":5". The harness waits up to 20 s, polling every 200 ms.
Xvfb::Xvfb() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw HarnessError("pipe for Xvfb");
  SpawnOptions o;
  o.argv = {"Xvfb",       "-displayfd", "3",   "-screen", "0",
            "800x600x24", "-nolisten",  "tcp", "-noreset"};
  o.passFd = fds[1];
  server_ = Spawn(o);
  // Only Xvfb holds the write end after this, so read returns 0 if it exits without reporting a
  // number.
  close(fds[1]);
  std::string number;
  Clock::time_point start = Clock::now();
  while (number.find('\n') == std::string::npos && MillisSince(start) < 20000) {
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buffer[32];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, n);
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    Stop(server_);
    throw HarnessError("Xvfb did not report a display (is it installed?)");
  }
  display_ = ":" + Trim(number);
}

Xvfb::~Xvfb() { Stop(server_, 3000); }

// Uses ImageMagick's import on the root window; a failure to create the folder is ignored and
// shows up as a failed import.
bool Xvfb::Screenshot(const fs::path& file) const {
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  SpawnOptions o;
  o.argv = {"import", "-display", display_, "-window", "root", file.string()};
  return RunToEnd(o, 30000) == 0;
}

// The stamp records the recipe and the Wine version. It is checked once without the lock and again
// after taking it, so a process that waited finds the template another process just built. The
// boot happens in template.boot, and the folder is only renamed into place once it is complete and
// stamped.
fs::path EnsureTemplatePrefix(const BuildPaths& paths, const std::string& display) {
  EnterWineRoad(paths);
  fs::create_directories(paths.work);
  fs::path templateDir = paths.work / "template";
  fs::path stamp = templateDir / "vexa-template.stamp";
  std::string identity = std::string(TEMPLATE_RECIPE) + "\n" + WineVersion() + "\n";
  if (ReadWhole(stamp) == identity) return templateDir;

  // Only one process boots it; the others wait here and then find it ready.
  fs::path lockFile = paths.work / "template.lock";
  int lock = open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0) throw HarnessError("cannot open " + lockFile.string());
  Clock::time_point start = Clock::now();
  // The lock is tried without blocking in a loop so the five-minute limit can be enforced.
  while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (MillisSince(start) > 300000) {
      close(lock);
      throw HarnessError("template prefix lock held for 5 minutes: " + lockFile.string());
    }
    SleepMs(100);
  }
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  if (ReadWhole(stamp) == identity) return templateDir;

  fs::path boot = paths.work / "template.boot";
  // Processes left over from an interrupted boot are killed before their folder is deleted.
  KillPrefixLeftovers(boot);
  fs::remove_all(boot);
  fs::remove_all(templateDir);
  std::vector<std::string> env = {"WINEPREFIX=" + boot.string(), "WINEARCH=win32", "WINEDEBUG=-all",
                                  "WINEDLLOVERRIDES=" + dllOverrides, "DISPLAY=" + display};
  fs::path log = paths.work / "template-boot.log";
  fs::remove(log);
  SpawnOptions o;
  o.env = env;
  o.log = log;
  o.argv = {"wineboot", "-i"};
  int rc = RunToEnd(o, 240000);
  if (rc != 0)
    throw HarnessError("wineboot -i failed (" + std::to_string(rc) + "), see " + log.string());
  o.argv = {"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
            "/d",   "N",   "/f"};
  rc = RunToEnd(o, 60000);
  if (rc != 0) throw HarnessError("wine reg add Managed=N failed, see " + log.string());
  // Stops the server so the registry is written out to user.reg before it is checked below; the
  // exit code is not needed.
  o.argv = {"wineserver", "-k"};
  RunToEnd(o, 30000);
  KillPrefixLeftovers(boot);
  if (ReadWhole(boot / "user.reg").find("\"Managed\"=\"N\"") == std::string::npos) {
    throw HarnessError("the booted prefix lacks Managed=N: " + boot.string());
  }
  std::ofstream(boot / "vexa-template.stamp", std::ios::binary) << identity;
  // The rename makes the finished template appear in one step, so readers never see a half-built
  // one.
  fs::rename(boot, templateDir);
  return templateDir;
}

// xvfb_ is a member built before this body, so the display exists before the try block. SIGPIPE is
// ignored so that writing to a dead driver fails instead of killing the harness. As child
// subreaper, Wine's detached processes become this process's children and can be reaped.
// VEXA_WINE_UI_KEEP keeps folders unless it is empty or starts with '0'.
Session::Session(const Options& options) : options_(options), paths_(BuildPaths::FromBuild()) {
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* keep = getenv("VEXA_WINE_UI_KEEP");
  keep_ = keep != nullptr && *keep != '\0' && *keep != '0';
  try {
    // Pictures of an earlier failure of this session name would only mislead.
    std::error_code ignored;
    for (const auto& old : fs::directory_iterator(paths_.screenshots / "failures", ignored)) {
      // Matches "Name-" files, such as Name-1.png and Name-end.png from an earlier run.
      if (old.path().filename().string().rfind(options_.name + "-", 0) == 0)
        fs::remove(old.path(), ignored);
    }
    fs::path templateDir = EnsureTemplatePrefix(paths_, xvfb_.Display());
    // One folder per process: a folder kept after a failure stays until this name runs again.
    fs::path runs = paths_.work / "runs";
    for (const auto& old : fs::directory_iterator(runs, ignored)) {
      std::string entry = old.path().filename().string();
      if (entry.rfind(options_.name + ".", 0) != 0) continue;
      // A folder "Name.4242" is removed only when process 4242 no longer exists, so folders of a
      // run that is still live remain.
      pid_t owner = (pid_t)atoi(entry.c_str() + options_.name.size() + 1);
      if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(old.path(), ignored);
    }
    folder_ = runs / (options_.name + "." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    prefix_ = folder_ / "prefix";
    SpawnOptions copy;
    copy.argv = {"cp", "-a", templateDir.string(), prefix_.string()};
    if (RunToEnd(copy, 180000) != 0) throw HarnessError("cp -a of the template prefix failed");
    // Without the stamp, the copy is never mistaken for a finished template.
    fs::remove(prefix_ / "vexa-template.stamp");
    fs::copy_file(paths_.windows / "winhlp32.exe", DriveC() / "winhlp32.exe");
    // Runs before StartDriver, because the driver is the first Wine process in the prefix.
    if (options_.beforeWine) options_.beforeWine(*this);
    StartDriver();
    if (options_.startInstaller) StartInstaller();
  } catch (...) {
    keep_ = true;
    TearDown();
    throw;
  }
}

Session::~Session() { TearDown(); }

std::vector<std::string> Session::WineEnv() const {
  // The help viewer is the stand-in copied beside the installer.
  return {"WINEPREFIX=" + prefix_.string(), "WINEARCH=win32", "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=" + dllOverrides + ";winhlp32.exe=n", "DISPLAY=" + xvfb_.Display()};
}

void Session::StartDriver() {
  SpawnOptions o;
  o.argv = {"wine", (paths_.windows / "driver.exe").string()};
  o.env = WineEnv();
  o.cwd = DriveC();
  o.log = folder_ / "driver.log";
  o.pipes = true;
  // Call writes commands to its stdin and ReadLine reads the replies from its stdout.
  driver_ = Spawn(o);
  // The first Wine process of a prefix also starts its server and desktop.
  Must({"ping"}, 90000);
}

void Session::StartInstaller(const std::string& image, const fs::path& unixFolder,
                             const std::string& windowsPath) {
  fs::path folder = unixFolder.empty() ? DriveC() : unixFolder;
  fs::path target = folder / "vexa-setup.exe";
  if (image.empty()) {
    // With overwrite_existing, a second StartInstaller replaces the file that is already there.
    fs::copy_file(paths_.windows / "vexa-setup.exe", target, fs::copy_options::overwrite_existing);
  } else {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << image;
  }
  SpawnOptions o;
  o.argv = {"wine", windowsPath};
  o.env = WineEnv();
  o.cwd = folder;
  o.log = folder_ / "installer.log";
  // Taken just before Spawn; SecondsSinceInstallerStart measures from here.
  installerStart_ = Clock::now();
  installer_ = Spawn(o);
}

int Session::RunWine(const std::vector<std::string>& args, int timeoutMs) {
  SpawnOptions o;
  o.argv = {"wine"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = WineEnv();
  o.cwd = DriveC();
  // All RunWine calls share this log; Spawn opens it for appending.
  o.log = folder_ / "wine-commands.log";
  return RunToEnd(o, timeoutMs);
}

double Session::SecondsSinceInstallerStart() const { return MillisSince(installerStart_) / 1000.0; }

// If the installer has ended, the single check also reaps it, so WaitInstallerExit can still read
// its status. An installer that was never started counts as not running.
bool Session::InstallerRunning() { return installer_.pid > 0 && !WaitFor(installer_, 0); }

int Session::WaitInstallerExit(int timeoutMs) {
  if (!WaitFor(installer_, timeoutMs))
    Fail("the installer is still running " + std::to_string(timeoutMs) + " ms later");
  if (!WIFEXITED(installer_.status))
    Fail("the installer ended by signal " + std::to_string(WTERMSIG(installer_.status)));
  return WEXITSTATUS(installer_.status);
}

void Session::StartSecondInstaller() {
  SpawnOptions o;
  // Always the copy in drive_c, wherever StartInstaller placed the first one.
  o.argv = {"wine", "C:\\vexa-setup.exe"};
  o.env = WineEnv();
  o.cwd = DriveC();
  o.log = folder_ / "installer2.log";
  secondInstaller_ = Spawn(o);
}

// pending_ keeps bytes past the first newline for the next call, since listing rows often arrive
// in a single read. A trailing CR is dropped, and each call measures its timeout from its own
// start.
std::string Session::ReadLine(int timeoutMs) {
  Clock::time_point start = Clock::now();
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    int left = timeoutMs - MillisSince(start);
    if (left <= 0) Fail("the driver gave no answer within " + std::to_string(timeoutMs) + " ms");
    pollfd p = {driver_.output, POLLIN, 0};
    int ready = poll(&p, 1, left);
    // A signal interrupting poll only repeats the loop; the deadline check at its top still
    // applies.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = read(driver_.output, buffer, sizeof buffer);
    // A read of 0 is end-of-file: the driver has exited.
    if (n <= 0) Fail("the driver ended (see " + (folder_ / "driver.log").string() + ")");
    pending_.append(buffer, n);
  }
}

// For "controls", a reply "ok 3" means three more lines follow. A first line without a space gives
// an empty head. Rows are read only for listings answered "ok".
Reply Session::Call(const std::vector<std::string>& fields, int replyTimeoutMs) {
  if (driver_.input < 0) Fail("the driver is not running");
  std::string line;
  for (size_t i = 0; i < fields.size(); i++) line += (i ? "\t" : "") + fields[i];
  line += "\n";
  if (write(driver_.input, line.data(), line.size()) != (ssize_t)line.size())
    Fail("cannot write to the driver");
  std::string first = ReadLine(replyTimeoutMs);
  Reply reply;
  size_t space = first.find(' ');
  reply.status = first.substr(0, space);
  reply.head = space == std::string::npos ? "" : first.substr(space + 1);
  static const std::set<std::string> listings = {"controls", "dialogs", "items", "processes"};
  if (reply.Ok() && listings.count(fields[0])) {
    int rows = atoi(reply.head.c_str());
    for (int i = 0; i < rows; i++) reply.rows.push_back(ReadLine(replyTimeoutMs));
  }
  return reply;
}

Reply Session::Must(const std::vector<std::string>& fields, int replyTimeoutMs) {
  Reply reply = Call(fields, replyTimeoutMs);
  if (!reply.Ok()) {
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
    Fail("'" + line + "' answered: " + reply.status + " " + Unescape(reply.head));
  }
  return reply;
}

void Session::WaitWizard(int timeoutMs) {
  // The reply timeout allows 20 s beyond the driver's own wait, so the driver's "timeout" answer
  // arrives before ReadLine gives up. WaitText, WaitBox and WaitGone follow the same rule.
  Must({"wait", "wizard", std::to_string(timeoutMs)}, timeoutMs + 20000);
}

std::vector<Control> Session::Controls(const std::string& dialog) {
  Reply reply = Must({"controls", dialog});
  std::vector<Control> controls;
  for (const std::string& row : reply.rows) {
    // The fields are id, class, visible, enabled, check and escaped text, for example
    // "1\tButton\t1\t1\t-1\tNext".
    std::vector<std::string> f = SplitTabs(row);
    if (f.size() < 6) Fail("malformed control record: " + row);
    Control c;
    c.id = atoi(f[0].c_str());
    c.cls = f[1];
    c.visible = f[2] == "1";
    c.enabled = f[3] == "1";
    c.check = atoi(f[4].c_str());
    c.text = Unescape(f[5]);
    controls.push_back(c);
  }
  return controls;
}

void Session::Click(int id, const std::string& dialog) {
  Must({"click", std::to_string(id), dialog});
}

void Session::WaitText(int id, const std::string& text, int timeoutMs, const std::string& dialog) {
  Must({"waittext", std::to_string(id), Escape(text), std::to_string(timeoutMs), dialog},
       timeoutMs + 20000);
}

int Session::FocusId() {
  Reply reply = Must({"focus"});
  if (reply.head == "none") return 0;
  return atoi(reply.head.c_str());
}

std::string Session::ControlText(int id, const std::string& dialog) {
  return Unescape(Must({"text", std::to_string(id), dialog}).head);
}

Session::Box Session::WaitBox(const std::string& caption, int timeoutMs) {
  Reply reply = Must({"box", caption, std::to_string(timeoutMs)}, timeoutMs + 20000);
  // The fields are escaped text, comma-separated button ids, owner title and owner class;
  // "...\t6,7" gives the buttons {6, 7}.
  std::vector<std::string> f = SplitTabs(reply.head);
  Box box;
  box.text = Unescape(f[0]);
  if (f.size() > 1) {
    std::stringstream ids(f[1]);
    std::string id;
    while (std::getline(ids, id, ',')) box.buttons.push_back(atoi(id.c_str()));
  }
  if (f.size() > 2) box.ownerTitle = Unescape(f[2]);
  if (f.size() > 3) box.ownerClass = Unescape(f[3]);
  return box;
}

void Session::AnswerBox(const std::string& caption, int button) {
  // The driver waits up to 15 s, and the 35 s reply timeout leaves 20 s beyond that.
  Must({"answer", caption, std::to_string(button), "15000"}, 35000);
}

void Session::WaitGone(const std::string& dialog, int timeoutMs) {
  Must({"gone", dialog, std::to_string(timeoutMs)}, timeoutMs + 20000);
}

void Session::WaitPage(int page, int timeoutMs, const std::string& dialog) {
  // page must be 0 to 4, because PAGE_MARK is indexed without a check.
  WaitText(PAGE_MARK[page].first, PAGE_MARK[page].second, timeoutMs, dialog);
  Must({"sync", dialog});
}

void Session::Toggle(int id) { Must({"toggle", std::to_string(id)}); }

void Session::WalkToOptions() {
  WaitWizard();
  WaitPage(0);
  // Control 1 is clicked on pages 0 and 1, and the walk ends once page 2 is up.
  Click(1);
  WaitPage(1);
  Click(1);
  WaitPage(2);
}

std::set<std::string> Session::Processes() {
  Reply reply = Must({"processes"});
  std::set<std::string> names;
  // Names are lower-cased so tests can compare them without regard to case.
  for (const std::string& row : reply.rows) names.insert(Lower(Unescape(row)));
  return names;
}

fs::path Session::Shot(const fs::path& file) {
  xvfb_.Screenshot(file);
  return file;
}

void Session::Fail(const std::string& why) {
  keep_ = true;
  failures_++;
  // failures_ numbers the pictures: the second failure of "Suite.Case" saves
  // failures/Suite.Case-2.png. The next Session with that name removes them.
  fs::path shot =
      paths_.screenshots / "failures" / (options_.name + "-" + std::to_string(failures_) + ".png");
  bool saved = xvfb_.Screenshot(shot);
  std::string message = options_.name + ": " + why;
  message += saved ? "\n  screenshot: " + shot.string() : "\n  (no screenshot)";
  message += "\n  session folder: " + folder_.string();
  throw HarnessError(message);
}

// Returns the first user folder other than Public that already has a Programs folder; directory
// order decides if there are several. If none has one, a fixed path is returned.
fs::path Session::ProgramGroupDir() const {
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(DriveC() / "users", ec)) {
    if (user.path().filename() == "Public") continue;
    fs::path programs = user.path() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
    if (fs::is_directory(programs)) return programs / "Vexa";
  }
  return DriveC() / "users/(no user)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vexa";
}

// The order is: "quit" to the driver, then wineserver -k for the whole prefix, then each child is
// waited for and stopped if needed, then any process still naming the prefix is killed and reaped,
// and finally the folder is removed unless kept. It never throws because it runs from the
// destructor and from the constructor's catch block.
void Session::TearDown() noexcept {
  try {
    if (driver_.input >= 0) {
      const char quit[] = "quit\n";
      ssize_t ignored = write(driver_.input, quit, sizeof quit - 1);
      (void)ignored;
      close(driver_.input);
      driver_.input = -1;
      WaitFor(driver_, 3000);
    }
    // prefix_ is empty when the constructor failed before the copy.
    if (!prefix_.empty() && fs::exists(prefix_)) {
      SpawnOptions o;
      o.argv = {"wineserver", "-k"};
      o.env = WineEnv();
      RunToEnd(o, 20000);
    }
    if (!WaitFor(installer_, 5000)) Stop(installer_, 500);
    if (!WaitFor(secondInstaller_, 2000)) Stop(secondInstaller_, 500);
    if (!WaitFor(driver_, 2000)) Stop(driver_, 500);
    // With the driver already reaped, this only closes its remaining output pipe.
    Stop(driver_, 0);
    if (!prefix_.empty()) KillPrefixLeftovers(prefix_);
    ReapDeadChildren();
    if (!keep_ && !folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
  } catch (...) {
  }
}

}  // namespace winetest
