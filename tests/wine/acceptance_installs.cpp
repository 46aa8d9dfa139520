// Acceptance rows: installations that end on the finish page, fresh and over earlier ones,
// with the options on and off, and a program manager that refuses an item once.
#include <string>
#include <vector>

#include "acceptance.h"

namespace winetest {

namespace {

const char TEXT_ICONS[] =
    "There seems to be a problem adding Vexa icons to the Program Manager!\n\nDo you want me to "
    "try again?";

}  // namespace

std::vector<Scenario> Installs() {
  std::vector<Scenario> rows;
  Scenario s;

  s = Named("all_options_on_fresh");
  rows.push_back(s);

  // Read-only targets are replaced, the help caches go, no backup and no group.
  s = Named("all_options_off_over_earlier");
  s.earlier = Earlier::FILES;
  s.backups = s.keepSettings = s.icons = false;
  rows.push_back(s);

  s = Named("installed_twice_backups_and_kept_settings");
  s.earlier = Earlier::INSTALLED;
  rows.push_back(s);

  // A folder named like a settings file makes no other file one.
  s = Named("settings_rule_ignores_the_folder_name");
  s.earlier = Earlier::FILES;
  s.typed = "C:\\Old.ini\\Vexa";
  s.destination = "c:\\old.ini\\vexa";
  rows.push_back(s);

  s = Named("temporary_folder_too_long_uses_the_fallback");
  s.obstacle = Obstacle::LONG_TEMP_FOLDER;
  rows.push_back(s);

  s = Named("error_15_refused_item_yes_then_no");
  s.obstacle = Obstacle::REFUSE_HELP_ITEM;
  s.boxes = {{"Vexa Installation Error [15]", TEXT_ICONS, YES_NO, 6},
             {"Vexa Installation Error [15]", TEXT_ICONS, YES_NO, 7}};
  rows.push_back(s);
  return rows;
}

}  // namespace winetest
