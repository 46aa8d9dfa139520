// Acceptance rows: the Windows versions, each with the program manager's commands in the
// form of its shell, and the 3D-controls library ours, absent, Wine's own, or without
// Ctl3dAutoSubclass.
#include <string>
#include <vector>

#include "acceptance.h"

namespace winetest {

std::vector<Scenario> Versions() {
  std::vector<Scenario> rows;
  for (const char* version : {"win95", "win98", "winme", "nt40", "win2k", "winxp", "win7"}) {
    Scenario s = Named(std::string(version) + "_program_manager_and_ctl3d");
    s.version = version;
    s.ctl3d = Ctl3d::STANDIN;
    rows.push_back(s);
  }
  Scenario s = Named("win2k_ctl3d_absent");
  s.version = "win2k";
  s.ctl3d = Ctl3d::ABSENT;
  rows.push_back(s);
  s = Named("winxp_ctl3d_builtin");
  s.version = "winxp";
  s.ctl3d = Ctl3d::BUILTIN;
  rows.push_back(s);
  s = Named("win2k_ctl3d_without_autosubclass");
  s.version = "win2k";
  s.ctl3d = Ctl3d::STANDIN_NO_AUTO;
  rows.push_back(s);
  s = Named("win98_ctl3d_without_autosubclass");
  s.version = "win98";
  s.ctl3d = Ctl3d::STANDIN_NO_AUTO;
  rows.push_back(s);
  return rows;
}

}  // namespace winetest
