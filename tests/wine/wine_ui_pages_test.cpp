// The wizard's pages under Wine as the user meets them: the whole way with every default,
// each page's controls, texts, focus and place, and the progress bars as painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "wine_ui.h"

namespace winetest {
namespace {

// Latin-1 bytes as the driver reports them (UTF-8).
std::string Utf8FromLatin1(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += (char)c;
    } else {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

using Rgb = std::array<int, 3>;

// The colours of one row of pixels of a screenshot, read with ImageMagick.
std::vector<Rgb> PixelRow(const fs::path& png, long x, long y, long width) {
  std::string command = "convert '" + png.string() + "' -crop " + std::to_string(width) + "x1+" +
                        std::to_string(x) + "+" + std::to_string(y) + " txt:-";
  std::vector<Rgb> row;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return row;
  char line[256];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    Rgb rgb;
    if (line[0] != '#' && sscanf(strchr(line, '(') != nullptr ? strchr(line, '(') : line,
                                 "(%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3)
      row.push_back(rgb);
  }
  pclose(pipe);
  return row;
}

// The whole way with every default: each page as the user sees it, the abort question
// answered No, the demo payload installed byte for byte, the program group, and Finish with
// both closing actions.
TEST_F(WineUi, WalkInstallAndFinish) {
  S().WaitWizard();
  WaitPage(0);
  ExpectPage(0);
  ExpectFocus(1, "welcome page");
  ExpectCentred("wizard");
  Shot("1-welcome");

  Press(1);
  WaitPage(1);
  ExpectPage(1);
  ExpectFocus(141, "licence page");
  std::string licence = Utf8FromLatin1(ReadFile(S().Paths().source / "resources/licence.txt"));
  size_t stars = licence.find("***");
  ASSERT_NE(stars, std::string::npos) << "the licence source ends with ***";
  EXPECT_EQ(S().ControlText(141), licence.substr(0, stars)) << "the licence text ends before ***";
  Shot("2-licence");

  Press(1);
  WaitPage(2);
  ExpectPage(2);
  ExpectFocus(1, "options page");
  Shot("3-options");

  Session::Box question = InstallIntoAbortQuestion();
  EXPECT_EQ(question.text, "Are you sure you want to abort the installation?");
  EXPECT_EQ(question.buttons, (std::vector<int>{6, 7}));
  EXPECT_EQ(question.ownerTitle, WIZARD_TITLE) << "the question belongs to the wizard";
  EXPECT_EQ(question.ownerClass, "#32770");
  ExpectPage(3);
  EXPECT_EQ(S().Call({"click", "1"}).head, "dialog-disabled")
      << "the wizard takes no click under a question";
  Shot("4-progress-abort-question");
  S().AnswerBox(WARNING_CAPTION, 7);
  // The run goes on from its start. Caught while it scans for the files (a few steps later,
  // so the wizard is active again), Abort still has the focus and the page shows its bars.
  if (S().Call({"hold", "170", "Scanning file: *", "10000", "wizard", "2", "&Finish"}).Ok()) {
    ExpectFocus(2, "progress page");
    S().Shot(shots_ / "4-progress.png");
    S().Must({"release"});
  } else {
    std::cout << "note: the run ended before the progress page could be held\n";
  }
  WaitPage(4, INSTALL_TIMEOUT_MS);
  ExpectPage(4);
  // The focus on this page is checked where no program group is made: Wine's desktop
  // opens a folder window for the new group, which takes the activation at any moment.
  EXPECT_EQ(S().Call({"click", "1"}).head, "hidden") << "Next is not there on the finish page";
  Shot("5-finish");
  ExpectPayloadInstalled(Destination());
  EXPECT_FALSE(fs::exists(Destination() / "backup"))
      << "nothing was replaced, so nothing was backed up";
  ExpectNoTemporaryFile();
  ExpectProgramGroup();

  Press(2);
  S().WaitGone("wizard", PAGE_TIMEOUT_MS);
  Reply program = S().Must({"window", "VexaClientWindow", "Vexa v5.61", "30000"}, 50000);
  EXPECT_NE(program.head.find("\tVexa v5.61"), std::string::npos) << program.head;
  std::string folder = Lower(Unescape(S().Must({"cwd", "vexa32.exe"}).head));
  EXPECT_TRUE(folder == "c:\\vexa" || folder == "c:\\vexa\\") << "the program runs in " << folder;
  std::string help = WaitHelpLog(30000);
  EXPECT_NE(help.find("command 1\n"), std::string::npos) << help;
  EXPECT_NE(help.find("data 10\n"), std::string::npos) << help;
  EXPECT_NE(help.find("path c:\\vexa\\vexa.hlp\n"), std::string::npos) << help;
  EXPECT_NE(Lower(help).find("process vexa32.exe\n"), std::string::npos)
      << "the program is started before the help file is opened";
  EXPECT_EQ(S().WaitInstallerExit(30000), 0);
}

// After start-up every page stands where the layout puts it: its first control at its place,
// the status text centred and on the top of check box 156, and the two bar rectangles moved
// with the progress page (never shown, inside the client area, where the template has them
// relative to the status text and the "Install Progress:" label).
TEST_F(WineUi, PagesStandWhereTheLayoutPutsThem) {
  S().WaitWizard();
  WaitPage(0);
  const struct {
    int id;
    long left, top;
  } firsts[] = {{130, 20, 24}, {140, 20, 20}, {150, 20, 20}, {180, 20, 30}};
  for (const auto& first : firsts) {
    Place p = PlaceOf(first.id);
    EXPECT_EQ(p.client.left, first.left) << "control " << first.id;
    EXPECT_EQ(p.client.top, first.top) << "control " << first.id;
  }
  Place status = PlaceOf(170), box = PlaceOf(156), label = PlaceOf(172);
  Place fileBar = PlaceOf(171), installBar = PlaceOf(173);
  long width = status.client.right - status.client.left;
  EXPECT_EQ(status.client.left, status.clientWidth / 2 - width / 2) << "the status text centred";
  EXPECT_EQ(status.client.top, box.client.top) << "the status text on check box 156's top";

  // The template (dialog units, 222 x 183 for the client area): 170 at (47, 759), 171 at
  // (44, 770), 172 at (47, 776), 173 at (44, 786). One pixel of rounding is allowed.
  double perUnitX = (double)status.clientWidth / 222.0;
  double perUnitY = (double)status.clientHeight / 183.0;
  EXPECT_EQ(fileBar.client.left, installBar.client.left);
  EXPECT_EQ(status.client.left - fileBar.client.left, label.client.left - installBar.client.left);
  EXPECT_NEAR(status.client.left - fileBar.client.left, 3 * perUnitX, 1.0);
  EXPECT_NEAR(fileBar.client.top - status.client.top, 11 * perUnitY, 1.0);
  EXPECT_NEAR(installBar.client.top - status.client.top, 27 * perUnitY, 1.0);
  for (const Place& bar : {fileBar, installBar}) {
    EXPECT_GE(bar.client.left, 0);
    EXPECT_LE(bar.client.right, bar.clientWidth);
    EXPECT_LE(bar.client.bottom, bar.clientHeight);
  }
  for (const Control& c : S().Controls()) {
    if (c.id == 171 || c.id == 173) {
      EXPECT_FALSE(c.visible) << "bar rectangle " << c.id;
    }
  }
}

// The bars as the user sees them, while the abort question is up in the middle of the run
// and has been moved off the page, so the page has been painted again: the install bar at
// its last fill with its black frame, the fill in RGB(0, 70, 140) from the first inner
// column, the white rest, the red percentage starting 4 pixels into the white part, the
// right frame column never painted over; the per-file bar blank. (Wine puts a thread's
// drawing on the screen when the thread waits for messages, and a file is decoded within
// one step, so the per-file bar's own fill never reaches a picture reliably.)
TEST_F(WineUi, BarsAsTheUserSeesThem) {
  WalkToOptions();
  Press(1);
  S().Must({"holdfile", Escape("c:\\vexa\\vxtool32.exe"), std::to_string(INSTALL_TIMEOUT_MS),
            "wizard", "2", "&Finish"},
           INSTALL_TIMEOUT_MS + 20000);
  S().Must({"command", "2"});
  S().Must({"release"});
  S().WaitBox(WARNING_CAPTION);
  S().Must({"move", WARNING_CAPTION, "0", "0"});
  Settle(S());
  fs::path shot = S().Shot(S().Paths().screenshots / "tests" / TestName() / "bars.png");
  Place bar = PlaceOf(173), file = PlaceOf(171), label = PlaceOf(172);
  S().AnswerBox(WARNING_CAPTION, 7);
  WaitPage(4, INSTALL_TIMEOUT_MS);

  const Rgb black = {0, 0, 0}, white = {255, 255, 255}, fill = {0, 70, 140}, red = {255, 0, 0};
  long width = bar.screen.right - bar.screen.left;
  for (long y : {bar.screen.top, bar.screen.bottom - 1}) {
    std::vector<Rgb> edge = PixelRow(shot, bar.screen.left, y, width);
    ASSERT_EQ((long)edge.size(), width) << "screenshot " << shot;
    EXPECT_EQ(std::count(edge.begin(), edge.end(), black), width) << "frame row " << y;
  }
  bool sawRed = false;
  long filled = -1;
  for (long y = bar.screen.top + 1; y < bar.screen.bottom - 1; y++) {
    std::vector<Rgb> row = PixelRow(shot, bar.screen.left, y, width);
    ASSERT_EQ((long)row.size(), width);
    EXPECT_EQ(row.front(), black) << "left frame column, row " << y;
    EXPECT_EQ(row.back(), black) << "right frame column, row " << y;
    long end = 1;
    while (end < width - 1 && row[end] == fill) end++;
    if (filled < 0) filled = end;
    EXPECT_EQ(end, filled) << "the fill ends in the same column on every row";
    for (long x = end; x < width - 1; x++) {
      if (row[x] == red) {
        sawRed = true;
        EXPECT_GE(x, end + 4) << "red text before the 4-pixel indent, row " << y;
      } else if (x < end + 4) {
        EXPECT_EQ(row[x], white) << "column " << x << ", row " << y;
      }
    }
  }
  EXPECT_GT(filled, 1) << "the install bar shows progress by the fifth file";
  EXPECT_TRUE(sawRed) << "the percentage in the white part";

  // The per-file bar stays blank once its area has been painted again: the dialog's
  // background, as beside the label.
  Rgb background = PixelRow(shot, label.screen.right + 2, label.screen.top, 1).at(0);
  long fileWidth = file.screen.right - file.screen.left;
  for (long y = file.screen.top; y < file.screen.bottom; y++) {
    std::vector<Rgb> row = PixelRow(shot, file.screen.left, y, fileWidth);
    EXPECT_EQ(std::count(row.begin(), row.end(), background), fileWidth)
        << "the per-file bar's area, row " << y;
  }
}

}  // namespace
}  // namespace winetest
