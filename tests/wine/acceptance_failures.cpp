// Acceptance rows: every way a run can fail, each box with its text and answer, where the
// user ends up, and what the rollback leaves on the disk.
#include <string>
#include <vector>

#include "acceptance.h"

namespace winetest {

namespace {

// Each text below is the exact body of a box that a row in Failures expects to see, paired there
// with its caption and error number.
const char TEXT_FOLDER[] =
    "There seems to be a problem creating the directory you specified.\n\nPlease try using a "
    "different directory name!";
const char TEXT_COPY[] =
    "There seems to be a problem copying files to their destination.\n\nPlease try running the "
    "installation program again!";
const char TEXT_BACKUP_FOLDER[] =
    "There seems to be a problem creating the backup directory.\n\nPlease try installing to a "
    "different directory!";
const char TEXT_BACKUP_MOVE[] =
    "There seems to be a problem backing up your original files.\n\nPlease try installing to a "
    "different directory!";
const char TEXT_EXTRACT[] =
    "There seems to be a problem extracting files from the installation file.\n\nPlease try "
    "running the installation program again!";
const char TEXT_CORRUPT[] =
    "The installation file seems to be corrupt!\n\nPlease try running the installation program "
    "again or download a new version!";
const char TEXT_ABORT[] = "Are you sure you want to abort the installation?";

// A 299-character destination: an existing parent of 249 characters and one new level.
std::string LongParent() {
  // The existing parent is 8 + 120 + 1 + 120 = 249 characters long.
  return "c:\\deep\\" + std::string(120, 'd') + "\\" + std::string(120, 'e');
}
std::string LongDestination() {
  // 249 characters of parent, one backslash and 299 - 249 - 1 = 49 'v' characters make exactly
  // 299.
  return LongParent() + "\\" + std::string(299 - LongParent().size() - 1, 'v');
}

}  // namespace

// One Scenario is reused, but every row starts from Named(), so no field carries over from the row
// before it.
std::vector<Scenario> Failures() {
  std::vector<Scenario> rows;
  Scenario s;

  s = Named("error_1_destination_of_299_characters");
  // The typed path fits, so the folder control shows it whole; the folder is still refused, and
  // nothing is written.
  s.typed = s.destination = LongDestination();
  s.boxes = {{"Vexa Installation Error [1]", TEXT_FOLDER, OK, 1}};
  s.end = End::OPTIONS_PAGE;
  s.disk = Disk::UNTOUCHED;
  rows.push_back(s);

  // The folder dialog hands back no more than the buffer holds.
  s = Named("error_1_typed_folder_longer_than_the_buffer");
  // The typed text is 299 + 22 = 321 characters, and the row expects the control to keep only the
  // first 299.
  s.typed = LongDestination() + "\\twenty-one-more-chars";
  s.destination = LongDestination();
  s.boxes = {{"Vexa Installation Error [1]", TEXT_FOLDER, OK, 1}};
  s.end = End::OPTIONS_PAGE;
  s.disk = Disk::UNTOUCHED;
  rows.push_back(s);

  // With backups off, the held file is overwritten in place rather than moved, so the failure
  // comes while copying and the wizard ends.
  s = Named("error_4_target_held_open_backups_off");
  s.earlier = Earlier::FILES;
  s.obstacle = Obstacle::HOLD_OPEN;
  s.held = "vexa32.exe";
  s.backups = false;
  s.boxes = {{"Vexa Installation Error [4]", TEXT_COPY, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  // With backups on, the held file must first be moved into "backup", so the failure is error 7
  // and the user goes back to the options page.
  s = Named("error_7_held_file_cannot_be_moved");
  s.earlier = Earlier::FILES;
  s.obstacle = Obstacle::HOLD_OPEN;
  s.held = "history.txt";
  s.boxes = {{"Vexa Installation Error [7]", TEXT_BACKUP_MOVE, OK, 1}};
  s.end = End::OPTIONS_PAGE;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  // Keeping no settings here also checks that the rollback restores settings files the run would
  // have replaced.
  s = Named("error_5_size_field_damaged_over_earlier");
  s.earlier = Earlier::FILES;
  s.carrier = Carrier::SIZE_FIELD_HUGE;
  s.row = 4;
  s.keepSettings = false;
  s.boxes = {{"Vexa Installation Error [5]", TEXT_COPY, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("error_5_size_field_damaged_backups_off");
  s.earlier = Earlier::FILES;
  s.carrier = Carrier::SIZE_FIELD_HUGE;
  // Segment 3's damage is found only after the first four files have been overwritten with no
  // backup, so those four are listed in lost.
  s.row = 3;
  s.backups = false;
  s.boxes = {{"Vexa Installation Error [5]", TEXT_COPY, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  s.lost = {"vexa32.exe", "vxtool32.exe", "vexa.hlp", "primer.hlp"};
  rows.push_back(s);

  s = Named("error_5_size_field_damaged_fresh");
  s.carrier = Carrier::SIZE_FIELD_HUGE;
  // With no earlier files, damage in the first segment leaves only the new files to roll back.
  s.row = 0;
  s.boxes = {{"Vexa Installation Error [5]", TEXT_COPY, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("error_6_backup_folder_cannot_be_created");
  s.earlier = Earlier::FILES;
  s.obstacle = Obstacle::DANGLING_BACKUP;
  s.boxes = {{"Vexa Installation Error [6]", TEXT_BACKUP_FOLDER, OK, 1}};
  s.end = End::OPTIONS_PAGE;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("error_11_temporary_folder_missing");
  s.obstacle = Obstacle::NO_TEMP_FOLDER;
  s.boxes = {{"Vexa Installation Error [11]", TEXT_EXTRACT, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("error_13_padding_bit_flipped_over_earlier");
  s.earlier = Earlier::FILES;
  s.carrier = Carrier::PADDING_BIT;
  // Row 10 is the last of the eleven segments, so every file before it is handled before the
  // damage is found.
  s.row = 10;
  s.boxes = {{"Vexa Installation Error [13]", TEXT_CORRUPT, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("error_13_padding_bit_flipped_fresh");
  s.carrier = Carrier::PADDING_BIT;
  s.row = 5;
  s.backups = false;
  s.boxes = {{"Vexa Installation Error [13]", TEXT_CORRUPT, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  // Unreachable with a real carrier: with no segment handled the sum is 0, and the built-in
  // sum of a real archive is not. The program is patched to expect 0 to reach the wizard's
  // handling at all.
  s = Named("error_14_no_segment_with_patched_sum");
  s.carrier = Carrier::NO_SEGMENT_ZERO_SUM;
  s.boxes = {{"Vexa Installation Error [14]", TEXT_CORRUPT, OK, 1}};
  s.end = End::WIZARD_ENDS;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);

  s = Named("abort_yes_over_earlier_installation");
  s.earlier = Earlier::FILES;
  s.obstacle = Obstacle::ABORT_AFTER_BACKUP;
  // The answer 6 is the first of YES_NO, the Yes that the row's name describes; the run then rolls
  // back to the options page.
  s.boxes = {{"Vexa Installation Warning", TEXT_ABORT, YES_NO, 6}};
  s.end = End::OPTIONS_PAGE;
  s.disk = Disk::ROLLED_BACK;
  rows.push_back(s);
  return rows;
}

}  // namespace winetest
