// The fixture of the wizard's tests under Wine (wine_ui_*_test.cpp): what each page shows,
// the steps a user takes through it, and the checks of what an installation leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "walk.h"

namespace winetest {

inline constexpr char WARNING_CAPTION[] = "Vexa Installation Warning";
inline constexpr char GROUP_ERROR_CAPTION[] = "Vexa Installation Error [15]";
inline constexpr int VK_ESCAPE_KEY = 0x1B;

// What each page shows (ids of visible controls besides buttons 1 and 2), the captions of
// buttons 1 and 2 (null: button 1 hidden), visible controls that are disabled, and the
// control that has the focus.
struct ExpectedPage {
  std::set<int> shown;
  const char* button1;
  bool button1Enabled;
  const char* button2;
  std::set<int> disabled;
  int focus;
};

inline const ExpectedPage PAGES[5] = {
    {{130, 131, 132, 133}, "&Next >", true, "Cancel", {}, 1},
    {{140, 141, 142}, "&Yes", true, "&No", {}, 141},
    {{150, 151, 152, 153, 154, 155, 156, 157, 158, 159}, "&Install", true, "Cancel", {}, 1},
    {{150, 151, 152, 153, 154, 170, 172}, "&Install", false, "Abort", {153, 1}, 2},
    {{180, 181, 182, 183, 184, 185}, nullptr, false, "&Finish", {}, 2},
};

// The fixed texts of the dialog's controls.
inline const std::map<int, std::string> CONTROL_TEXT = {
    {180, "Installation of Vexa was successful!"},
    {181,
     "After you close this window, you can run Vexa, connect to the internet, and start chatting!"},
    {182,
     "If you are new to Vexa, you might want to read the first few sections of the Vexa help file "
     "before "
     "you start. The sections are short and give a good general introduction."},
    {183, "&Read Vexa Help file"},
    {184, "&Launch Vexa"},
    {185, "To end the installation, please click the Finish button."},
    {130,
     "Welcome to the Vexa installation program! This program will install Vexa v5.61 32bit on your "
     "computer."},
    {131,
     "If you have a previous copy of Vexa installed, please make sure that it is not running "
     "during the "
     "installation."},
    {132, "It is also advised that you close all other applications before installing Vexa."},
    {133, "To continue, please click the Next button."},
    {140,
     "Please read the following license agreement before installing Vexa. You can scroll down to "
     "view the "
     "rest of the agreement."},
    {142,
     "Do you accept the terms of this license agreement? If you do, please click the Yes button, "
     "otherwise "
     "click No."},
    {150, "Vexa will be installed into the folder shown below."},
    {151,
     "If you would like to install Vexa into a different folder, click on browse and select a new "
     "folder."},
    {153, "&Browse"},
    {154, "Destination folder:"},
    {155, "You can also change the following options:"},
    {156, "&Make Backups of any existing Vexa files"},
    {157, "&Keep your existing Vexa settings and ini files"},
    {158, "&Create Vexa Shortcut icons"},
    {159,
     "Once you're ready to install Vexa, click the Install button to continue, or click Cancel to "
     "exit."},
    {172, "Install Progress:"},
};

// The program group's items and the file each one points at.
inline constexpr std::pair<const char*, const char*> GROUP_ITEMS[5] = {
    {"Vexa32.lnk", "vexa32.exe"},       {"Vexa Help.lnk", "vexa.hlp"},
    {"Quick Primer.lnk", "primer.hlp"}, {"About.txt.lnk", "about.txt"},
    {"History.txt.lnk", "history.txt"},
};

// How a shell link stores its strings.
inline std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The three ways a user gives button 2's command: the button, Escape, the close box.
enum ButtonTwo { BY_BUTTON, BY_ESCAPE_KEY, BY_CLOSE_BOX };

struct Rect {
  long left = 0, top = 0, right = 0, bottom = 0;
};

// A control's place: on the screen, in the dialog's client coordinates, and the size of that
// client area.
struct Place {
  Rect screen, client;
  long clientWidth = 0, clientHeight = 0;
};

class WineUi : public WineTest {
 protected:
  fs::path Destination() { return S().DriveC() / "vexa"; }
  fs::path HelpLog() { return S().DriveC() / "winhlp32.log"; }

  void Shot(const std::string& name) {
    Settle(S());
    S().Shot(shots_ / (name + ".png"));
  }

  void GiveButtonTwo(ButtonTwo how) {
    switch (how) {
      case BY_BUTTON:
        Press(2);
        break;
      case BY_ESCAPE_KEY:
        S().Must({"key", std::to_string(VK_ESCAPE_KEY)});
        break;
      case BY_CLOSE_BOX:
        S().Must({"close"});
        break;
    }
  }
  // Compares everything the user can see of the wizard with the page's description.
  void ExpectPage(int page, const std::set<int>& unticked = {}) {
    SCOPED_TRACE("page " + std::to_string(page) + " (" + PAGE_NAMES[page] + ")");
    const ExpectedPage& want = PAGES[page];
    std::vector<Control> controls = S().Controls();
    std::map<int, Control> byId;
    std::set<int> visible;
    for (const Control& c : controls) {
      byId[c.id] = c;
      if (c.visible) visible.insert(c.id);
    }
    std::set<int> expected = want.shown;
    expected.insert(2);
    if (want.button1 != nullptr) expected.insert(1);
    EXPECT_EQ(visible, expected) << "visible controls";

    for (int id : visible) {
      const Control& c = byId[id];
      auto fixed = CONTROL_TEXT.find(id);
      if (fixed != CONTROL_TEXT.end()) {
        EXPECT_EQ(c.text, fixed->second) << "text of control " << id;
      }
      bool disabled = want.disabled.count(id) > 0;
      EXPECT_EQ(c.enabled, !disabled) << "enabled state of control " << id;
      if (c.check >= 0) {
        EXPECT_EQ(c.check, unticked.count(id) ? 0 : 1) << "check state of control " << id;
      }
    }
    ASSERT_TRUE(byId.count(1) && byId.count(2) && byId.count(121)) << "buttons 1, 2 and 121 exist";
    if (want.button1 != nullptr) {
      EXPECT_EQ(byId[1].text, want.button1) << "caption of button 1";
    } else {
      EXPECT_FALSE(byId[1].enabled) << "button 1 is disabled where it is hidden";
    }
    EXPECT_EQ(byId[2].text, want.button2) << "caption of button 2";
    EXPECT_FALSE(byId[121].visible) << "Back is never shown";
    EXPECT_FALSE(byId[121].enabled) << "Back is never enabled";
    EXPECT_FALSE(byId[120].visible) << "the icon anchor is never shown";
    if (page == 2 || page == 3) {
      EXPECT_EQ(byId[152].text, "c:\\vexa") << "destination folder";
    }
    if (page == 3) {
      const std::string& status = byId[170].text;
      EXPECT_TRUE(status.rfind("Scanning file", 0) == 0 ||
                  status.rfind("Extracting file: ", 0) == 0)
          << "status text: " << status;
    }
    EXPECT_EQ(S().Must({"state", "wizard"}).head,
              std::string(page == 3 ? "0" : "1") + "\t" + WIZARD_TITLE)
        << "the wizard's title; disabled only under the abort question";
  }

  // A dialog sits where centring on the desktop puts it: 10 pixels clear of the right and
  // bottom edges, never at a negative coordinate.
  void ExpectCentred(const std::string& dialog) {
    long w[4], d[4];
    std::string head = S().Must({"rect", dialog}).head;
    ASSERT_EQ(sscanf(head.c_str(), "%ld %ld %ld %ld\t%ld %ld %ld %ld", &w[0], &w[1], &w[2], &w[3],
                     &d[0], &d[1], &d[2], &d[3]),
              8)
        << head;
    long width = w[2] - w[0], height = w[3] - w[1];
    long x = d[0] + (d[2] - d[0]) / 2 - width / 2, y = d[1] + (d[3] - d[1]) / 2 - height / 2;
    if (x + width > d[2] - 10) x = d[2] - 10 - width;
    if (y + height > d[3] - 10) y = d[3] - 10 - height;
    if (x < 0) x = 1;
    if (y < 0) y = 1;
    EXPECT_EQ(w[0], x) << dialog << " left edge";
    EXPECT_EQ(w[1], y) << dialog << " top edge";
  }

  void ExpectFocus(int id, const std::string& where) {
    EXPECT_EQ(S().FocusId(), id) << "control with the keyboard focus, " << where;
  }

  void InstallToFinish() {
    Press(1);
    WaitPage(4, INSTALL_TIMEOUT_MS);
  }

  // Install, with an Escape press queued behind it while the installer is held still: the
  // abort question then comes up before the first step of the run, every time.
  Session::Box InstallIntoAbortQuestion() {
    S().Must({"hold", "1", "&Install", "5000"});
    Press(1);
    S().Must({"command", "2"});
    S().Must({"release"});
    return S().WaitBox(WARNING_CAPTION);
  }

  void ExpectPayloadInstalled(const fs::path& folder, fs::path payload = {}) {
    if (payload.empty()) payload = S().Paths().windows / "payload";
    std::set<std::string> installed;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      installed.insert(entry.path().filename().string());
    EXPECT_EQ(installed, std::set<std::string>(std::begin(PAYLOAD_NAMES), std::end(PAYLOAD_NAMES)))
        << "the files in " << folder;
    for (const char* name : PAYLOAD_NAMES) {
      std::string want = ReadFile(payload / name);
      ASSERT_FALSE(want.empty()) << "payload file " << payload / name;
      EXPECT_TRUE(ReadFile(folder / name) == want) << name << " differs from " << payload / name;
    }
  }

  // The five items, each naming its file and the destination as its working folder; the
  // two text files take the icon of "write.exe" exactly when the shell is the old one.
  void ExpectProgramGroup(bool oldShell = true) {
    fs::path group = S().ProgramGroupDir();
    std::set<std::string> links, want;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(group, ec))
      links.insert(entry.path().filename().string());
    for (const auto& [link, target] : GROUP_ITEMS) want.insert(link);
    EXPECT_EQ(links, want) << "items of the program group in " << group;
    for (const auto& [link, target] : GROUP_ITEMS) {
      std::string content = Lower(ReadFile(group / link));
      EXPECT_NE(content.find(std::string("c:\\vexa\\") + target), std::string::npos)
          << link << " does not name c:\\vexa\\" << target;
      EXPECT_NE(content.find(Utf16("c:\\vexa")), std::string::npos)
          << link << " does not start in c:\\vexa";
      bool textFile = std::string(target).ends_with(".txt");
      EXPECT_EQ(content.find(Utf16("write.exe")) != std::string::npos, textFile && oldShell)
          << link << ": icon of write.exe";
    }
  }

  // Waits for the help stand-in's record; empty when it did not come in time.
  std::string WaitHelpLog(int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (!fs::exists(HelpLog())) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
        return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ReadFile(HelpLog());
  }

  // After the installer has ended: nothing of an installation is there.
  void ExpectNothingInstalled() {
    EXPECT_FALSE(fs::exists(Destination())) << "the destination folder exists";
    EXPECT_FALSE(fs::exists(S().ProgramGroupDir())) << "the program group exists";
    EXPECT_FALSE(fs::exists(HelpLog())) << "the help viewer was asked";
    EXPECT_EQ(Processes().count("vexa32.exe"), 0u) << "the program was started";
  }

  // The position of an entry in a list of the folder dialog.
  int ItemIndex(int list, const std::string& entry) {
    Reply items = S().Must({"items", std::to_string(list), "folder"});
    auto found = std::find(items.rows.begin(), items.rows.end(), Escape(entry));
    if (found == items.rows.end()) S().Fail("no " + entry + " in list " + std::to_string(list));
    return (int)(found - items.rows.begin());
  }

  // Browse, type a folder into the folder field, OK; control 152 then shows it as shown.
  void ChooseTypedFolder(const std::string& typed, const std::string& shown) {
    Press(153);
    S().WaitBox(FOLDER_TITLE);
    S().Must({"settext", "102", Escape(typed), "folder"});
    S().Click(1, "folder");
    S().WaitGone("folder", PAGE_TIMEOUT_MS);
    EXPECT_EQ(S().ControlText(152), shown) << "OK hands back the typed folder, lower-cased";
  }

  Place PlaceOf(int id) {
    std::vector<std::string> f = SplitTabs(S().Must({"crect", std::to_string(id)}).head);
    Place p;
    if (f.size() < 3 ||
        sscanf(f[0].c_str(), "%ld %ld %ld %ld", &p.screen.left, &p.screen.top, &p.screen.right,
               &p.screen.bottom) != 4 ||
        sscanf(f[1].c_str(), "%ld %ld %ld %ld", &p.client.left, &p.client.top, &p.client.right,
               &p.client.bottom) != 4 ||
        sscanf(f[2].c_str(), "%ld %ld", &p.clientWidth, &p.clientHeight) != 2) {
      S().Fail("malformed crect answer for control " + std::to_string(id));
    }
    return p;
  }

  // Wine's desktop process answers the program manager's DDE service; it serves three
  // names, each through a window of this class, which may come up after the wizard.
  void CloseProgramManager() { S().Must({"closeclass", "WineDdeServerName", "3", "20000"}, 40000); }
};

}  // namespace winetest
