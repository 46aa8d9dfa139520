// The gtest side of the harness, kept apart from it because wine_walk, no test program,
// links the harness: a fixture with one fresh Session per test case, named after the case,
// whose folder and last screenshot are kept when the case fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "harness.h"

namespace winetest {

// "Suite.Case" of the running case, a parameter's "/" made "-".
std::string TestName();

class WineTest : public ::testing::Test {
 protected:
  // Cases that start the installer themselves, from an image of their own, say so.
  virtual bool StartsInstallerAtOnce() const { return true; }
  // Changes to the prefix copy that must be in place before Wine starts in it.
  virtual void BeforeWine(Session&) {}
  // What the case started itself and must end before the session does.
  virtual void BeforeSessionEnds() {}

  void SetUp() override;
  void TearDown() override;

  Session& S() { return *session_; }
  void WaitPage(int page, int timeoutMs = PAGE_TIMEOUT_MS) { S().WaitPage(page, timeoutMs); }
  void Press(int id) { S().Click(id); }
  void Toggle(int id) { S().Toggle(id); }
  void WalkToOptions() { S().WalkToOptions(); }
  std::set<std::string> Processes() { return S().Processes(); }

  // No temporary file of the run is left, in the users' folders or at the fallback place.
  void ExpectNoTemporaryFile();

  std::unique_ptr<Session> session_;
  fs::path shots_;  // this case's screenshots
};

}  // namespace winetest
