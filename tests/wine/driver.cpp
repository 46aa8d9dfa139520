// Drives the installer's windows from inside the same Wine prefix, the way a user would:
// one command per line on stdin (fields separated by tabs), one answer per command on
// stdout. An answer is one line starting with "ok", "err" or "timeout"; "ok N" answers of
// listing commands are followed by N record lines. Texts are escaped (\\ \n \r \t).
//
// A dialog argument names a top-level window of class "#32770" by its caption; "wizard"
// and "folder" stand for the installer's wizard and its folder dialog, "wizard:N" for the
// wizard of the Nth of several installers (by process id).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
// Needs the types of windows.h.
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol.h"

namespace {

using winetest::Escape;
using winetest::SplitTabs;
using winetest::Unescape;

const char* const WIZARD_TITLE = "Vexa v5.61 32bit Installation";
const char* const FOLDER_TITLE = "Vexa Select Folder";
const UINT CROSS_TIMEOUT_MS = 2000;  // a busy or suspended installer thread must not hang us
const DWORD POLL_MS = 10;

HANDLE suspendedThread;
DWORD suspendedThreadId;  // its windows are read without sending them anything
bool quitting;            // "quit" was read

bool Held(HWND window) {
  return suspendedThread != NULL && GetWindowThreadProcessId(window, NULL) == suspendedThreadId;
}

// Freezes the thread that owns the window and remembers it; "" or the error reply.
std::string SuspendWindowThread(HWND window) {
  DWORD tid = GetWindowThreadProcessId(window, NULL);
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
  if (thread == NULL) return "err OpenThread";
  if (SuspendThread(thread) == (DWORD)-1) {
    CloseHandle(thread);
    return "err SuspendThread";
  }
  suspendedThread = thread;
  suspendedThreadId = tid;
  return "";
}

std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, NULL, NULL);
  return out;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size);
  return out;
}

void Answer(const std::string& line) {
  fwrite(line.data(), 1, line.size(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

std::string ClassOf(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The text a window shows. WM_GETTEXT reaches edit controls, whose text is not the window
// caption; when the owning thread does not answer, the caption kept by the server serves.
std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!Held(window) && SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG,
                                           CROSS_TIMEOUT_MS, &length)) {
    std::vector<wchar_t> buffer(length + 2, L'\0');
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(),
                            SMTO_ABORTIFHUNG, CROSS_TIMEOUT_MS, &copied)) {
      return Narrow(buffer.data(), (int)wcsnlen(buffer.data(), buffer.size()));
    }
  }
  wchar_t caption[4096];
  int n = InternalGetWindowText(window, caption, 4096);
  return Narrow(caption, n);
}

// -1 for windows that are not check boxes or radio buttons.
int CheckOf(HWND window) {
  if (lstrcmpiA(ClassOf(window).c_str(), "Button") != 0) return -1;
  LONG type = GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK;
  bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
  if (!checkable) return -1;
  DWORD_PTR state = 0;
  if (Held(window)) return -2;
  if (!SendMessageTimeoutW(window, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, CROSS_TIMEOUT_MS, &state))
    return -2;
  return (int)state;
}

std::string CaptionFor(const std::string& name) {
  if (name == "wizard") return WIZARD_TITLE;
  if (name == "folder") return FOLDER_TITLE;
  return name;
}

// "wizard:N": the wizard of the Nth installer by process id, when several run at once.
HWND NthWizard(int n) {
  std::vector<std::pair<DWORD, HWND>> wizards;
  for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", WIZARD_TITLE)) != NULL;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (IsWindowVisible(w)) wizards.push_back({pid, w});
  }
  std::sort(wizards.begin(), wizards.end());
  return n >= 1 && n <= (int)wizards.size() ? wizards[n - 1].second : NULL;
}

// A visible dialog with this caption, else any dialog with it, else null.
HWND FindDialog(const std::string& name) {
  if (name.rfind("wizard:", 0) == 0) return NthWizard(atoi(name.c_str() + 7));
  std::string caption = CaptionFor(name);
  HWND hidden = NULL;
  for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", caption.c_str())) != NULL;) {
    if (IsWindowVisible(w)) return w;
    if (hidden == NULL) hidden = w;
  }
  return hidden;
}

HWND FindVisibleDialog(const std::string& name) {
  HWND w = FindDialog(name);
  return w != NULL && IsWindowVisible(w) ? w : NULL;
}

// A key press posted to the focused window of the dialog's thread, as the keyboard delivers
// it: repeat count 1 and the scan code, the release also with its previous-state and
// transition bits; with Alt held, as a system key with context bit 29. Answers the focused
// control's id and class.
std::string PressKey(HWND dialog, UINT vk, bool alt) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info);
  HWND target = info.hwndFocus != NULL ? info.hwndFocus : info.hwndActive;
  if (target == NULL) return "err no-focus";
  UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
  DWORD down = 1 | (scan << 16) | (alt ? 1u << 29 : 0), up = down | 0xC0000000u;
  PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, (LPARAM)down);
  PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, (LPARAM)up);
  return "ok " + std::to_string(GetDlgCtrlID(target)) + "\t" + Escape(ClassOf(target));
}

struct Waiter {
  DWORD start = GetTickCount();
  DWORD limit;
  explicit Waiter(DWORD limitMs) : limit(limitMs) {}
  bool More() {
    if (GetTickCount() - start >= limit) return false;
    Sleep(POLL_MS);
    return true;
  }
};

// The direct child with this identifier (GetDlgItem is fine across processes).
HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string ControlRecord(HWND c) {
  char line[64];
  snprintf(line, sizeof line, "%d\t", GetDlgCtrlID(c));
  std::string record = line;
  record += ClassOf(c);
  snprintf(line, sizeof line, "\t%d\t%d\t%d\t", IsWindowVisible(c) ? 1 : 0,
           IsWindowEnabled(c) ? 1 : 0, CheckOf(c));
  record += line;
  record += Escape(TextOf(c));
  return record;
}

std::vector<HWND> TopLevelDialogs() {
  std::vector<HWND> found;
  for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL;) {
    if (IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

// A visible dialog that is neither the wizard, nor the folder dialog, nor the one named:
// a message box nobody expected.
HWND OtherDialog(const std::string& name) {
  std::string caption = CaptionFor(name);
  for (HWND w = NULL; (w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL;) {
    if (!IsWindowVisible(w)) continue;
    char title[512] = "";
    GetWindowTextA(w, title, sizeof title);
    if (caption != title && strcmp(title, WIZARD_TITLE) != 0 && strcmp(title, FOLDER_TITLE) != 0)
      return w;
  }
  return NULL;
}

std::string DialogSummary(HWND w) {
  std::string line = Escape(TextOf(w));
  HWND text = Control(w, 0xFFFF);
  line += "\t";
  if (text != NULL) line += Escape(TextOf(text));
  return line;
}

std::string OpenDialogList() {
  std::string list;
  for (HWND w : TopLevelDialogs()) {
    if (!list.empty()) list += " | ";
    list += DialogSummary(w);
  }
  return list.empty() ? "(none)" : list;
}

// The current folder of another 32-bit process, read from its process parameters: the
// PEB holds them at 0x10, and they hold the folder's counted string at 0x24.
std::string CurrentFolderOf(DWORD pid, std::string* folder) {
  typedef LONG(WINAPI * QueryProcess)(HANDLE, int, void*, ULONG, ULONG*);
  struct BasicInformation {
    LONG exitStatus;
    void* peb;
    ULONG_PTR affinity, priority, pid, parentPid;
  } basic = {};
  QueryProcess query = (QueryProcess)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                           "NtQueryInformationProcess");
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (query == NULL || process == NULL) return "cannot open the process";
  std::string why;
  DWORD parameters = 0;
  struct {
    USHORT length, maximum;
    DWORD buffer;
  } path = {};
  if (query(process, 0, &basic, sizeof basic, NULL) != 0) {
    why = "NtQueryInformationProcess failed";
  } else if (!ReadProcessMemory(process, (char*)basic.peb + 0x10, &parameters, sizeof parameters,
                                NULL) ||
             !ReadProcessMemory(process, (void*)(ULONG_PTR)(parameters + 0x24), &path, sizeof path,
                                NULL)) {
    why = "cannot read the process parameters";
  } else {
    std::vector<wchar_t> text(path.length / 2 + 1, L'\0');
    if (!ReadProcessMemory(process, (void*)(ULONG_PTR)path.buffer, text.data(), path.length,
                           NULL)) {
      why = "cannot read the current folder";
    } else {
      *folder = Narrow(text.data(), path.length / 2);
    }
  }
  CloseHandle(process);
  return why;
}

// Whether a visible control shows the text, read from the window server without asking
// the control's thread; a trailing "*" matches any rest.
bool ServerTextMatches(HWND control, const std::string& pattern) {
  if (control == NULL || !IsWindowVisible(control)) return false;
  std::wstring want = Widen(pattern);
  bool prefix = !want.empty() && want.back() == L'*';
  if (prefix) want.pop_back();
  wchar_t text[512];
  int n = InternalGetWindowText(control, text, 512);
  if (prefix ? n < (int)want.size() : n != (int)want.size()) return false;
  return want.compare(0, want.size(), text, want.size()) == 0;
}

DWORD Number(const std::vector<std::string>& args, size_t i, DWORD fallback) {
  return i < args.size() ? (DWORD)strtoul(args[i].c_str(), NULL, 0) : fallback;
}

std::string Arg(const std::vector<std::string>& args, size_t i, const char* fallback) {
  return i < args.size() ? args[i] : std::string(fallback);
}

// Whether a user could press this control now; empty when yes, else why not.
std::string WhyNotPressable(HWND dialog, HWND control) {
  if (control == NULL) return "no-control";
  if (!IsWindowVisible(dialog)) return "dialog-hidden";
  if (!IsWindowEnabled(dialog)) return "dialog-disabled";
  if (!IsWindowVisible(control)) return "hidden";
  if (!IsWindowEnabled(control)) return "disabled";
  return "";
}

// ---- The commands ----
// Each gets the fields of its line, its name first; one that acts on a dialog also gets that
// dialog, found on screen before it runs.

using Args = std::vector<std::string>;

std::string Quit(const Args&, HWND) {
  quitting = true;
  return "ok";
}

std::string Ping(const Args&, HWND) { return "ok"; }

// wait DIALOG TIMEOUT: until the dialog is visible; its handle, process and thread.
std::string WaitVisible(const Args& args, HWND) {
  std::string name = Arg(args, 1, "wizard");
  Waiter wait(Number(args, 2, 10000));
  do {
    HWND w = FindVisibleDialog(name);
    if (w != NULL) {
      DWORD pid = 0;
      DWORD tid = GetWindowThreadProcessId(w, &pid);
      char line[96];
      snprintf(line, sizeof line, "ok %p %lu %lu", (void*)w, (unsigned long)pid,
               (unsigned long)tid);
      return line;
    }
  } while (wait.More());
  return "timeout no visible dialog '" + Escape(CaptionFor(name)) + "'; open: " + OpenDialogList();
}

// gone DIALOG TIMEOUT: until no dialog with that caption is on screen.
std::string WaitGone(const Args& args, HWND) {
  std::string name = Arg(args, 1, "wizard");
  Waiter wait(Number(args, 2, 10000));
  do {
    if (FindVisibleDialog(name) == NULL) return "ok";
  } while (wait.More());
  return "timeout '" + Escape(CaptionFor(name)) + "' still there; open: " + OpenDialogList();
}

// dialogs: every visible top-level dialog: caption, message text.
std::string Dialogs(const Args&, HWND) {
  std::vector<HWND> all = TopLevelDialogs();
  std::string out = "ok " + std::to_string(all.size());
  for (HWND w : all) out += "\n" + DialogSummary(w);
  return out;
}

// A message box as "box" answers it: text, visible buttons' ids, owner's text and class.
std::string BoxRecord(HWND box) {
  std::string buttons;
  for (HWND c = GetWindow(box, GW_CHILD); c != NULL; c = GetWindow(c, GW_HWNDNEXT)) {
    if (lstrcmpiA(ClassOf(c).c_str(), "Button") != 0 || !IsWindowVisible(c)) continue;
    if (!buttons.empty()) buttons += ",";
    buttons += std::to_string(GetDlgCtrlID(c));
  }
  HWND owner = GetWindow(box, GW_OWNER);
  HWND text = Control(box, 0xFFFF);
  return Escape(text != NULL ? TextOf(text) : std::string()) + "\t" + buttons + "\t" +
         Escape(owner != NULL ? TextOf(owner) : std::string()) + "\t" + Escape(ClassOf(owner));
}

// box CAPTION TIMEOUT: a message box; its text, buttons and owner.
std::string WaitBox(const Args& args, HWND) {
  std::string caption = Arg(args, 1, "");
  Waiter wait(Number(args, 2, 10000));
  do {
    HWND w = FindVisibleDialog(caption);
    if (w != NULL) return "ok " + BoxRecord(w);
  } while (wait.More());
  return "timeout no box '" + Escape(caption) + "'; open: " + OpenDialogList();
}

// answer CAPTION ID TIMEOUT: press a box's button, wait until it closes.
std::string AnswerBox(const Args& args, HWND) {
  std::string caption = Arg(args, 1, "");
  HWND box = FindVisibleDialog(caption);
  if (box == NULL) return "err no visible box '" + Escape(caption) + "'; open: " + OpenDialogList();
  HWND button = Control(box, (int)Number(args, 2, 0));
  std::string why = WhyNotPressable(box, button);
  if (!why.empty()) return "err " + why;
  PostMessageA(button, BM_CLICK, 0, 0);
  Waiter wait(Number(args, 3, 10000));
  while (IsWindow(box) && IsWindowVisible(box)) {
    if (!wait.More()) return "timeout the box stays open";
  }
  return "ok";
}

// window CLASS TITLE TIMEOUT ("-" for any): a visible top-level window; its process, class
// and title.
std::string WaitWindow(const Args& args, HWND) {
  std::string cls = Arg(args, 1, "-"), title = Arg(args, 2, "-");
  Waiter wait(Number(args, 3, 10000));
  do {
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, cls == "-" ? NULL : cls.c_str(),
                                           title == "-" ? NULL : title.c_str())) != NULL;) {
      if (!IsWindowVisible(w)) continue;
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      char line[64];
      snprintf(line, sizeof line, "ok %lu\t", (unsigned long)pid);
      return line + Escape(ClassOf(w)) + "\t" + Escape(TextOf(w));
    }
  } while (wait.More());
  return "timeout no window class '" + Escape(cls) + "' title '" + Escape(title) + "'";
}

// state [DIALOG]: enabled flag and caption of the dialog itself.
std::string State(const Args&, HWND dialog) {
  return std::string("ok ") + (IsWindowEnabled(dialog) ? "1" : "0") + "\t" + Escape(TextOf(dialog));
}

// rect [DIALOG]: its window rectangle, then the desktop's.
std::string WindowRect(const Args&, HWND dialog) {
  RECT w, d;
  GetWindowRect(dialog, &w);
  GetWindowRect(GetDesktopWindow(), &d);
  char line[128];
  snprintf(line, sizeof line, "ok %ld %ld %ld %ld\t%ld %ld %ld %ld", w.left, w.top, w.right,
           w.bottom, d.left, d.top, d.right, d.bottom);
  return line;
}

// move DIALOG X Y: put a dialog or box elsewhere on the screen.
std::string Move(const Args& args, HWND dialog) {
  if (!SetWindowPos(dialog, NULL, (int)Number(args, 2, 0), (int)Number(args, 3, 0), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return "err SetWindowPos";
  return "ok";
}

// crect ID [DIALOG]: a control's rectangle on the screen, the same in the dialog's client
// coordinates, and the client area's size.
std::string ControlRect(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  if (c == NULL) return "err no control " + Arg(args, 1, "");
  RECT screen, client, area;
  GetWindowRect(c, &screen);
  client = screen;
  MapWindowPoints(NULL, dialog, (POINT*)&client, 2);
  GetClientRect(dialog, &area);
  char line[160];
  snprintf(line, sizeof line, "ok %ld %ld %ld %ld\t%ld %ld %ld %ld\t%ld %ld", screen.left,
           screen.top, screen.right, screen.bottom, client.left, client.top, client.right,
           client.bottom, area.right, area.bottom);
  return line;
}

// controls [DIALOG]: id, class, visible, enabled, check, text of every child.
std::string Controls(const Args&, HWND dialog) {
  std::vector<std::string> records;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != NULL; c = GetWindow(c, GW_HWNDNEXT)) {
    records.push_back(ControlRecord(c));
  }
  std::string out = "ok " + std::to_string(records.size());
  for (const std::string& r : records) out += "\n" + r;
  return out;
}

// text ID [DIALOG]
std::string Text(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  if (c == NULL) return "err no-control";
  return "ok " + Escape(TextOf(c));
}

// waittext ID TEXT TIMEOUT [DIALOG]: until the control shows TEXT; a message box coming up
// instead ends the wait at once.
std::string WaitText(const Args& args, HWND) {
  int id = (int)Number(args, 1, 0);
  std::string want = Unescape(Arg(args, 2, ""));
  std::string name = Arg(args, 4, "wizard");
  Waiter wait(Number(args, 3, 10000));
  std::string last = "(no dialog)";
  HWND w = NULL;
  do {
    HWND other = OtherDialog(name);
    if (other != NULL) return "err a message box came up instead: " + DialogSummary(other);
    w = FindVisibleDialog(name);
    HWND c = w != NULL ? Control(w, id) : NULL;
    if (c != NULL) {
      last = TextOf(c);
      if (IsWindowVisible(c) && last == want) return "ok";
      if (!IsWindowVisible(c)) last += " (hidden)";
    }
  } while (wait.More());
  // The controls shown tell which page the wizard is on instead.
  std::string shown;
  for (HWND c = w != NULL ? GetWindow(w, GW_CHILD) : NULL; c != NULL; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c)) shown += " " + std::to_string(GetDlgCtrlID(c));
  return "timeout control " + std::to_string(id) + " shows '" + Escape(last) +
         "'; shown:" + (shown.empty() ? " none" : shown) + "; open: " + OpenDialogList();
}

// focus [DIALOG]: the keyboard focus of the dialog's thread: id, class, its window's caption.
std::string Focus(const Args&, HWND dialog) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info))
    return "err GetGUIThreadInfo";
  if (info.hwndFocus == NULL) return "ok none";
  HWND root = GetAncestor(info.hwndFocus, GA_ROOT);
  return "ok " + std::to_string(GetDlgCtrlID(info.hwndFocus)) + "\t" +
         Escape(ClassOf(info.hwndFocus)) + "\t" + Escape(TextOf(root));
}

// click ID [DIALOG]: a user's click, refused where a user could not.
std::string Click(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  std::string why = WhyNotPressable(dialog, c);
  if (!why.empty()) return "err " + why;
  PostMessageA(c, BM_CLICK, 0, 0);
  return "ok";
}

// press ID TIMEOUT [DIALOG]: a click that answers once the button has handled it: "ok done",
// or "ok busy" when the dialog's thread did not get to it in time (it still will). Only for
// a button that opens no modal loop, since the answer waits for the handler to return.
std::string Press(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  std::string why = WhyNotPressable(dialog, c);
  if (!why.empty()) return "err " + why;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(c, BM_CLICK, 0, 0, SMTO_NORMAL, Number(args, 2, 10000), &result))
    return "ok busy";
  return "ok done";
}

// toggle ID [DIALOG]: click a check box, wait until it has turned; its new state.
std::string Toggle(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  std::string why = WhyNotPressable(dialog, c);
  if (!why.empty()) return "err " + why;
  int before = CheckOf(c);
  if (before < 0) return "err not a check box";
  PostMessageA(c, BM_CLICK, 0, 0);
  Waiter wait(10000);
  while (CheckOf(c) == before) {
    if (!wait.More()) return "timeout the check box did not turn";
  }
  return "ok " + std::to_string(CheckOf(c));
}

// command ID [DIALOG]: WM_COMMAND as from a key or menu.
std::string PostCommand(const Args& args, HWND dialog) {
  if (!IsWindowEnabled(dialog)) return "err dialog-disabled";
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(Number(args, 1, 0), 0), 0);
  return "ok";
}

// hidden [DIALOG]: WM_SHOWWINDOW as when the dialog is hidden, without hiding it.
std::string Hidden(const Args&, HWND dialog) {
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(dialog, WM_SHOWWINDOW, FALSE, 0, SMTO_ABORTIFHUNG, CROSS_TIMEOUT_MS,
                           &ignored))
    return "err no answer";
  return "ok";
}

// close [DIALOG]: the close box.
std::string Close(const Args&, HWND dialog) {
  if (!IsWindowEnabled(dialog)) return "err dialog-disabled";
  PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  return "ok";
}

// altf4 [DIALOG]: Alt+F4 pressed in the focused window of the dialog's thread.
std::string AltF4(const Args&, HWND dialog) { return PressKey(dialog, VK_F4, true); }

// key VK [DIALOG]: a key press into the focused window of the dialog's thread.
std::string Key(const Args& args, HWND dialog) {
  return PressKey(dialog, Number(args, 1, VK_ESCAPE), false);
}

// settext ID TEXT [DIALOG]: as if the user typed TEXT there.
std::string SetText(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  std::string why = WhyNotPressable(dialog, c);
  if (!why.empty()) return "err " + why;
  std::wstring text = Widen(Unescape(Arg(args, 2, "")));
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(c, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG,
                           CROSS_TIMEOUT_MS, &result)) {
    return "timeout WM_SETTEXT";
  }
  return "ok";
}

bool IsComboBox(HWND c) { return lstrcmpiA(ClassOf(c).c_str(), "ComboBox") == 0; }

// Item i of a list box or combo box.
std::string ItemText(HWND c, long i) {
  bool combo = IsComboBox(c);
  DWORD_PTR length = 0;
  SendMessageTimeoutW(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG,
                      CROSS_TIMEOUT_MS, &length);
  std::vector<wchar_t> buffer(length + 2, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(c, combo ? CB_GETLBTEXT : LB_GETTEXT, i, (LPARAM)buffer.data(),
                      SMTO_ABORTIFHUNG, CROSS_TIMEOUT_MS, &copied);
  return Narrow(buffer.data(), (int)wcsnlen(buffer.data(), buffer.size()));
}

// items ID [DIALOG]: the count and selection of a list box or combo box, then its strings.
std::string Items(const Args& args, HWND dialog) {
  HWND c = Control(dialog, (int)Number(args, 1, 0));
  if (c == NULL) return "err no-control";
  bool combo = IsComboBox(c);
  DWORD_PTR count = 0, selected = 0;
  if (!SendMessageTimeoutW(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG,
                           CROSS_TIMEOUT_MS, &count))
    return "timeout count";
  SendMessageTimeoutW(c, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG,
                      CROSS_TIMEOUT_MS, &selected);
  std::string out = "ok " + std::to_string((long)count) + "\t" + std::to_string((long)selected);
  for (long i = 0; i < (long)count; i++) out += "\n" + Escape(ItemText(c, i));
  return out;
}

// pick ID INDEX NOTIFY [DIALOG]: select an item and notify the dialog.
std::string Pick(const Args& args, HWND dialog) {
  int id = (int)Number(args, 1, 0);
  HWND c = Control(dialog, id);
  std::string why = WhyNotPressable(dialog, c);
  if (!why.empty()) return "err " + why;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(c, IsComboBox(c) ? CB_SETCURSEL : LB_SETCURSEL, Number(args, 2, 0), 0,
                           SMTO_ABORTIFHUNG, CROSS_TIMEOUT_MS, &result)) {
    return "timeout select";
  }
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, Number(args, 3, 1)), (LPARAM)c);
  return "ok";
}

// sync [DIALOG [TIMEOUT]]: returns once the dialog's thread has emptied its queue.
std::string Sync(const Args& args, HWND dialog) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, Number(args, 2, 5000), &result)) {
    return "timeout thread busy";
  }
  return "ok";
}

// The answer of a hold that gives up because control stopId of w shows stop, or "".
std::string HoldPassed(HWND w, int stopId, const std::string& stop) {
  if (w == NULL || stopId == 0 || !ServerTextMatches(Control(w, stopId), stop)) return "";
  return "err passed: control " + std::to_string(stopId) + " shows '" + Escape(stop) + "'";
}

// hold ID TEXT TIMEOUT [DIALOG [STOPID STOPTEXT]]: freeze the dialog's thread as soon as
// control ID shows TEXT ("text*": any text starting so); give up once control STOPID shows
// STOPTEXT. While held, reads go to the window server only.
std::string Hold(const Args& args, HWND) {
  if (suspendedThread != NULL) return "err already holding";
  int id = (int)Number(args, 1, 0), stopId = (int)Number(args, 5, 0);
  std::string want = Unescape(Arg(args, 2, "")), stop = Unescape(Arg(args, 6, ""));
  std::string name = Arg(args, 4, "wizard");
  Waiter wait(Number(args, 3, 10000));
  do {
    HWND w = FindVisibleDialog(name);
    std::string passed = HoldPassed(w, stopId, stop);
    if (!passed.empty()) return passed;
    HWND c = w != NULL ? Control(w, id) : NULL;
    if (ServerTextMatches(c, want)) {
      std::string failed = SuspendWindowThread(w);
      if (!failed.empty()) return failed;
      // What it shows now: it may have changed between the test and the suspension.
      return "ok " + Escape(TextOf(c));
    }
    Sleep(1);
  } while (wait.More());
  return "timeout control " + std::to_string(id) + " never showed it; open: " + OpenDialogList();
}

// holdfile PATH TIMEOUT [DIALOG [STOPID STOPTEXT]]: freeze the dialog's thread as soon as the
// file exists; give up as hold does.
std::string HoldFile(const Args& args, HWND) {
  if (suspendedThread != NULL) return "err already holding";
  std::wstring path = Widen(Unescape(Arg(args, 1, "")));
  int stopId = (int)Number(args, 4, 0);
  std::string name = Arg(args, 3, "wizard"), stop = Unescape(Arg(args, 5, ""));
  Waiter wait(Number(args, 2, 10000));
  do {
    HWND w = FindVisibleDialog(name);
    std::string passed = HoldPassed(w, stopId, stop);
    if (!passed.empty()) return passed;
    if (w != NULL && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      std::string failed = SuspendWindowThread(w);
      return failed.empty() ? "ok" : failed;
    }
    Sleep(1);
  } while (wait.More());
  return "timeout the file did not come";
}

// release: let the held thread go on.
std::string Release(const Args&, HWND) {
  if (suspendedThread == NULL) return "err not holding";
  ResumeThread(suspendedThread);
  CloseHandle(suspendedThread);
  suspendedThread = NULL;
  suspendedThreadId = 0;
  return "ok";
}

// The processes of the prefix, in the order the snapshot lists them.
bool ProcessList(std::vector<PROCESSENTRY32W>* entries) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    entries->push_back(entry);
  }
  CloseHandle(snapshot);
  return true;
}

// processes: the executable names of all processes in the prefix.
std::string Processes(const Args&, HWND) {
  std::vector<PROCESSENTRY32W> entries;
  if (!ProcessList(&entries)) return "err CreateToolhelp32Snapshot";
  std::string out = "ok " + std::to_string(entries.size());
  for (const PROCESSENTRY32W& e : entries)
    out += "\n" + Escape(Narrow(e.szExeFile, (int)wcslen(e.szExeFile)));
  return out;
}

// cwd EXE: the current folder of a running process of that name.
std::string CurrentFolder(const Args& args, HWND) {
  std::string exe = Arg(args, 1, "");
  std::vector<PROCESSENTRY32W> entries;
  if (!ProcessList(&entries)) return "err CreateToolhelp32Snapshot";
  DWORD pid = 0;
  for (size_t i = 0; i < entries.size() && pid == 0; i++) {
    if (lstrcmpiW(entries[i].szExeFile, Widen(exe).c_str()) == 0) pid = entries[i].th32ProcessID;
  }
  if (pid == 0) return "err no process " + Escape(exe);
  std::string folder;
  std::string why = CurrentFolderOf(pid, &folder);
  return why.empty() ? "ok " + Escape(folder) : "err " + why;
}

int CountWindows(const std::string& cls) {
  int n = 0;
  for (HWND w = NULL; (w = FindWindowExA(NULL, w, cls.c_str(), NULL)) != NULL;) n++;
  return n;
}

// closeclass CLASS MIN TIMEOUT: once at least MIN top-level windows of the class exist, close
// them all and wait until none is left; how many there were.
std::string CloseClass(const Args& args, HWND) {
  std::string cls = Arg(args, 1, "");
  int minimum = (int)Number(args, 2, 1);
  Waiter wait(Number(args, 3, 10000));
  int found;
  while ((found = CountWindows(cls)) < minimum) {
    if (!wait.More())
      return "timeout only " + std::to_string(found) + " windows of class '" + Escape(cls) + "'";
  }
  while (CountWindows(cls) > 0) {
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, cls.c_str(), NULL)) != NULL;)
      PostMessageA(w, WM_CLOSE, 0, 0);
    if (!wait.More()) return "timeout windows of class '" + Escape(cls) + "' are still there";
  }
  return "ok " + std::to_string(found);
}

struct Command {
  const char* name;
  size_t dialogField;  // the field naming the dialog it acts on (absent: the wizard); 0: none
  std::string (*run)(const Args& args, HWND dialog);
};

const Command COMMANDS[] = {
    {"quit", 0, Quit},         {"ping", 0, Ping},
    {"wait", 0, WaitVisible},  {"gone", 0, WaitGone},
    {"dialogs", 0, Dialogs},   {"box", 0, WaitBox},
    {"answer", 0, AnswerBox},  {"window", 0, WaitWindow},
    {"state", 1, State},       {"rect", 1, WindowRect},
    {"move", 1, Move},         {"crect", 2, ControlRect},
    {"controls", 1, Controls}, {"text", 2, Text},
    {"waittext", 0, WaitText}, {"focus", 1, Focus},
    {"click", 2, Click},       {"press", 3, Press},
    {"toggle", 2, Toggle},     {"command", 2, PostCommand},
    {"hidden", 1, Hidden},     {"close", 1, Close},
    {"altf4", 1, AltF4},       {"key", 2, Key},
    {"settext", 3, SetText},   {"items", 2, Items},
    {"pick", 4, Pick},         {"sync", 1, Sync},
    {"hold", 0, Hold},         {"holdfile", 0, HoldFile},
    {"release", 0, Release},   {"processes", 0, Processes},
    {"cwd", 0, CurrentFolder}, {"closeclass", 0, CloseClass},
};

std::string Run(const Args& args) {
  for (const Command& command : COMMANDS) {
    if (args[0] != command.name) continue;
    HWND dialog = NULL;
    if (command.dialogField != 0) {
      std::string name = Arg(args, command.dialogField, "wizard");
      dialog = FindVisibleDialog(name);
      if (dialog == NULL)
        return "err no visible dialog '" + Escape(CaptionFor(name)) +
               "'; open: " + OpenDialogList();
    }
    return command.run(args, dialog);
  }
  return "err unknown command '" + Escape(args[0]) + "'";
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::string line;
  int c;
  while (!quitting && (c = fgetc(stdin)) != EOF) {
    if (c != '\n') {
      line += (char)c;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Answer(Run(SplitTabs(line)));
    line.clear();
  }
  if (suspendedThread != NULL) ResumeThread(suspendedThread);
  return 0;
}
