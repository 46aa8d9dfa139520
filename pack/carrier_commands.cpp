// list and extract: what a finished installer carries, seen and taken out without running it.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/carrier.h"
#include "pack/commands.h"
#include "pack/files.h"
#include "pack/json_report.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// Opens FILE; on a failure reports it (as the command's JSON too, when asked) and returns
// nothing. A file too large for the format is no installer, and is refused unread.
std::unique_ptr<InputFile> OpenInput(const Options& options, int* status) {
  // The InputFile constructor throws on failure. TooLargeError derives from FileError, so this one
  // catch takes both, and the dynamic_cast tells the two apart.
  try {
    return std::make_unique<InputFile>(options.input);
  } catch (const FileError& e) {
    const auto* large = dynamic_cast<const TooLargeError*>(&e);
    // A too-large file carries its size in the Problem's fourth field, as TooLargeError's own
    // message does. Any other failure carries the exception's text instead.
    Problem problem = large ? Problem{Fault::TooLarge, -1, 0, large->size}
                            : Problem{Fault::Unreadable, -1, 0, 0, 0, e.what()};
    // With --json, a complete report holding just this one problem still goes to standard output,
    // and the message goes to standard error as well.
    if (options.json) {
      CarrierReport report;
      report.expectSum = options.expectSum;
      if (large) report.fileSize = large->size;
      report.problems.push_back(problem);
      fputs(CarrierJson(options.input, report).c_str(), stdout);
    }
    *status = Report(options.input, Describe(problem), StatusOf(problem.fault));
    return nullptr;
  }
}

void PrintListing(const std::string& file, const CarrierReport& report) {
  const ScanReport& scan = report.scan;
  // A file with no archive marker, or of kind Other, prints nothing here; its problems are
  // reported afterwards by List.
  if (report.kind == FileKind::Other || !scan.markerFound) return;
  std::string what = report.kind == FileKind::Archive ? "archive" : "installer";
  if (report.kind == FileKind::Carrier) {
    // Only a carrier can be signed, so only a carrier's line says whether it is.
    what += report.isSigned ? ", signed (the signature itself is not checked)" : ", not signed";
  }
  printf("%s: %s, archive at offset %llu\n", file.c_str(), what.c_str(),
         (unsigned long long)scan.firstMarker);
  printf("%-3s  %-12s  %10s  %10s  %10s\n", "row", "target", "offset", "stored", "decoded");
  for (const ScannedSegment& s : scan.segments) {
    char decoded[24] = "failed";
    // A segment that failed to decode shows "failed"; 24 bytes hold any 64-bit decimal number.
    if (s.decoded) snprintf(decoded, sizeof decoded, "%llu", (unsigned long long)s.decodedSize);
    printf("%3d  %-12s  %10llu  %10llu  %10s\n", s.row,
           s.row < SEGMENT_COUNT ? TargetFileTable[s.row] : "", (unsigned long long)s.offset,
           (unsigned long long)s.bodyLength, decoded);
  }
  printf("sum       %s\n", HexSum(scan.sum).c_str());
  // Prints one comparison of a known sum against the scanned one. Both the carried sum and
  // --expect-sum can be printed, each with its own verdict.
  auto expectation = [&](const char* label, uint32_t expected, const char* source) {
    printf("%-8s  %s  %s (%s)\n", label, HexSum(expected).c_str(),
           expected == scan.sum ? "matches" : "differs", source);
  };
  if (report.carriedSum) expectation("carried", *report.carriedSum, "the installer's own");
  if (report.expectSum) expectation("expected", *report.expectSum, "--expect-sum");
  // With neither sum to compare against, only the carrier gets the reason why.
  if (!report.carriedSum && !report.expectSum) {
    printf("expected  none: %s\n", report.kind == FileKind::Carrier
                                       ? "the installer holds no sum record; give --expect-sum"
                                       : "give --expect-sum");
  }
}

// One line on standard error, rewritten in place, only when that is a terminal.
class Progress {
 public:
  // Fixed once at construction: when standard error is not a terminal, Show returns at once, and
  // End then never has a line to end.
  Progress() : shown_(platform::IsTerminal(stderr)) {}
  void Show(const std::string& text) {
    if (!shown_) return;
    std::string line = "\rvexa-pack: " + text;
    size_t length = line.size();
    // Pads the new text to cover a longer earlier line. For example, a 30-character line followed
    // by a 26-character one gets 4 spaces. width_ then records 26, the text's own length, because
    // the padding only has to cover the line now shown.
    if (length < width_) line.append(width_ - length, ' ');  // over the longer last line
    width_ = length;
    fputs(line.c_str(), stderr);
    open_ = true;
  }
  // Ends the line so that what follows starts on a fresh one.
  void End() {
    // Writes a newline only if something was shown since the last End, so calling End twice is
    // harmless.
    if (open_) fputc('\n', stderr);
    open_ = false;
  }

 private:
  bool shown_;
  bool open_ = false;
  size_t width_ = 0;
};

// The eleven files going into DIR: written under temporary names, then renamed into place
// together. Until Commit has finished, destruction leaves DIR as it was.
class Extraction {
 public:
  explicit Extraction(std::string dir) : dir_(std::move(dir)) {}
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  // After a finished Commit, slots_ and created_ are empty, so this rollback does nothing.
  ~Extraction() { RollBack(); }

  void MakeFolder() {
    std::error_code error;
    fs::file_status status = fs::status(platform::PathOf(dir_), error);
    if (fs::exists(status)) {
      // A folder that already exists is left out of created_, so a rollback never removes it.
      if (!fs::is_directory(status)) throw FileError(dir_, "not a folder");
      return;
    }
    std::vector<std::string> missing;
    // Walks up from dir_, collecting each missing folder until an existing one is found. The break
    // stops at a root, whose parent is itself.
    for (fs::path p = platform::PathOf(dir_); !p.empty() && !fs::exists(p, error);
         p = p.parent_path()) {
      missing.push_back(platform::NameOf(p));
      if (p == p.parent_path()) break;
    }
    // Makes the folders outermost first. Each is recorded right after it is made, so RollBack can
    // remove those already made, innermost first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      platform::MakeFolder(*it);
      created_.push_back(*it);
    }
  }

  // The PendingFile writes under a temporary name. If Write throws, the unique_ptr destroys the
  // file, and its destructor deletes the temporary before any slot exists.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes, bool replacing) {
    auto file = std::make_unique<PendingFile>(platform::Join(dir_, name));
    file->Write(bytes);
    Slot& slot = slots_.emplace_back();
    slot.file = std::move(file);
    slot.replacing = replacing;
  }

  // Renames every file into place; on a failure, puts back what was there.
  void Commit() {
    // For a file being replaced, the old file is moved to an aside name first, and then the new
    // file is renamed in. movedAway and placed are set only after their steps succeed, so a throw
    // leaves slots_ saying exactly what RollBack must undo.
    for (Slot& slot : slots_) {
      const std::string& target = slot.file->target();
      if (slot.replacing) {
        // backup is set before the move. If the move fails, RollBack sees a backup without
        // movedAway and deletes the empty aside file.
        slot.backup = AsideName(target);
        try {
          platform::Replace(target, slot.backup);
        } catch (const FileError& e) {
          throw FileError(target, e.what());  // the file that could not be moved, not its aside
        }
        slot.movedAway = true;
      }
      slot.file->Commit();
      slot.placed = true;
    }
    // Asides are deleted only once every new file is in place; until then, they are what RollBack
    // puts back.
    for (Slot& slot : slots_) {
      if (!slot.backup.empty()) RemoveName(slot.backup);
    }
    // Each committed PendingFile has already dropped its temporary name, so destroying the slots
    // here deletes nothing.
    slots_.clear();
    created_.clear();
  }

 private:
  struct Slot {
    std::unique_ptr<PendingFile> file;  // removes its temporary file unless placed
    std::string backup;
    bool replacing = false, movedAway = false, placed = false;
  };

  // A free hidden name beside target for the file it replaces, until the others are in.
  static std::string AsideName(const std::string& target) {
    // Creating the file claims a free name. The stream is closed at once, and Replace later moves
    // the target over it.
    platform::NewFile aside = platform::CreateBeside(target, ".old");
    fclose(aside.stream);
    return aside.name;
  }

  void RollBack() {
    // Undoes in reverse order: the placed file is removed, then the old file is moved back from
    // its aside name.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      if (it->placed) RemoveName(it->file->target());
      if (it->movedAway) {
        try {
          platform::Replace(it->backup, it->file->target());
        } catch (const FileError&) {
          // Left under its hidden name: a file that cannot be put back is not thrown away.
        }
      } else if (!it->backup.empty()) {
        RemoveName(it->backup);
      }
    }
    slots_.clear();
    // fs::remove deletes only empty folders, so a created folder that now holds other files stays.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) RemoveName(*it);
    created_.clear();
  }

  std::string dir_;
  std::vector<std::string> created_;
  std::vector<Slot> slots_;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // A path that does not exist, or any other error, counts as a different file.
  return fs::equivalent(platform::PathOf(a), platform::PathOf(b), error);
}

}  // namespace

int List(const Options& options) {
  int status = EXIT_OK;
  std::unique_ptr<InputFile> input = OpenInput(options, &status);
  if (!input) return status;
  CarrierOptions read;
  read.expectSum = options.expectSum;
  CarrierReport report = ReadCarrier(input->bytes(), read);
  if (options.json) {
    fputs(CarrierJson(options.input, report).c_str(), stdout);
  } else {
    PrintListing(options.input, report);
  }
  // Standard output is flushed before the problems go to standard error, so the listing comes
  // first when both share a terminal.
  fflush(stdout);
  for (const Problem& p : report.problems) Report(options.input, Describe(p));
  return report.Status();
}

int Extract(const Options& options) {
  Progress progress;
  progress.Show("reading " + options.input);
  int status = EXIT_OK;
  std::unique_ptr<InputFile> input = OpenInput(options, &status);
  if (!input) {
    progress.End();
    return status;
  }
  CarrierOptions read;
  read.expectSum = options.expectSum;
  // keepOutputs keeps each decoded segment's bytes in segments[row].output for writing. onSegment
  // updates the progress line as each row is decoded.
  read.keepOutputs = true;
  read.onSegment = [&](int row) {
    progress.Show("decoding " + std::to_string(row + 1) + "/" + std::to_string(SEGMENT_COUNT) +
                  " " + (row < SEGMENT_COUNT ? TargetFileTable[row] : ""));
  };
  CarrierReport report = ReadCarrier(input->bytes(), read);
  status = report.Status();
  // A report with any problem stops here, before the destination is touched.
  if (status != 0) {
    progress.End();
    for (const Problem& p : report.problems) Report(options.input, Describe(p));
    return status;
  }

  const std::string& dir = options.directory;
  std::vector<bool> replacing(SEGMENT_COUNT, false);
  std::vector<std::string> existing;
  for (int row = 0; row < SEGMENT_COUNT; row++) {
    std::string target = platform::Join(dir, TargetFileTable[row]);
    std::error_code error;
    // symlink_status does not follow a link, so a link in a target's place counts as a file to
    // replace. SameFile does follow it, so a link to the input is still refused.
    fs::file_status info = fs::symlink_status(platform::PathOf(target), error);
    if (!fs::exists(info)) continue;
    replacing[row] = true;
    if (SameFile(options.input, target)) {
      progress.End();
      return Report(target, "refusing to overwrite the input", STATUS_IN_THE_WAY);
    }
    if (fs::is_directory(info)) {
      progress.End();
      return Report(target, "a folder is in the way; --force replaces only files",
                    STATUS_IN_THE_WAY);
    }
    existing.push_back(TargetFileTable[row]);
  }
  // Without --force, nothing is written; every file in the way is named, with a single file named
  // by its full path.
  if (!existing.empty() && !options.force) {
    progress.End();
    if (existing.size() == 1) {
      return Report(platform::Join(dir, existing[0]), "exists; --force replaces it",
                    STATUS_IN_THE_WAY);
    }
    std::string names;
    for (const std::string& name : existing) names += (names.empty() ? "" : ", ") + name;
    return Report(dir,
                  std::to_string(existing.size()) + " of the files exist (" + names +
                      "); --force replaces them",
                  STATUS_IN_THE_WAY);
  }

  try {
    platform::InterruptHold hold;
    Extraction extraction(dir);
    extraction.MakeFolder();
    uint64_t total = 0;
    for (int row = 0; row < SEGMENT_COUNT; row++) {
      progress.Show("writing " + std::to_string(row + 1) + "/" + std::to_string(SEGMENT_COUNT) +
                    " " + TargetFileTable[row]);
      const std::vector<uint8_t>& bytes = report.scan.segments[row].output;
      extraction.Write(TargetFileTable[row], bytes, replacing[row]);
      total += bytes.size();
    }
    // If Commit throws, extraction is destroyed while the exception leaves the try block. That
    // rolls back before the catch reports the named file.
    extraction.Commit();
    progress.Show("extracted " + std::to_string(SEGMENT_COUNT) + " files, " +
                  std::to_string(total) + " bytes, into " + dir);
    progress.End();
  } catch (const FileError& e) {
    progress.End();
    return Report(e.file, e.what());
  }
  return EXIT_OK;
}

}  // namespace vexa
