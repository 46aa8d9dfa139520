// The destination under Wine: the folder dialog that chooses it, and the default folder,
// which follows the drive the installer was started from.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "wine_ui.h"

namespace winetest {
namespace {

// Browse: the folder dialog starts at the drive's root completed with "vexa", follows the
// folder and drive lists, leaves the choice alone on Cancel, hands back a typed folder
// lower-cased and starts there next time; a folder that cannot be made is refused at
// Install, and a good one is installed into.
TEST_F(WineUi, BrowseChoosesTheDestination) {
  WalkToOptions();
  Press(153);
  Session::Box folder = S().WaitBox(FOLDER_TITLE);
  EXPECT_EQ(folder.ownerTitle, WIZARD_TITLE);
  EXPECT_EQ(S().Must({"state", "wizard"}).head.substr(0, 1), "0")
      << "the wizard waits for the folder dialog";
  EXPECT_EQ(S().Call({"click", "1"}).head, "dialog-disabled");
  EXPECT_EQ(S().ControlText(102, "folder"), "c:\\vexa")
      << "the first browse starts at the drive's root";
  ExpectCentred("folder");
  Shot("folder-dialog");

  // A single click in the folder list rewrites the field from the folder shown, whatever
  // was typed; a double click enters the folder; the drive list switches the drive.
  S().Must({"settext", "102", "typed", "folder"});
  S().Must({"pick", "1121", "0", "1", "folder"});
  S().WaitText(102, "c:\\vexa", PAGE_TIMEOUT_MS, "folder");
  // Being told it is hidden (some platforms say so after OK) leaves a typed folder alone.
  S().Must({"settext", "102", "typed", "folder"});
  S().Must({"hidden", "folder"});
  EXPECT_EQ(S().ControlText(102, "folder"), "typed");
  S().Must({"pick", "1121", std::to_string(ItemIndex(1121, "[windows]")), "2", "folder"});
  S().WaitText(102, "c:\\windows\\vexa", PAGE_TIMEOUT_MS, "folder");
  S().Must({"pick", "1137", std::to_string(ItemIndex(1137, "[-z-]")), "1", "folder"});
  S().WaitText(102, "z:\\vexa", PAGE_TIMEOUT_MS, "folder");
  S().Click(2, "folder");
  S().WaitGone("folder", PAGE_TIMEOUT_MS);
  EXPECT_EQ(S().ControlText(152), "c:\\vexa") << "Cancel keeps the choice";

  // A later browse starts at the folder chosen before.
  ChooseTypedFolder("C:\\Windows", "c:\\windows");
  Press(153);
  S().WaitBox(FOLDER_TITLE);
  EXPECT_EQ(S().ControlText(102, "folder"), "c:\\windows\\vexa");
  S().Click(2, "folder");
  S().WaitGone("folder", PAGE_TIMEOUT_MS);

  // A folder whose parent does not exist cannot be made: error [1], back to the options.
  ChooseTypedFolder("C:\\Apps\\Vexa Client", "c:\\apps\\vexa client");
  Press(1);
  Session::Box error = S().WaitBox("Vexa Installation Error [1]");
  EXPECT_EQ(error.text,
            "There seems to be a problem creating the directory you specified.\n\nPlease try using "
            "a different "
            "directory name!");
  EXPECT_EQ(error.buttons, (std::vector<int>{1}));
  EXPECT_EQ(error.ownerTitle, WIZARD_TITLE);
  S().AnswerBox("Vexa Installation Error [1]", 1);
  WaitPage(2);
  EXPECT_EQ(S().ControlText(152), "c:\\apps\\vexa client");
  EXPECT_FALSE(fs::exists(S().DriveC() / "apps"));

  ChooseTypedFolder("C:\\Program Files\\Vexa Client", "c:\\program files\\vexa client");
  InstallToFinish();
  ExpectPayloadInstalled(S().DriveC() / "Program Files" / "vexa client");
  EXPECT_FALSE(fs::exists(Destination()));
}

// The default destination: the root of the installer's own drive when that is a fixed
// drive, else the Windows folder's drive, which then also becomes the current drive.
struct DriveCase {
  const char* name;
  const char* driveType;  // Wine's type for drive d: (empty: a plain folder, a fixed drive)
  bool unixPath;          // started by its unix path, so from z:
  const char* defaultFolder;
  char currentDrive;
};

void PrintTo(const DriveCase& c, std::ostream* out) { *out << c.name; }

class WineUiDrives : public WineUi, public ::testing::WithParamInterface<DriveCase> {
 protected:
  bool StartsInstallerAtOnce() const override { return false; }

  fs::path DriveD() { return S().PrefixDir() / "drive_d"; }

  void BeforeWine(Session& s) override {
    const DriveCase& c = GetParam();
    if (c.unixPath) return;
    fs::create_directory(s.PrefixDir() / "drive_d");
    fs::create_symlink("../drive_d", s.PrefixDir() / "dosdevices" / "d:");
    if (*c.driveType != '\0') {
      std::ofstream(s.PrefixDir() / "system.reg", std::ios::app)
          << "\n[Software\\\\Wine\\\\Drives] 1700000000\n\"d:\"=\"" << c.driveType << "\"\n";
    }
  }
};

TEST_P(WineUiDrives, DefaultFolderFollowsTheInstallersDrive) {
  const DriveCase& c = GetParam();
  if (c.unixPath) {
    fs::path outside = S().PrefixDir().parent_path() / "outside";
    fs::create_directory(outside);
    S().StartInstaller("", outside, (outside / "vexa-setup.exe").string());
  } else {
    S().StartInstaller("", DriveD(), "D:\\vexa-setup.exe");
  }
  WalkToOptions();
  EXPECT_EQ(S().ControlText(152), c.defaultFolder);
  std::string current = S().Must({"cwd", "vexa-setup.exe"}).head;
  EXPECT_EQ(toupper((unsigned char)current[0]), c.currentDrive) << "current folder " << current;
  Press(2);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, WineUiDrives,
    ::testing::Values(DriveCase{"fixed_drive", "", false, "d:\\vexa", 'D'},
                      DriveCase{"cdrom_drive", "cdrom", false, "c:\\vexa", 'C'},
                      DriveCase{"network_drive", "network", false, "c:\\vexa", 'C'},
                      DriveCase{"unix_path", "", true, "z:\\vexa", 'Z'}),
    [](const ::testing::TestParamInfo<DriveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace winetest
