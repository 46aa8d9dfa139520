// build: a finished installer from the prebuilt stub and the eleven files of a folder.
#include <filesystem>

#include "pack/commands.h"
#include "pack/files.h"
#include "pack/stub.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// The stub installed with the tool: beside the program, or in the package's data folder.
std::optional<std::string> InstalledStub() {
  std::optional<std::string> self = platform::ProgramFile();
  if (!self) return std::nullopt;
  fs::path folder = platform::PathOf(*self).parent_path();
  std::error_code error;
  for (const fs::path& candidate :
       {folder / kStubName, folder.parent_path() / "share" / "vexa-pack" / kStubName}) {
    if (fs::is_regular_file(candidate, error)) return platform::NameOf(candidate);
  }
  return std::nullopt;
}

}  // namespace

int Build(const Options& options) {
  return Guarded(options.input, [&]() -> int {
    std::string stubPath = options.stub;
    if (stubPath.empty()) {
      std::optional<std::string> found = InstalledStub();
      if (!found) {
        return Report(kStubName,
                      "not found beside vexa-pack nor in ../share/vexa-pack; give --stub STUB");
      }
      stubPath = *found;
    }
    RefuseSameFile(stubPath, options.output);
    std::optional<InputFile> stubFile;
    try {
      stubFile.emplace(stubPath);
    } catch (const TooLargeError& e) {
      return Report(stubPath, std::string("not an installer stub: ") + e.what(), STATUS_NOT_STUB);
    }
    std::span<const uint8_t> stub = stubFile->bytes();
    try {
      CheckStub(stub);
    } catch (const StubError& e) {
      return Report(stubPath, e.what(), STATUS_NOT_STUB);
    }
    std::optional<InputFile> licenceFile;
    std::vector<uint8_t> licence;
    if (!options.licence.empty()) {
      RefuseSameFile(options.licence, options.output);
      licenceFile.emplace(options.licence);
      licence.assign(licenceFile->bytes().begin(), licenceFile->bytes().end());
      if (std::optional<std::string> problem = LicenceProblem(licence))
        return Report(options.licence, *problem);
    }

    std::optional<std::vector<std::vector<uint8_t>>> files =
        ReadPayload(options.input, {options.output});
    if (!files) return EXIT_FAILURE_;
    Archive archive = BuildArchive(*files, options.parse);
    std::vector<uint8_t> installer;
    try {
      installer =
          BuildInstaller(stub, archive, *files, options.licence.empty() ? nullptr : &licence);
    } catch (const StubError& e) {
      return Report(stubPath, e.what(), STATUS_NOT_STUB);
    }
    platform::InterruptHold hold;  // the file appears whole, or not at all
    PendingFile out(options.output);
    out.Write(installer);
    // An installer is a program: executable like the linker's output.
    platform::MakeExecutable(out.Stream());
    out.Commit();
    return EXIT_OK;
  });
}

}  // namespace vexa
