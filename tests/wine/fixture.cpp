/*
 * Gives each gtest case its own Session, created in SetUp with hooks a subclass can override and
 * destroyed in TearDown. When a case has failed, TearDown keeps the session folder and a final
 * screenshot first.
 */
#include "fixture.h"

#include <algorithm>
#include <system_error>

namespace winetest {

std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Without this, a parameterized case such as "Suite/Case/0" would create nested folders in the
  // session and screenshot paths.
  std::replace(name.begin(), name.end(), '/', '-');
  return name;
}

void WineTest::SetUp() {
  session_ = std::make_unique<Session>(
      Session::Options{TestName(), StartsInstallerAtOnce(), [this](Session& s) { BeforeWine(s); }});
  shots_ = session_->Paths().screenshots / "tests" / TestName();
  // Screenshots from an earlier run of the same case are removed, so only this run's remain.
  fs::remove_all(shots_);
}

void WineTest::TearDown() {
  if (session_ && HasFailure()) {
    session_->KeepFolder();
    session_->Shot(session_->Paths().screenshots / "failures" / (TestName() + "-end.png"));
  }
  // The hook runs while the session still exists, so it can still reach the prefix and the driver.
  if (session_) BeforeSessionEnds();
  session_.reset();
}

void WineTest::ExpectNoTemporaryFile() {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(S().DriveC() / "users", ec)) {
    EXPECT_NE(entry.path().filename(), "vexa.tmp") << "left behind: " << entry.path();
  }
  EXPECT_FALSE(fs::exists(S().DriveC() / "vexa.tmp"));
}

}  // namespace winetest
