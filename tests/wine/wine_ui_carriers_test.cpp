// Installers other than the shipped one under Wine: carriers the scan refuses, one built
// with a licence of its own, and one whose wizard cannot be shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "wine_ui.h"

namespace winetest {
namespace {

class WineUiCarrier : public WineUi {
 protected:
  bool StartsInstallerAtOnce() const override { return false; }
};

// Carriers the scan refuses with the checksum error once Install is pressed: the folder the
// run made is removed again and nothing else is left behind.
struct RefusedCarrier {
  const char* name;
  const char* file;  // in the Windows build folder
  bool unmarked;     // every segment marker altered, so no archive can be found
  const char* caption;
};

void PrintTo(const RefusedCarrier& c, std::ostream* out) { *out << c.name; }

class WineUiRefusedCarrier : public WineUiCarrier,
                             public ::testing::WithParamInterface<RefusedCarrier> {};

TEST_P(WineUiRefusedCarrier, IsRefusedAndRolledBack) {
  const RefusedCarrier& c = GetParam();
  std::string image = ReadFile(S().Paths().windows / c.file);
  if (c.unmarked) {
    int markers = 0;
    for (size_t at = image.find("ARNI"); at != std::string::npos; at = image.find("ARNI", at + 1)) {
      image[at] = 'X';
      markers++;
    }
    ASSERT_GE(markers, 12) << "segment markers in the carrier";
  }
  S().StartInstaller(image);
  WalkToOptions();
  Press(1);
  Session::Box box = S().WaitBox(c.caption, INSTALL_TIMEOUT_MS);
  EXPECT_EQ(box.text,
            "The installation file seems to be corrupt!\n\nPlease try running the installation "
            "program again or download a new version!");
  EXPECT_EQ(box.buttons, (std::vector<int>{1}));
  EXPECT_EQ(box.ownerTitle, WIZARD_TITLE);
  S().AnswerBox(c.caption, 1);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
  EXPECT_FALSE(fs::exists(Destination())) << "the folder the run created is gone";
  EXPECT_FALSE(fs::exists(S().ProgramGroupDir()));
}

// The second row is the stub as the build ships it, run on its own: no archive and its sum
// record unfilled.
INSTANTIATE_TEST_SUITE_P(Refused, WineUiRefusedCarrier,
                         ::testing::Values(RefusedCarrier{"missing_archive", "vexa-setup.exe", true,
                                                          "Vexa Installation Error [13]"},
                                           RefusedCarrier{"stub_alone", "vexa-stub.exe", false,
                                                          "Vexa Installation Error [14]"}),
                         [](const ::testing::TestParamInfo<RefusedCarrier>& info) {
                           return info.param.name;
                         });

// An installer built with a licence of its own shows that text on the licence page, cut at
// "***" as the shipped one is, and installs as usual.
TEST_F(WineUiCarrier, BuiltWithALicenceShowsItsText) {
  fs::path work = S().PrefixDir().parent_path() / "licence-build";
  fs::create_directories(work);
  const std::string shown =
      "Our own terms for this release.\r\n\r\nUse it, share it, and tell us what you "
      "think.\r\n";
  {
    std::ofstream licence(work / "licence.txt", std::ios::binary);
    licence << shown << "***\r\nNot on the page.\r\n";
  }
  std::string command;
  for (const fs::path& arg :
       {S().Paths().build / "vexa-pack", fs::path("build"), S().Paths().windows / "payload",
        fs::path("-o"), work / "setup.exe", fs::path("--stub"),
        S().Paths().windows / "vexa-stub.exe", fs::path("--licence"), work / "licence.txt"}) {
    command.append(command.empty() ? "'" : " '").append(arg.string()).append("'");
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  S().StartInstaller(ReadFile(work / "setup.exe"));
  S().WaitWizard();
  WaitPage(0);
  Press(1);
  WaitPage(1);
  EXPECT_EQ(S().ControlText(141), shown);
  Shot("licence-of-its-own");
  Press(1);
  WaitPage(2);
  InstallToFinish();
  ExpectPayloadInstalled(Destination());
}

// A carrier whose wizard template cannot be found (its resource name altered in a copy):
// the wizard cannot be shown, the user reads why, and the program closes as usual, exit 0.
TEST_F(WineUiCarrier, WizardThatCannotBeShownIsReportedAndTheProgramCloses) {
  std::string image = ReadFile(S().Paths().windows / "vexa-setup.exe");
  const std::string name = Utf16("INSTALL_DLG");
  size_t at = image.find(name);
  ASSERT_NE(at, std::string::npos) << "the template's name in the resource directory";
  image[at + name.size() - 2] = 'X';  // "INSTALL_DLX"
  S().StartInstaller(image);
  Session::Box box = S().WaitBox("System Error", 60000);
  EXPECT_EQ(box.text, "Unable to display dialog");
  EXPECT_EQ(box.buttons, (std::vector<int>{1}));
  S().AnswerBox("System Error", 1);
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
  EXPECT_FALSE(fs::exists(Destination()));
}

}  // namespace
}  // namespace winetest
