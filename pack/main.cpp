// vexa-pack: turns the eleven payload files into the installer's archive, and checks
// archives and finished installers the way the installer reads them.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive_format.h"
#include "pack/commands.h"
#include "pack/platform.h"

namespace {

using vexa::Options;

// The top-level text. It is the formatter of the whole program, so 'vexa-pack --help' prints it,
// and the help command prints it too. Usage() prints only its first line after a problem, so that
// line must stay the usage line.
const char kUsage[] =
    "Usage: vexa-pack COMMAND [ARGS]\n"
    "\n"
    "Builds and checks the payload archive of the Vexa installer.\n"
    "\n"
    "Commands:\n"
    "  encode IN OUT                          compress one file into a segment body\n"
    "  decode IN OUT                          expand a segment body into its file\n"
    "  pack DIR -o ARCHIVE [--header FILE] [--resource]\n"
    "                                         write the archive of the eleven files in DIR\n"
    "  verify FILE [--expect-sum N] [--expect-archive ARCHIVE] [--json]\n"
    "                                         read FILE as the installer does, list its\n"
    "                                         segments and check them\n"
    "  list FILE [--expect-sum N] [--json]    show what a finished installer or an archive\n"
    "                                         carries and whether its sum is the expected one\n"
    "  extract FILE -d DIR [--force] [--expect-sum N]\n"
    "                                         write the eleven files FILE carries into DIR\n"
    "  build DIR -o FILE [--stub STUB] [--licence TEXT] [--greedy]\n"
    "                                         write a finished installer of the eleven\n"
    "                                         files in DIR\n"
    "\n"
    "Run 'vexa-pack COMMAND --help' for the details of one command;\n"
    "'vexa-pack --version' prints the version.\n"
    "\n"
    "Exit status: 0 success; 1 a file could not be read or written, or a check failed;\n"
    "2 bad usage. list and extract tell failed checks apart:\n"
    "3 FILE is neither an installer nor an archive; 4 the archive is damaged (cut short,\n"
    "a segment that does not decode, no closing marker, bytes after the signature);\n"
    "5 the archive sum is not the expected one, or no expected sum is known;\n"
    "6 extract: a file in DIR is in the way; 7 build: STUB is not an installer stub.\n";

// Printed whole by 'encode --help'. After a usage problem only its first line is shown, so that
// line must remain the command's usage line. The same holds for every command text below.
const char kEncodeHelp[] =
    "Usage: vexa-pack encode [--greedy] IN OUT\n"
    "\n"
    "Compresses IN (1 byte to 4 GiB - 1) into OUT as one segment body: the 4-byte\n"
    "little-endian size, then the LZHUF bit stream, its last byte filled with zero bits.\n"
    "The body never contains the segment marker and never ends in a part of it.\n"
    "\n"
    "  --greedy   take the longest match at every position (faster, larger)\n";

// The text for 'decode --help'. Its first line is also the usage line Usage() shows when decode is
// given the wrong words.
const char kDecodeHelp[] =
    "Usage: vexa-pack decode IN OUT\n"
    "\n"
    "Expands the segment body IN into OUT with the installer's decoder. Fails when the\n"
    "size field is missing or zero, or the bit stream ends before the declared size.\n";

// The file names between the two parts come from the installer's own table.
const char kPackHelpHead[] =
    "Usage: vexa-pack pack [--greedy] DIR -o ARCHIVE [--header FILE] [--resource]\n"
    "\n"
    "Writes the payload archive of the eleven files in DIR, in this order:";
// Follows TargetNames() directly. TargetNames() ends in a newline, so this text starts on its own
// line with no blank line before it.
const char kPackHelpTail[] =
    "Each file must exist and hold 1 byte to 4 GiB - 1. The archive is read back as the\n"
    "installer reads it before it is written; nothing is written on any failure.\n"
    "\n"
    "  -o ARCHIVE      the archive to write\n"
    "  --header FILE   also write a C++ header defining EXPECTED_ARCHIVE_SUM, the\n"
    "                  archive's checksum, and ARCHIVE_SIZE\n"
    "  --resource      follow the archive with the marker once more and CR LF, the form\n"
    "                  the installer carries it in\n"
    "  --greedy        take the longest match at every position (faster, larger)\n";

// Lists the installer's target names, six to a line, each line indented two spaces. Rows 0 to 5
// share the first line and row 6 opens the next. The text starts with a newline so the head's "in
// this order:" ends there, and it ends with one so the tail begins on a fresh line.
std::string TargetNames() {
  std::string text;
  for (int row = 0; row < SEGMENT_COUNT; row++) {
    // Every sixth row, starting with row 0, opens a new indented line; any other row is set off
    // from the one before by a single space.
    text += row % 6 == 0 ? "\n  " : " ";
    text += TargetFileTable[row];
  }
  return text + "\n";
}

// Built once, when CommandLine adds the pack command, and handed to that command's FixedHelp.
std::string PackHelp() { return kPackHelpHead + TargetNames() + kPackHelpTail; }

// The text for 'verify --help'. It lists the JSON fields, so it must change together with whatever
// the verify command prints.
const char kVerifyHelp[] =
    "Usage: vexa-pack verify FILE [--expect-sum N] [--expect-archive ARCHIVE] [--json]\n"
    "\n"
    "Reads FILE, an archive or a finished installer, from its first byte exactly as the\n"
    "installer does, decodes every segment and prints row, target, offset, body length,\n"
    "declared and decoded size, then the archive checksum.\n"
    "Fails when fewer than eleven segments decode to their declared size, when marker\n"
    "bytes appear before the archive or inside a segment, when no marker closes the last\n"
    "segment, or when the checksum differs from N (decimal or 0x hexadecimal).\n"
    "\n"
    "  --expect-archive ARCHIVE   FILE must carry exactly the archive in ARCHIVE (as\n"
    "                             written by pack): the scan finds its first marker where\n"
    "                             that archive begins, and reads the same sum\n"
    "  --json                     print one JSON object instead of the table (fields:\n"
    "                             file, segments, sum, expectSum, sumMatches, ok, exit,\n"
    "                             problems)\n"
    "\n"
    "Exit status: 0 every check passed; 1 FILE could not be read or a check failed;\n"
    "2 bad usage.\n";

// The text for 'list --help'. Its exit statuses 3 to 5 are the ones list returns for the kinds of
// failed check.
const char kListHelp[] =
    "Usage: vexa-pack list FILE [--expect-sum N] [--json]\n"
    "\n"
    "Reads FILE, a finished installer (signed or not) or an archive written by pack, as\n"
    "the installer's scan does, without running it. Prints one line per segment (row,\n"
    "target file, offset, stored bytes with the size field, decoded bytes), then the\n"
    "archive sum and whether it matches the sum the installer carries. That sum is read\n"
    "from the installer's own record; an archive carries none, so give it with\n"
    "--expect-sum N (decimal or 0x hexadecimal). When both are known, both must match.\n"
    "A signature is found and its length checked, but not verified.\n"
    "Each problem is named on standard error as 'vexa-pack: FILE: problem'.\n"
    "\n"
    "  --expect-sum N   the sum the archive must have\n"
    "  --json           print one JSON object instead of the table (fields: file, kind,\n"
    "                   size, signed, archiveOffset, archiveEnd, segments, sum, carriedSum,\n"
    "                   expectSum, sumMatches, ok, exit, problems)\n"
    "\n"
    "Exit status:\n"
    "  0  all eleven segments decode and the sum matches\n"
    "  1  FILE could not be read\n"
    "  2  bad usage\n"
    "  3  FILE is neither an installer nor an archive\n"
    "  4  the archive is damaged: the file is cut short, a segment does not decode, the\n"
    "     closing marker is missing, marker bytes lie where the scan misreads them, or\n"
    "     bytes follow the signature\n"
    "  5  the sum differs from the expected one, or no expected sum is known\n";

// The text for 'extract --help'. Its exit statuses extend those of list with 1 and 6.
const char kExtractHelp[] =
    "Usage: vexa-pack extract FILE -d DIR [--force] [--expect-sum N]\n"
    "\n"
    "Writes the eleven files that FILE (an installer or an archive) carries into DIR\n"
    "under their target names, creating DIR if needed. All or nothing: every segment is\n"
    "decoded and the sum checked as list does, the files are written under temporary\n"
    "names in DIR and then renamed into place; on any failure DIR holds only what it\n"
    "held before. Shows a progress line on standard error when that is a terminal.\n"
    "\n"
    "  -d DIR           the folder to write into\n"
    "  --force          replace files of the same names in DIR (folders are never replaced)\n"
    "  --expect-sum N   the sum the archive must have; needed for an archive\n"
    "\n"
    "Exit status: as list, and\n"
    "  1  a file in DIR could not be written\n"
    "  6  a file of a target's name is in DIR (without --force), a folder has a target's\n"
    "     name, or a target is FILE itself; nothing was written\n";

// The file names after the head come from the installer's own table, as in pack's text.
const char kBuildHelpHead[] =
    "Usage: vexa-pack build DIR -o FILE [--stub STUB] [--licence TEXT] [--greedy]\n"
    "\n"
    "Builds a finished installer from the prebuilt stub and the eleven files in DIR, in\n"
    "this order:";
// Follows TargetNames() as kPackHelpTail does, so it too must start without a newline of its own.
const char kBuildHelpTail[] =
    "Packs DIR as pack does; writes the archive (RCDATA 4) and, with --licence, the\n"
    "licence text (RCDATA 3) into a copy of the stub, rebuilding its resource section;\n"
    "fills the installer's sum record; reads the result back exactly as the installer's\n"
    "scan does, then renames it into place. Nothing is written on any failure.\n"
    "\n"
    "  -o FILE          the installer to write\n"
    "  --stub STUB      the stub to build on; without it, the stub installed with the\n"
    "                   tool: vexa-stub.exe beside the program, or\n"
    "                   ../share/vexa-pack/vexa-stub.exe relative to it\n"
    "  --licence TEXT   the text file the installer carries as its licence (RCDATA 3);\n"
    "                   the page shows it up to its first \"***\", at most 2999 bytes,\n"
    "                   and it must not hold the segment marker\n"
    "  --greedy         take the longest match at every position (faster, larger)\n"
    "\n"
    "Exit status:\n"
    "  0  the installer was written\n"
    "  1  a file of DIR is missing or unreadable, TEXT is not a licence the page can\n"
    "     show whole, or FILE could not be written\n"
    "  2  bad usage\n"
    "  7  STUB is not an installer stub: not a 32-bit GUI Windows program, no sum\n"
    "     placeholder, signed, already holding an archive, or a resource section that\n"
    "     cannot be rebuilt\n";

// Built like PackHelp, when the constructor adds the build command.
std::string BuildHelp() { return kBuildHelpHead + TargetNames() + kBuildHelpTail; }

// Reads N for --expect-sum into *sum, returning false without touching *sum when the text is not a
// whole number from 0 to 4294967295. Base 0 lets strtoull take decimal or "0x" hexadecimal; it
// also reads a leading 0 as octal, so "010" gives 8.
bool ParseSum(const std::string& text, uint32_t* sum) {
  // strtoull accepts a minus sign and wraps "-1" to its largest value, so a leading '-' is refused
  // here. An empty text is refused too, because strtoull would leave end on the terminating NUL
  // and it would pass as 0.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  // errno is cleared so that an ERANGE left here can only come from this call.
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  // The check on *end refuses trailing characters, as in "12x". The bound refuses values that fit
  // in 64 bits but not in 32, such as 0x100000000.
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
  *sum = (uint32_t)value;
  return true;
}

// CLI11 shows our hand-written texts, not a help of its own making.
class FixedHelp : public CLI::FormatterBase {
 public:
  explicit FixedHelp(std::string text) : text_(std::move(text)) {}
  // Ignores the app, name and mode CLI11 passes, so a command's help is always its own fixed text.
  std::string make_help(const CLI::App* /*app*/, std::string /*name*/,
                        CLI::AppFormatMode /*mode*/) const override {
    return text_;
  }

 private:
  std::string text_;
};

// Turns argv into Options. A command line that asks for help or the version, or that
// is wrong, ends in a status to exit with instead.
class CommandLine {
 public:
  // Binds every option straight to a field of options_ or to positional_, so parsing fills Options
  // with no second pass. Only Parse() then checks what the words left over mean.
  CommandLine()
      : app_("Builds and checks the payload archive of the Vexa installer.", "vexa-pack") {
    // Subcommands take a copy of their parent's formatter when added; Command() replaces it with
    // each command's own text.
    app_.formatter(std::make_shared<FixedHelp>(kUsage));
    // Set before any subcommand is added, so each command made afterwards inherits the same help
    // flag from app_.
    app_.set_help_flag("-h,--help");
    // Asking for the version ends parsing with CLI::CallForVersion, whose message is this string;
    // Parse() prints it.
    app_.set_version_flag("--version", std::string("vexa-pack ") + VEXA_VERSION);
    // Unknown words stay in remaining() instead of raising a CLI11 error. Parse() then reports the
    // first of them as an unknown command or option.
    app_.allow_extras();  // named in our words below, not CLI11's
    // A word beginning with "/" is a file name on every system, never an option.
    app_.allow_windows_style_options(false);
    // One command per run: after it, a command's name is a file name like any other.
    app_.require_subcommand(0, 1);

    // Registered as a command so that 'vexa-pack help' parses; Parse() answers it with kUsage
    // before any check on its words.
    Command("help", kUsage);
    CLI::App* encode = Command("encode", kEncodeHelp);
    Greedy(encode);
    Command("decode", kDecodeHelp);
    CLI::App* pack = Command("pack", PackHelp());
    Greedy(pack);
    // pack and build both bind -o to options_.output. needs_ holds one message per option name, so
    // both must give the same wording; the later call wins.
    Value(pack, "-o", &options_.output, "-o needs a file name");
    Value(pack, "--header", &options_.header, "--header needs a file name");
    // --json below is bound for both verify and list to the same field in the same way. No clash
    // is possible, since a run selects one command at most.
    pack->add_flag("--resource", options_.resource);
    CLI::App* verify = Command("verify", kVerifyHelp);
    Sum(verify);
    Value(verify, "--expect-archive", &options_.expectArchive,
          "--expect-archive needs a file name");
    // Makes verify print one JSON object instead of its table.
    verify->add_flag("--json", options_.json);
    CLI::App* list = Command("list", kListHelp);
    Sum(list);
    list->add_flag("--json", options_.json);
    CLI::App* extract = Command("extract", kExtractHelp);
    // extract's output folder; Arrange() refuses extract when -d is absent.
    Value(extract, "-d", &options_.directory, "-d needs a folder name");
    extract->add_flag("--force", options_.force);
    Sum(extract);
    // Added after the other commands, with the same -o message pack registers in needs_.
    CLI::App* build = Command("build", BuildHelp());
    Value(build, "-o", &options_.output, "-o needs a file name");
    Value(build, "--stub", &options_.stub, "--stub needs a file name");
    Value(build, "--licence", &options_.licence, "--licence needs a file name");
    Greedy(build);
  }

  // The options of a command to run, or the status to exit with at once.
  std::optional<int> Parse(int argc, char** argv) {
    try {
      // Fills options_ and positional_ through the bindings made in the constructor. CLI11 signals
      // help, version and bad input by throwing.
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      // With no command selected, a leftover word means something like 'vexa-pack frob --help'.
      // That word is reported as an unknown command instead of printing the general help.
      if (Selected() == nullptr && !Extras(app_).empty()) return UnknownCommand();
      fputs(app_.help().c_str(), stdout);  // the selected command's text
      return vexa::EXIT_OK;
    } catch (const CLI::CallForVersion& e) {
      // Prints the string given to set_version_flag, for example "vexa-pack " followed by
      // VEXA_VERSION.
      printf("%s\n", e.what());
      return vexa::EXIT_OK;
    } catch (const CLI::ParseError& e) {
      // A bad or missing value is reported against the selected command's usage line when there is
      // one, otherwise against the program's.
      const CLI::App* command = Selected();
      return Usage(Needs(e), command != nullptr ? *command : app_);
    }
    const CLI::App* command = Selected();
    if (command == nullptr) {
      // No command and no leftovers means a bare 'vexa-pack'. A leftover word, as in 'vexa-pack
      // frob', is the unknown command.
      return Extras(app_).empty() ? Usage("no command given", app_) : UnknownCommand();
    }
    // Run() dispatches on this name. Options never sees the help command, which returns before
    // reaching Run().
    options_.command = command->get_name();
    if (options_.command == "help") {
      fputs(kUsage, stdout);
      return vexa::EXIT_OK;
    }
    // An unknown option after the command, or any before it (those belong to none).
    for (const CLI::App* app : {static_cast<const CLI::App*>(&app_), command}) {
      std::vector<std::string> extras = Extras(*app);
      // A stray option reports the usage line of the command it followed, or the program's when it
      // came before any command.
      if (!extras.empty()) return Usage("unknown option '" + extras[0] + "'", *app);
    }
    // Only Arrange() can still refuse the words; when it does not, Parse returns nullopt and main
    // runs the command.
    return Arrange(*command);
  }

  const Options& options() const { return options_; }

 private:
  // Every command gets its fixed help text and keeps unknown words for Parse() to name. All of
  // them share the one positional_ vector, which holds only the selected command's words because a
  // run parses at most one.
  CLI::App* Command(const char* name, std::string help) {
    CLI::App* command = app_.add_subcommand(name);
    command->formatter(std::make_shared<FixedHelp>(std::move(help)));
    command->allow_extras();
    // Every word that is not an option; each command counts its own.
    command->add_option("ARGS", positional_);
    return command;
  }

  // A repeated option takes its last value, as it always has.
  void Value(CLI::App* command, const std::string& name, std::string* value, const char* needs) {
    command->add_option(name, *value)->take_last();
    // Lets Needs() replace CLI11's message about this option with the sentence given here.
    needs_[name] = needs;
  }

  // Every --expect-sum given is checked; the last one counts.
  void Sum(CLI::App* command) {
    const char* name = "--expect-sum";
    // A CLI11 validator returns an empty string for a valid value and the error text otherwise.
    auto number = [](std::string& text) {
      uint32_t sum = 0;
      return ParseSum(text, &sum) ? std::string() : std::string("not a sum");
    };
    command
        ->add_option_function<std::string>(name,
                                           [this](const std::string& text) {
                                             uint32_t sum = 0;
                                             // The validator has already accepted this text, so
                                             // the result of ParseSum is not checked again.
                                             ParseSum(text, &sum);
                                             // Written only here, so expectSum keeps its Options
                                             // default unless --expect-sum appears.
                                             options_.expectSum = sum;
                                           })
        ->check(CLI::Validator(number, "N"))
        ->take_last();
    needs_[name] = "--expect-sum needs a number from 0 to 4294967295";
  }

  void Greedy(CLI::App* command) {
    // Without --greedy, options_.parse keeps whatever value Options starts it with.
    command->add_flag_callback("--greedy", [this] { options_.parse = vexa::Parse::Greedy; });
  }

  const CLI::App* Selected() const {
    // require_subcommand(0, 1) allows at most one selected command, so the first is the only one.
    std::vector<CLI::App*> selected = app_.get_subcommands();
    return selected.empty() ? nullptr : selected[0];
  }

  // What CLI11 left over, but for the "--" that ends the options.
  static std::vector<std::string> Extras(const CLI::App& app) {
    std::vector<std::string> extras;
    for (const std::string& arg : app.remaining()) {
      if (arg != "--") extras.push_back(arg);
    }
    return extras;
  }

  // CLI11 names the option first in the errors of a missing or bad value: say what the
  // option needs, as always. Anything else keeps CLI11's words.
  std::string Needs(const CLI::ParseError& e) const {
    // The part before the first ':' is taken as the option name, for example "--expect-sum". When
    // the message has no ':' the whole message is looked up, finds nothing, and is kept as CLI11
    // wrote it.
    std::string message = e.what();
    auto found = needs_.find(message.substr(0, message.find(':')));
    return found != needs_.end() ? found->second : message;
  }

  // Both callers check that Extras(app_) is not empty first; its first word is the one named.
  int UnknownCommand() const { return Usage("unknown command '" + Extras(app_)[0] + "'", app_); }

  // One line for the problem, then the command's usage line and where to read more.
  static int Usage(const std::string& problem, const CLI::App& command) {
    // FixedHelp returns the whole text, and only its first line, the usage line, is printed.
    std::string help = command.get_formatter()->make_help(&command, "", CLI::AppFormatMode::Normal);
    // The hint names the command, as in "vexa-pack pack --help", and is plain "vexa-pack --help"
    // for the program itself.
    std::string name = command.get_parent() != nullptr ? command.get_name() + " " : "";
    fprintf(stderr, "vexa-pack: %s\n%s\nRun 'vexa-pack %s--help' for more.\n", problem.c_str(),
            help.substr(0, help.find('\n')).c_str(), name.c_str());
    return vexa::EXIT_USAGE;
  }

  // The words of the command line in their places.
  std::optional<int> Arrange(const CLI::App& command) {
    // Places the positional words by command: encode and decode take IN and OUT; pack and build
    // take DIR and require -o; verify, list and extract take one FILE, and extract also needs -d.
    // For example, 'encode a' fails with "expected IN and OUT".
    const std::string& name = options_.command;
    if (name == "encode" || name == "decode") {
      if (positional_.size() != 2) return Usage("expected IN and OUT", command);
      options_.input = positional_[0];
      options_.output = positional_[1];
      return std::nullopt;
    }
    if (name == "pack" || name == "build") {
      if (positional_.size() != 1) return Usage("expected one folder DIR", command);
      if (options_.output.empty()) {
        return Usage(name == "pack" ? "-o ARCHIVE is required" : "-o FILE is required", command);
      }
      options_.input = positional_[0];
      return std::nullopt;
    }
    // Reached only by verify, list and extract, the commands that read a single FILE.
    if (positional_.size() != 1) return Usage("expected one FILE", command);
    if (name == "extract" && options_.directory.empty()) {
      return Usage("-d DIR is required", command);
    }
    options_.input = positional_[0];
    return std::nullopt;
  }

  CLI::App app_;
  Options options_;
  std::vector<std::string> positional_;
  std::map<std::string, std::string> needs_;  // option name: the problem its missing value is
};

// help returns inside Parse(), so any name not matched above can only be build.
int Run(const Options& options) {
  const std::string& command = options.command;
  if (command == "encode") return vexa::Encode(options);
  if (command == "decode") return vexa::Decode(options);
  if (command == "pack") return vexa::Pack(options);
  if (command == "verify") return vexa::Verify(options);
  if (command == "list") return vexa::List(options);
  if (command == "extract") return vexa::Extract(options);
  return vexa::Build(options);
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows this yields UTF-8 words in place of the narrow argv. It also sets standard output
  // and error to pass bytes unchanged before anything is printed.
  std::vector<std::string> words = vexa::platform::Arguments(argc, argv);
  std::vector<char*> arguments;
  arguments.reserve(words.size());
  // The pointers point into words, which outlives parsing, so each argument stays valid while
  // CLI11 reads it.
  for (std::string& word : words) arguments.push_back(word.data());
  Options options;
  try {
    // Built inside the try because CLI11 throws while the option table is being built, for example
    // on a name added twice.
    CommandLine commandLine;
    if (std::optional<int> status = commandLine.Parse((int)arguments.size(), arguments.data()))
      return *status;
    // Copied out so the command runs with the parser and its bindings already destroyed.
    options = commandLine.options();
  } catch (const std::exception& e) {
    // A fault in the table of options itself, never anything typed.
    fprintf(stderr, "vexa-pack: %s\n", e.what());
    return vexa::EXIT_FAILURE_;
  }
  return Run(options);
}
