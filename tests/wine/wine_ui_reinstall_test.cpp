// Installing beside or over another installation under Wine: a second installation over
// the first, a backup blocked by a file, and two installers run at once.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "wine_ui.h"

namespace winetest {
namespace {

// A second installation over the first: existing files go to "backup" or are overwritten,
// settings files stay when asked, help caches go, and the group is made again.
struct Reinstall {
  const char* name;
  bool backups;
  bool keepSettings;
};

void PrintTo(const Reinstall& c, std::ostream* out) { *out << c.name; }

class WineUiReinstall : public WineUi, public ::testing::WithParamInterface<Reinstall> {};

TEST_P(WineUiReinstall, ReplacesTheEarlierInstallation) {
  const Reinstall& c = GetParam();
  WalkToOptions();
  InstallToFinish();
  Toggle(183);
  Toggle(184);
  Press(2);
  ASSERT_EQ(S().WaitInstallerExit(30000), 0);

  fs::path dest = Destination();
  std::ofstream(dest / "vexa.ini", std::ios::binary | std::ios::trunc) << "[user]\r\nnick=kept\r\n";
  std::ofstream(dest / "about.txt", std::ios::binary | std::ios::trunc)
      << "about, the earlier version\r\n";
  std::ofstream(dest / "vexa.gid", std::ios::binary) << "cache";
  std::ofstream(dest / "primer.gid", std::ios::binary) << "cache";
  // Read-only for Windows: it must be made writable before it is moved or overwritten.
  fs::permissions(dest / "history.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::string oldHistory = ReadFile(dest / "history.txt");

  S().StartInstaller();
  WalkToOptions();
  if (!c.backups) Toggle(156);
  if (!c.keepSettings) Toggle(157);
  InstallToFinish();

  fs::path payload = S().Paths().windows / "payload";
  EXPECT_FALSE(fs::exists(dest / "vexa.gid"));
  EXPECT_FALSE(fs::exists(dest / "primer.gid"));
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dest, ec))
    names.insert(entry.path().filename().string());
  std::set<std::string> expected(std::begin(PAYLOAD_NAMES), std::end(PAYLOAD_NAMES));
  if (c.backups) expected.insert("backup");
  EXPECT_EQ(names, expected);
  for (const char* name : PAYLOAD_NAMES) {
    bool settings = std::string(name).find(".ini") != std::string::npos;
    if (settings && c.keepSettings) continue;
    EXPECT_TRUE(ReadFile(dest / name) == ReadFile(payload / name)) << name << " is the new version";
  }
  EXPECT_EQ(ReadFile(dest / "vexa.ini"),
            c.keepSettings ? "[user]\r\nnick=kept\r\n" : ReadFile(payload / "vexa.ini"));
  if (c.backups) {
    std::set<std::string> saved;
    for (const auto& entry : fs::directory_iterator(dest / "backup", ec))
      saved.insert(entry.path().filename().string());
    std::set<std::string> want;
    for (const char* name : PAYLOAD_NAMES) {
      if (!c.keepSettings || std::string(name).find(".ini") == std::string::npos) want.insert(name);
    }
    EXPECT_EQ(saved, want) << "the backup folder holds the replaced files";
    EXPECT_EQ(ReadFile(dest / "backup" / "about.txt"), "about, the earlier version\r\n");
    EXPECT_EQ(ReadFile(dest / "backup" / "history.txt"), oldHistory);
  }
  ExpectProgramGroup();
}

INSTANTIATE_TEST_SUITE_P(Options, WineUiReinstall,
                         ::testing::Values(Reinstall{"backups_and_kept_settings", true, true},
                                           Reinstall{"backups_replacing_settings", true, false},
                                           Reinstall{"overwrite_everything", false, false}),
                         [](const ::testing::TestParamInfo<Reinstall>& info) {
                           return info.param.name;
                         });

// A file named "backup" where the backup folder belongs: the first existing file cannot be
// moved, error [7] says so, and the user is back on the options page with the earlier
// installation untouched.
TEST_F(WineUi, BackupBlockedByAFileGoesBackToTheOptions) {
  WalkToOptions();
  InstallToFinish();
  Toggle(183);
  Toggle(184);
  Press(2);
  ASSERT_EQ(S().WaitInstallerExit(30000), 0);
  std::ofstream(Destination() / "backup", std::ios::binary) << "not a folder";

  S().StartInstaller();
  WalkToOptions();
  Press(1);
  const char caption[] = "Vexa Installation Error [7]";
  Session::Box box = S().WaitBox(caption, INSTALL_TIMEOUT_MS);
  EXPECT_EQ(box.text,
            "There seems to be a problem backing up your original files.\n\nPlease try installing "
            "to a different directory!");
  EXPECT_EQ(box.buttons, (std::vector<int>{1}));
  EXPECT_EQ(box.ownerTitle, WIZARD_TITLE);
  S().AnswerBox(caption, 1);
  WaitPage(2);
  ExpectPage(2);
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Destination(), ec)) {
    names.insert(entry.path().filename().string());
  }
  std::set<std::string> expected(std::begin(PAYLOAD_NAMES), std::end(PAYLOAD_NAMES));
  expected.insert("backup");
  EXPECT_EQ(names, expected) << "the earlier installation stays as it was";
  EXPECT_EQ(ReadFile(Destination() / "backup"), "not a folder");
  ExpectNoTemporaryFile();
}

// Two installers started together (a double click twice), into two folders. While the
// first is stopped with its temporary file in use, the second cannot have that file: it
// either ends with [11], rolling back only its own work, or, had the file been free, installs
// too. The first is never disturbed: its temporary file survives the second's rollback and
// it installs completely, byte for byte.
class WineUiTwoInstallers : public WineUi {
 protected:
  void BeforeWine(Session& s) override {
    fs::create_directories(s.DriveC() / "temp");
    std::ofstream(s.PrefixDir() / "user.reg", std::ios::app)
        << "\n[Environment] 1700000000\n\"TEMP\"=\"c:\\\\temp\"\n\"TMP\"=\"c:\\\\temp\"\n";
  }

  // Button 1 on page `page` of one wizard, and the next page up. On the emulated road the
  // first wizard was once seen still short of the next page 15 s after a posted click, the
  // second wizard just up; whether that click was slow or lost could not be told. So the
  // click is a press the driver sees handled: a slow wizard is waited for, never clicked
  // twice; a press that was handled yet left the wizard on its page is pressed once more,
  // and the test says so; a wizard found on any other page fails the test.
  void Advance(const char* wizard, int page) {
    auto pressed = [&] {
      return S().Must({"press", "1", std::to_string(PAGE_TIMEOUT_MS), wizard},
                      PAGE_TIMEOUT_MS + 20000)
                 .head == "done";
    };
    const auto& next = PAGE_MARK[page + 1];
    bool handled = pressed();
    if (handled &&
        !S().Call({"waittext", std::to_string(next.first), Escape(next.second), "2000", wizard},
                  22000)
             .Ok()) {
      S().WaitText(PAGE_MARK[page].first, PAGE_MARK[page].second, 0, wizard);
      std::cout << wizard << ": button 1 on page " << page
                << " was handled but left the page; pressed once more\n";
      handled = pressed();
    }
    S().WaitPage(page + 1, handled ? PAGE_TIMEOUT_MS : INSTALL_TIMEOUT_MS, wizard);
  }
};

TEST_F(WineUiTwoInstallers, TheSecondNeverDisturbsTheFirst) {
  S().StartSecondInstaller();
  // The names go by process id, so both wizards must be up before either is named.
  S().Must({"wait", "wizard:2", "60000"}, 80000);
  for (const char* wizard : {"wizard:1", "wizard:2"}) {
    S().WaitPage(0, PAGE_TIMEOUT_MS, wizard);
    Advance(wizard, 0);
    Advance(wizard, 1);
  }
  S().Must({"settext", "152", Escape("c:\\first"), "wizard:1"});
  S().Must({"settext", "152", Escape("c:\\second"), "wizard:2"});
  S().Click(1, "wizard:1");
  S().Must(
      {"holdfile", Escape("c:\\temp\\vexa.tmp"), std::to_string(INSTALL_TIMEOUT_MS), "wizard:1"},
      INSTALL_TIMEOUT_MS + 20000);
  S().Click(1, "wizard:2");

  fs::path first = S().DriveC() / "first", second = S().DriveC() / "second";
  fs::path temp = S().DriveC() / "temp" / "vexa.tmp";
  if (S().Call({"box", "Vexa Installation Error [11]", "30000"}, 50000).Ok()) {
    S().AnswerBox("Vexa Installation Error [11]", 1);
    S().WaitGone("wizard:2", PAGE_TIMEOUT_MS);
    EXPECT_FALSE(fs::exists(second)) << "the second run's folder was not rolled back";
    EXPECT_TRUE(fs::exists(temp)) << "the second run deleted the first one's temporary file";
  } else {
    S().WaitText(PAGE_MARK[4].first, PAGE_MARK[4].second, INSTALL_TIMEOUT_MS, "wizard:2");
    ExpectPayloadInstalled(second);
  }
  S().Must({"release"});
  S().WaitText(PAGE_MARK[4].first, PAGE_MARK[4].second, INSTALL_TIMEOUT_MS, "wizard:1");
  ExpectPayloadInstalled(first);
  ExpectNoTemporaryFile();
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace winetest
