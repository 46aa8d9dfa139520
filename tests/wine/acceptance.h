// The acceptance rows under Wine: what one row states, the scenario the runner
// (acceptance_test.cpp) plays for every row, and the four sets of rows, each in a file of its
// own by what it proves.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace winetest {

enum class Earlier {
  NONE,       // the destination does not exist
  FILES,      // an earlier version of every file, with attributes and help caches
  INSTALLED,  // installed by the installer itself, then edited into an earlier version
};

enum class Carrier {
  SHIPPED,
  SIZE_FIELD_HUGE,      // the size field of segment `row` claims 0xFFFFFFF0 bytes
  PADDING_BIT,          // one filling bit of segment `row`'s last byte flipped
  NO_SEGMENT_ZERO_SUM,  // no marker left and the built-in sum patched to 0 (a changed program)
  SIGNED,               // signed afterwards with osslsigncode
  SIGNED_JUNK,          // signed, then the signature's bytes replaced by marker-laden junk
};

enum class Obstacle {
  NONE,
  HOLD_OPEN,           // another process holds `held` open without sharing
  DANGLING_BACKUP,     // "backup" in the destination is a symbolic link to nowhere
  NO_TEMP_FOLDER,      // TEMP and TMP name a folder that does not exist
  LONG_TEMP_FOLDER,    // TEMP and TMP name a folder too long to be used: c:\vexa.tmp serves
  REFUSE_HELP_ITEM,    // the program manager refuses the AddItem of "Vexa Help"
  ABORT_AFTER_BACKUP,  // Abort once the second earlier file has gone to "backup"
};

enum class Ctl3d {
  BUILTIN,          // Wine's own stub
  ABSENT,           // disabled: loading it fails
  STANDIN,          // ours, logging its calls
  STANDIN_NO_AUTO,  // ours, without Ctl3dAutoSubclass
};

enum class End { FINISH_PAGE, OPTIONS_PAGE, WIZARD_ENDS };

enum class Disk {
  INSTALLED,    // the new version, settings kept as asked, earlier files in "backup"
  ROLLED_BACK,  // as before, but for "backup", cleared attributes and `lost`
  UNTOUCHED,    // nothing written anywhere
};

struct Box {
  const char* caption;
  const char* text;
  std::vector<int> buttons;
  int answer;
};

struct Scenario {
  std::string name;
  std::string typed;                     // typed into the folder dialog; empty: no browsing
  std::string destination = "c:\\vexa";  // the folder control 152 then shows
  Earlier earlier = Earlier::NONE;
  Carrier carrier = Carrier::SHIPPED;
  int row = 0;
  Obstacle obstacle = Obstacle::NONE;
  const char* held = "";
  const char* version = nullptr;  // Wine's per-program version; null: its default (win7)
  Ctl3d ctl3d = Ctl3d::BUILTIN;
  bool backups = true, keepSettings = true, icons = true;
  std::vector<Box> boxes;
  End end = End::FINISH_PAGE;
  int exitCode = 0;
  Disk disk = Disk::INSTALLED;
  std::set<std::string> lost;  // earlier files overwritten with backups off, then rolled back
};

inline void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

inline const std::vector<int> OK = {1};
inline const std::vector<int> YES_NO = {6, 7};

inline Scenario Named(const std::string& name) {
  Scenario s;
  s.name = name;
  return s;
}

// Every way a run can fail and what the rollback leaves (acceptance_failures.cpp).
std::vector<Scenario> Failures();
// Installations, fresh and over earlier ones (acceptance_installs.cpp).
std::vector<Scenario> Installs();
// Windows versions with the program manager and the 3D-controls library
// (acceptance_versions.cpp).
std::vector<Scenario> Versions();
// Signed carriers (acceptance_signing.cpp).
std::vector<Scenario> Carriers();

}  // namespace winetest
