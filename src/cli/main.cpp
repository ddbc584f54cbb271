// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch: the patcher without a window, for scripts, build pipelines and patch authors.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"

#if defined(_WIN32)
#include "fileio/File.h"
#endif

namespace {

// FirstWordProblem checks the first argument against this list, so it must name the same commands
// that are added as subcommands below.
constexpr const char* kCommands[] = {"apply",  "info", "fix-checksum", "convert",
                                     "create", "undo", "history"};

// What is wrong with the first word of a call, said as the user wrote it; the parser would only
// say that a command is required.
std::optional<std::string> FirstWordProblem(int argc, char** argv) {
  // No argument at all: only the program's name was given.
  if (argc < 2) {
    return "a command is required: apply, info, fix-checksum, convert, create, undo or history";
  }
  const std::string_view first = argv[1];
  // Help and version are left to the parser, which handles them itself.
  if (first == "--help" || first == "-h" || first == "--version") return std::nullopt;
  for (const char* command : kCommands) {
    if (first == command) return std::nullopt;
  }
  // For example, "zqv-patch --json info x" gives "unknown option '--json' (it comes after a
  // command)". A lone "-" is reported this way too.
  if (!first.empty() && first.front() == '-') {
    return "unknown option '" + std::string(first) + "' (it comes after a command)";
  }
  // Any other first word, such as "aply", is named back as an unknown command, followed by the
  // full list.
  return "unknown command '" + std::string(first) +
         "'; the commands are apply, info, fix-checksum, convert, create, undo and history";
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // On Windows, argc and argv are replaced by the arguments as UTF-8. pointers refers into the
  // strings in utf8, which both live until main returns. The trailing nullptr keeps the usual argv
  // layout, but argc does not count it.
  std::vector<std::string> utf8 = fileio::Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : utf8) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(utf8.size());
  argv = pointers.data();
#endif
  // The first word is checked before the parser sees it. Any problem ends the run with status 2
  // and a pointer to --help.
  if (const auto problem = FirstWordProblem(argc, argv)) {
    std::fprintf(stderr, "zqv-patch: %s\nRun 'zqv-patch --help' for more.\n", problem->c_str());
    return cli::kExitNothingRun;
  }

  CLI::App app{"Applies, makes, inspects and checks ZQV patches for Sega Mega Drive ROM images.",
               "zqv-patch"};
  // The version flag prints "zqv-patch " followed by ZQV_VERSION.
  app.set_version_flag("--version", std::string("zqv-patch ") + ZQV_VERSION);
  // Exactly one subcommand must be given: never none, never two.
  app.require_subcommand(1, 1);
  // Windows has no manual pages: there the read-me installed and zipped beside the program tells
  // the rest.
#if defined(_WIN32)
  constexpr const char* kMoreHelp = "See README.txt beside zqv-patch.exe for more.";
#else
  // kMoreHelp ends the program's footer, so help points to a manual page here and to the read-me
  // on Windows.
  constexpr const char* kMoreHelp = "See zqv-patch(1) for more.";
#endif
  app.footer(
      std::string("Exit status: 0 patching complete, 1 patching complete with errors, 2 nothing "
                  "was run.\n") +
      kMoreHelp);

  // The parser fills apply's fields directly. cli::Apply receives the whole struct once parsing
  // succeeds.
  cli::ApplyArguments apply;
  CLI::App* applyCommand =
      app.add_subcommand("apply", "Apply PATCH to ROM in place, as Go in the window does.");
  applyCommand->add_option("PATCH", apply.patch, "the .ZQV patch")->required();
  applyCommand->add_option("ROM", apply.rom, "the .bin, .md or .gen ROM, changed in place")
      ->required();
  // An address written as a separate argument that starts with "-" would be taken as an option,
  // which is why the help suggests --at=ADDRESS.
  applyCommand
      ->add_option("--at", apply.at,
                   "where the patch's data goes, as typed in the window: 0x1E240, 123456, or eof "
                   "for the ROM's end (use --at=ADDRESS for an address that starts with - or a "
                   "blank)")
      ->required();
  // Each --insert takes exactly one value, and TakeAll keeps every one in order. For example,
  // "--insert a.bin --insert b.bin" gives {"a.bin", "b.bin"}.
  applyCommand
      ->add_option("--insert", apply.inserts,
                   "a file for the patch's next insert-file instruction (repeat in order; when "
                   "none is left, the insert is skipped)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  applyCommand->add_flag("--accept-newer", apply.acceptNewer,
                         "read a patch of an unknown newer format version as version 1");
  applyCommand->add_flag("--dry-run", apply.dryRun,
                         "do the whole run in memory and write nothing; say what would change "
                         "(the ROM is only read, so a write-protected one can be previewed)");
  applyCommand->add_flag("--no-undo", apply.noUndo,
                         "keep no undo step (by default the old bytes are kept, so that "
                         "'zqv-patch undo ROM' can put the ROM back)");
  applyCommand->add_flag("--json", apply.json,
                         "write the whole result as one JSON object on stdout, the messages "
                         "inside it, and nothing else there");
  applyCommand->footer(
      "ROM may be named .bin, .md or .gen. Exit status: 0 patching complete, 1 patching complete "
      "with errors, 2 nothing was run (a file that cannot be used, an invalid address, a "
      "refusal).");

  // The json flag below is used only by info.
  std::vector<std::string> infoFiles;
  bool json = false;
  CLI::App* infoCommand = app.add_subcommand(
      "info", "Describe patches (header and instructions) and ROMs (header and checksum).");
  // FILE takes one or more names, in the order Info describes them.
  infoCommand->add_option("FILE", infoFiles, "a .ZQV patch or a .BIN ROM")->required();
  infoCommand->add_flag("--json", json, "write JSON instead of text");
  infoCommand->footer(
      "Exit status: 0 every file was described, 2 a file could not be (it is named on "
      "stderr).");

  std::string fixRom;
  CLI::App* fixCommand = app.add_subcommand(
      "fix-checksum", "Write the checksum computed over ROM into its header at 0x18E.");
  // fix-checksum has only the ROM and --no-undo. Its result is dispatched by the final return of
  // main.
  fixCommand->add_option("ROM", fixRom, "the .bin, .md or .gen ROM, changed in place")->required();
  bool fixNoUndo = false;
  fixCommand->add_flag("--no-undo", fixNoUndo, "keep no undo step");
  fixCommand->footer(
      "Exit status: 0 the checksum is right now, 1 it could not be written (the ROM is as it "
      "was) or it was written and the ROM could not be closed (said on stderr), 2 nothing was "
      "done.");

  std::string convertFrom;
  std::string convertTo;
  CLI::App* convertCommand = app.add_subcommand(
      "convert", "Write the plain image of an interleaved (.smd) image as a new file.");
  // convert takes two positional paths, and both are required.
  convertCommand->add_option("SMD", convertFrom, "the interleaved image")->required();
  convertCommand->add_option("BIN", convertTo, "the plain image to write; must not exist")
      ->required();
  convertCommand->footer("Exit status: 0 the plain image was written, 2 nothing was written.");

  cli::CreateArguments create;
  // comments is kept apart from create, so that create.comments is set only when the option
  // appears (see the check after parsing).
  std::string comments;
  CLI::App* createCommand = app.add_subcommand(
      "create", "Make a ZQV patch that turns ORIGINAL into MODIFIED, checked by applying it.");
  createCommand->add_option("ORIGINAL", create.original, "the ROM as it was")->required();
  createCommand->add_option("MODIFIED", create.modified, "the ROM as the patch is to make it")
      ->required();
  createCommand->add_option("-o,--output", create.patch, "the .ZQV patch to write")->required();
  createCommand->add_option("--name", create.name, "the patch's name (empty by default)");
  // Within create, --version takes the patch's version text. The program's own --version flag
  // belongs to the top-level app.
  createCommand->add_option("--version", create.version,
                            "the patch's own version text (empty by default)");
  createCommand->add_option("--author", create.author, "the patch's author (empty by default)");
  CLI::Option* commentsOption = createCommand->add_option(
      "--comments", comments,
      "the patch's comments (by default empty, or where to apply a patch that must go to a "
      "fixed address)");
  createCommand->add_flag("--allow-empty", create.allowEmpty,
                          "write a patch that changes nothing when the two are identical");
  createCommand->add_flag("--force", create.force, "replace an existing PATCH");
  createCommand->footer(
      "Texts are UTF-8 and stored in Windows-1252; a character it lacks, or one stored as 0xFF, "
      "is refused. The patch is run by the engine over ORIGINAL without writing and compared "
      "with MODIFIED before it is written, whole or not at all. Changes below 0xFF0000 become "
      "records; growth becomes data blocks for --at eof; changes at 0xFF0000 and above become "
      "data blocks for the address printed. A run cut short on an image is undone first. Exit "
      "status: 0 the patch was written, 1 the check failed (a bug: please report it), 2 nothing "
      "was written (MODIFIED shorter, identical files, a refused text, PATCH exists, PATCH is an "
      "image under any name even with --force, an image that is no plain file, is longer than "
      "4 GiB, is being patched or has an undo journal that cannot be rolled back, a file that "
      "cannot be read or written).");

  std::string undoRom;
  // undoSteps defaults to 1. The range check refuses 0 and anything over 1000 at parse time, which
  // gives status 2.
  std::size_t undoSteps = 1;
  bool undoDryRun = false;
  CLI::App* undoCommand = app.add_subcommand(
      "undo", "Put ROM back as it was before the last run of apply or fix-checksum on it.");
  undoCommand->add_option("ROM", undoRom, "the ROM, changed in place")->required();
  undoCommand->add_option("--steps", undoSteps, "undo the last N steps, newest first")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1000}));
  undoCommand->add_flag("--dry-run", undoDryRun, "say what would be undone and write nothing");
  bool undoForce = false;
  // undoForce is passed through to app::UndoSteps, which decides what --force allows.
  undoCommand->add_flag("--force", undoForce,
                        "undo the last step even though the ROM was changed after it by something "
                        "that kept no undo step (a run with --no-undo, the window, another "
                        "program), as long as the bytes that step wrote are still there");
  undoCommand->footer(
      "Exit status: 0 undone (or a run cut short on it rolled back, which is the undo), 1 a "
      "step could not be written back (the ROM is as it was before it) or something failed once "
      "it was (said on stderr), its newest step is damaged (nothing was written; the message "
      "names its two files, which you may remove to undo the steps before it), or the undo "
      "stopped after it had undone some steps (it says which, and why it stopped), 2 nothing was "
      "done (nothing to undo, the ROM changed since the step, the last run kept no step, the "
      "undo folder cannot be read or would not let a step be removed).");

  std::string historyRom;
  bool historyJson = false;
  // history takes one ROM and an optional --json.
  CLI::App* historyCommand =
      app.add_subcommand("history", "List the undo steps kept for ROM, newest first.");
  historyCommand->add_option("ROM", historyRom, "the ROM")->required();
  historyCommand->add_flag("--json", historyJson, "write JSON instead of text");
  historyCommand->footer(
      "A step marked 'changed since' was followed by a change that kept no undo step: undo asks "
      "for --force before it takes it back. Exit status: 0 listed, 2 the ROM cannot be found or "
      "the undo folder cannot be read.");

  try {
    // For --help and --version the parser throws too. app.exit prints the help or version and
    // returns 0 for those. Any other parse error is printed by app.exit and becomes status 2.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end well; anything else is a call that runs nothing.
    return app.exit(error) == 0 ? 0 : cli::kExitNothingRun;
  }

  // Because exactly one subcommand is required, at most one of these checks is true. fix-checksum
  // is the only one left for the last line.
  if (*applyCommand) return cli::Apply(apply, stdout, stderr);
  if (*infoCommand) return cli::Info(infoFiles, json, stdout, stderr);
  if (*convertCommand) return cli::Convert(convertFrom, convertTo, stdout, stderr);
  if (*createCommand) {
    // A --comments given as an empty string still counts, so it is set. Without the option,
    // create.comments keeps its initial value.
    if (commentsOption->count() > 0) create.comments = comments;
    return cli::Create(create, stdout, stderr);
  }
  if (*undoCommand) return cli::Undo(undoRom, undoSteps, undoDryRun, undoForce, stdout, stderr);
  if (*historyCommand) return cli::History(historyRom, historyJson, stdout, stderr);
  // Only fix-checksum can remain here.
  return cli::FixChecksum(fixRom, fixNoUndo, stdout, stderr);
}
