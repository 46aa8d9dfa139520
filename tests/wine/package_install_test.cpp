// The installers that the packaged tools built (tests/package_test.sh, which runs first):
// the Debian package's vexa-pack and the zip's vexa-pack.exe under wine64. Each installed
// under Wine with every default gives the payload's files, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "walk.h"

namespace winetest {
namespace {

class PackagedTool : public testing::TestWithParam<const char*> {};

TEST_P(PackagedTool, ItsInstallerInstallsItsFiles) {
  fs::path made = fs::path(WINE_UI_BUILD_DIR) / "package-test";
  std::string image = ReadFile(made / GetParam());
  ASSERT_FALSE(image.empty()) << made / GetParam()
                              << " is missing: the package test makes it (ctest -R '^package$')";
  Session::Options options;
  options.name = std::string("packaged-tool-") + GetParam();
  options.startInstaller = false;
  Session session(options);
  session.StartInstaller(image);
  WalkWithDefaults(session, fs::path());

  fs::path installed = session.DriveC() / "vexa";
  std::set<std::string> want, got;
  for (const auto& entry : fs::directory_iterator(made / "files"))
    want.insert(entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(installed))
    got.insert(entry.path().filename().string());
  EXPECT_EQ(got, want);
  for (const std::string& name : want) {
    EXPECT_EQ(ReadFile(installed / name), ReadFile(made / "files" / name)) << name;
  }
}

// The Linux tool's from the .deb, and vexa-pack.exe's from the zip.
INSTANTIATE_TEST_SUITE_P(Builds, PackagedTool,
                         testing::Values("packaged-setup.exe", "zipped-setup.exe"));

}  // namespace
}  // namespace winetest
