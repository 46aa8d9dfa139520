// The program group under Wine: made through the program manager, with items that fit the
// Windows version's shell, and offered again when the program manager is missing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wine_ui.h"

namespace winetest {
namespace {

// Without a program manager the group cannot be made: the question comes up owned by the
// hidden main window, so the wizard stays usable; Yes tries again, No goes on to the finish
// page with the files installed.
TEST_F(WineUi, MissingProgramManagerIsOfferedAgain) {
  WalkToOptions();
  CloseProgramManager();
  Press(1);
  Session::Box box = S().WaitBox(GROUP_ERROR_CAPTION, INSTALL_TIMEOUT_MS);
  EXPECT_EQ(box.text,
            "There seems to be a problem adding Vexa icons to the Program Manager!\n\nDo you want "
            "me to try again?");
  EXPECT_EQ(box.buttons, (std::vector<int>{6, 7}));
  EXPECT_EQ(box.ownerClass, WIZARD_TITLE)
      << "owned by the main window (its class has the title's name)";
  EXPECT_EQ(S().Must({"state", "wizard"}).head.substr(0, 1), "1")
      << "the wizard is not disabled by it";
  Shot("group-question");
  S().AnswerBox(GROUP_ERROR_CAPTION, 6);
  S().WaitBox(GROUP_ERROR_CAPTION, INSTALL_TIMEOUT_MS);
  S().AnswerBox(GROUP_ERROR_CAPTION, 7);
  WaitPage(4, INSTALL_TIMEOUT_MS);
  ExpectPage(4);
  ExpectPayloadInstalled(Destination());
  EXPECT_FALSE(fs::exists(S().ProgramGroupDir()));
}

// Abort while the retry question is open: the run has already ended, so the wizard ends at
// once without the abort question; the files stay, and nothing is started afterwards.
TEST_F(WineUi, AbortDuringGroupQuestionEndsWithoutQuestion) {
  WalkToOptions();
  CloseProgramManager();
  Press(1);
  S().WaitBox(GROUP_ERROR_CAPTION, INSTALL_TIMEOUT_MS);
  Press(2);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  Reply open = S().Must({"dialogs"});
  ASSERT_EQ(open.rows.size(), 1u) << "only the retry question is open";
  EXPECT_EQ(SplitTabs(open.rows[0])[0], GROUP_ERROR_CAPTION);
  S().AnswerBox(GROUP_ERROR_CAPTION, 7);
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
  ExpectPayloadInstalled(Destination());
  EXPECT_FALSE(fs::exists(HelpLog())) << "the finish choices were not taken";
  EXPECT_EQ(Processes().count("vexa32.exe"), 0u);
}

// The Windows version decides the form of the two text-file items: from version 4 on (the
// new shell) they name no icon, before and after it the icon of "write.exe".
struct ShellVersion {
  const char* name;
  const char* version;  // as Wine's per-program setting names it
  bool oldShell;
};

void PrintTo(const ShellVersion& c, std::ostream* out) { *out << c.name; }

class WineUiShell : public WineUi, public ::testing::WithParamInterface<ShellVersion> {
 protected:
  bool StartsInstallerAtOnce() const override { return false; }
};

TEST_P(WineUiShell, ProgramGroupItemsFitTheShell) {
  const ShellVersion& c = GetParam();
  ASSERT_EQ(S().RunWine({"reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\vexa-setup.exe", "/v",
                         "Version", "/d", c.version, "/f"}),
            0);
  S().StartInstaller();
  WalkToOptions();
  InstallToFinish();
  ExpectPayloadInstalled(Destination());
  ExpectProgramGroup(c.oldShell);
}

INSTANTIATE_TEST_SUITE_P(Versions, WineUiShell,
                         ::testing::Values(ShellVersion{"windows_95", "win95", false},
                                           ShellVersion{"windows_me", "winme", false},
                                           ShellVersion{"windows_2000", "win2k", true}),
                         [](const ::testing::TestParamInfo<ShellVersion>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace winetest
