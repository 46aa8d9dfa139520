// The ways of closing the wizard under Wine: leaving before the installation, the abort
// question during the run (from Abort, the close box and Alt+F4), and the finish page's
// choices of what starts afterwards.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "wine_ui.h"

namespace winetest {
namespace {

// Every way of leaving before the installation starts ends the program at once, with exit
// code 0, no question, and nothing installed or started.
struct EarlyEnd {
  const char* name;
  int page;
  ButtonTwo how;
};

void PrintTo(const EarlyEnd& c, std::ostream* out) { *out << c.name; }

class WineUiEarlyEnd : public WineUi, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(WineUiEarlyEnd, EndsAtOnceWithNothingInstalled) {
  const EarlyEnd& c = GetParam();
  S().WaitWizard();
  for (int page = 0; page < c.page; page++) {
    WaitPage(page);
    Press(1);
  }
  WaitPage(c.page);
  GiveButtonTwo(c.how);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
  ExpectNothingInstalled();
}

INSTANTIATE_TEST_SUITE_P(Pages, WineUiEarlyEnd,
                         ::testing::Values(EarlyEnd{"welcome_cancel", 0, BY_BUTTON},
                                           EarlyEnd{"welcome_escape", 0, BY_ESCAPE_KEY},
                                           EarlyEnd{"welcome_close", 0, BY_CLOSE_BOX},
                                           EarlyEnd{"licence_no", 1, BY_BUTTON},
                                           EarlyEnd{"licence_escape_in_text", 1, BY_ESCAPE_KEY},
                                           EarlyEnd{"options_cancel", 2, BY_BUTTON},
                                           EarlyEnd{"options_close", 2, BY_CLOSE_BOX}),
                         [](const ::testing::TestParamInfo<EarlyEnd>& info) {
                           return info.param.name;
                         });

// The finish page's two boxes decide what starts after the wizard, however it is closed.
// These installations make no program group.
struct FinishChoice {
  const char* name;
  bool help;
  bool launch;
  ButtonTwo how;
};

void PrintTo(const FinishChoice& c, std::ostream* out) { *out << c.name; }

class WineUiFinish : public WineUi, public ::testing::WithParamInterface<FinishChoice> {};

TEST_P(WineUiFinish, StartsWhatWasTicked) {
  const FinishChoice& c = GetParam();
  WalkToOptions();
  Toggle(158);
  InstallToFinish();
  ExpectFocus(2, "finish page");
  EXPECT_FALSE(fs::exists(S().ProgramGroupDir())) << "no program group was asked for";
  if (!c.help) Toggle(183);
  if (!c.launch) Toggle(184);
  std::set<int> unticked;
  if (!c.help) unticked.insert(183);
  if (!c.launch) unticked.insert(184);
  ExpectPage(4, unticked);
  GiveButtonTwo(c.how);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  // The help request holds the installer until the viewer has it, and the program is
  // started before that: once the installer has ended, both have happened or never will.
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
  EXPECT_EQ(fs::exists(HelpLog()), c.help) << "help viewer asked";
  if (c.help) {
    std::string help = ReadFile(HelpLog());
    EXPECT_NE(help.find("path c:\\vexa\\vexa.hlp\n"), std::string::npos) << help;
    EXPECT_EQ(Lower(help).find("process vexa32.exe\n"), std::string::npos) << "nothing started";
  }
  EXPECT_EQ(Processes().count("vexa32.exe"), c.launch ? 1u : 0u) << "program started";
  if (c.launch) S().Must({"window", "VexaClientWindow", "Vexa v5.61", "30000"}, 50000);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WineUiFinish,
    ::testing::Values(FinishChoice{"finish_nothing_ticked", false, false, BY_BUTTON},
                      FinishChoice{"close_box_launch_only", false, true, BY_CLOSE_BOX},
                      FinishChoice{"escape_help_only", true, false, BY_ESCAPE_KEY}),
    [](const ::testing::TestParamInfo<FinishChoice>& info) { return info.param.name; });

// The close box and Alt+F4 on the progress page ask the abort question, as Abort does: No
// lets the run go on to the finish page, Yes rolls it back to the options page.
struct CloseDuringRun {
  const char* name;
  const char* command;  // the driver's way of giving it
  int answer;           // 6 Yes, 7 No
};

class WineUiCloseDuringRun : public WineUi, public ::testing::WithParamInterface<CloseDuringRun> {};

TEST_P(WineUiCloseDuringRun, AsksTheAbortQuestion) {
  WalkToOptions();
  Press(1);
  S().Must({"holdfile", "c:\\\\vexa\\\\vexa32.exe", std::to_string(INSTALL_TIMEOUT_MS), "wizard",
            "2", "&Finish"},
           INSTALL_TIMEOUT_MS + 20000);
  S().Must({GetParam().command});
  S().Must({"release"});
  Session::Box question = S().WaitBox(WARNING_CAPTION);
  EXPECT_EQ(question.text, "Are you sure you want to abort the installation?");
  EXPECT_EQ(question.buttons, (std::vector<int>{6, 7}));
  S().AnswerBox(WARNING_CAPTION, GetParam().answer);
  if (GetParam().answer == 7) {
    WaitPage(4, INSTALL_TIMEOUT_MS);
    ExpectPayloadInstalled(Destination());
  } else {
    WaitPage(2);
    ExpectPage(2);
    EXPECT_FALSE(fs::exists(Destination())) << "the files and the folder the run created are gone";
  }
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Ways, WineUiCloseDuringRun,
                         ::testing::Values(CloseDuringRun{"close_box_no", "close", 7},
                                           CloseDuringRun{"close_box_yes", "close", 6},
                                           CloseDuringRun{"alt_f4_no", "altf4", 7},
                                           CloseDuringRun{"alt_f4_yes", "altf4", 6}),
                         [](const ::testing::TestParamInfo<CloseDuringRun>& info) {
                           return std::string(info.param.name);
                         });

// Abort answered Yes once files have been written: back on the options page as the user
// left it, the run rolled back; Install then runs the whole installation anew.
TEST_F(WineUi, AbortYesRollsBackAndInstallRunsAgain) {
  WalkToOptions();
  Toggle(156);
  Press(1);
  // Held as soon as the first file appears, the Escape press queued behind the step that
  // writes it: the question comes up with that file complete.
  S().Must({"holdfile", "c:\\\\vexa\\\\vexa32.exe", std::to_string(INSTALL_TIMEOUT_MS), "wizard",
            "2", "&Finish"},
           INSTALL_TIMEOUT_MS + 20000);
  S().Must({"command", "2"});
  S().Must({"release"});
  Session::Box question = S().WaitBox(WARNING_CAPTION);
  EXPECT_EQ(question.text, "Are you sure you want to abort the installation?");
  fs::path payload = S().Paths().windows / "payload";
  EXPECT_TRUE(ReadFile(Destination() / "vexa32.exe") == ReadFile(payload / "vexa32.exe"))
      << "the first file was written before the question";
  S().AnswerBox(WARNING_CAPTION, 6);
  WaitPage(2);
  ExpectPage(2, {156});
  ExpectFocus(1, "options page after the abort");
  EXPECT_FALSE(fs::exists(Destination())) << "the files and the folder the run created are gone";
  ExpectNoTemporaryFile();

  InstallToFinish();
  ExpectPayloadInstalled(Destination());
  ExpectProgramGroup();
}

}  // namespace
}  // namespace winetest
