// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch create: a patch made from two images, and how to apply it.
#include <cstdint>

#include "app/CreatePatch.h"
#include "app/RomChecks.h"
#include "base/Hex.h"
#include "base/Text.h"
#include "base/Utf8.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"

namespace cli {
namespace {

// A path as the system's shell takes it back: as it is when it holds only safe characters, else
// quoted (in single quotes for a POSIX shell, in double quotes on Windows, where a name cannot
// hold one).
std::string ShellWord(const std::string& word) {
#if defined(_WIN32)
  // The Windows set also admits the backslash, so a path such as C:\roms\game.bin comes back bare.
  const char* safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-\\";
#else
  const char* safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-";
#endif
  // An empty word never comes back bare, so an empty path still prints as '' or "" and stays one
  // argument.
  if (!word.empty() && word.find_first_not_of(safe) == std::string::npos) return word;
#if defined(_WIN32)
  return "\"" + word + "\"";
#else
  std::string quoted = "'";
  // Each single quote closes the quote, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// "U+00FF" for one UTF-8 character; the bytes in hex for what is no UTF-8. A whole overlong
// form or surrogate is shown by the code point it spells, as what the user typed.
std::string CharacterCode(const std::string& utf8) {
  // The code point is used only when one decode takes up the whole string. For example, é (bytes
  // C3 A9) gives U+00E9. Two characters in one string, or a lone C3 byte, fall through to the byte
  // list.
  if (!utf8.empty()) {
    const base::Utf8Sequence sequence = base::DecodeUtf8(utf8, 0);
    const bool whole =
        sequence.form == base::Utf8Form::Valid || sequence.form == base::Utf8Form::NoCharacter;
    if (whole && sequence.length == utf8.size())
      return "U+" + base::HexDigits(sequence.codePoint, 4);
  }
  std::string bytes;
  for (const char c : utf8) {
    if (!bytes.empty()) bytes += ' ';
    bytes += base::Hex(static_cast<unsigned char>(c), 2);
  }
  return bytes;
}

}  // namespace

int Create(const CreateArguments& arguments, std::FILE* out, std::FILE* err) {
  // refuse writes one line to err and returns kExitNothingRun. Every early return uses it except
  // CheckFailed.
  auto refuse = [&](const std::string& line) {
    std::fprintf(err, "%s: %s; nothing was written\n", kProgram, line.c_str());
    return kExitNothingRun;
  };
  // The name and both images are checked before CreatePatch runs, so a refusal here touches no
  // file.
  if (!app::IsPatchName(arguments.patch)) {
    return refuse(arguments.patch + " is no .ZQV name");
  }
  // The first interleaved image found ends the run, and the message gives the exact convert
  // command to use.
  for (const std::string* image : {&arguments.original, &arguments.modified}) {
    if (app::KindOfRom(*image) == app::RomKind::Interleaved) {
      return refuse(*image + " is an interleaved (.smd) image; convert it first: zqv-patch " +
                    "convert " + *image + " GAME.bin");
    }
  }

  app::CreateOptions options;
  // The four texts go in this fixed order. Comments not given are passed as empty, and
  // commentsGiven keeps an empty --comments apart from none at all.
  options.texts = {arguments.name, arguments.version, arguments.author,
                   arguments.comments.value_or("")};
  options.commentsGiven = arguments.comments.has_value();
  options.allowEmpty = arguments.allowEmpty;
  options.force = arguments.force;
  CliPrompts prompts(out, err);
  const app::CreateResult result =
      app::CreatePatch(arguments.original, arguments.modified, arguments.patch, options, prompts);
  switch (result.outcome) {
    case app::CreateOutcome::Written:
      break;
    case app::CreateOutcome::NotPlainFile:
      return refuse(result.image + " is no plain file (a folder, a device or a FIFO)");
    case app::CreateOutcome::SameAsImage:
      return refuse(arguments.patch + " is the same file as " + result.image +
                    ", and a patch is never written over an image, not even with --force");
    case app::CreateOutcome::Busy:
      return refuse(result.image + " is being patched by another window or zqv-patch");
    case app::CreateOutcome::Blocked: {
      return refuse(base::WithSystemText(result.image + ": " + result.what, result.system));
    }
    case app::CreateOutcome::TooLong:
      // The length shown is the original's if that one passed kLongestImage, else the modified
      // image's.
      return refuse(result.image + " is longer than 4 GiB (" +
                    std::to_string(result.originalLength > app::kLongestImage
                                       ? result.originalLength
                                       : result.modifiedLength) +
                    " bytes), past what the 32-bit addresses of a ZQV patch reach");
    case app::CreateOutcome::Shorter:
      return refuse(arguments.modified + " is shorter than " + arguments.original + " (" +
                    std::to_string(result.modifiedLength) + " < " +
                    std::to_string(result.originalLength) +
                    " bytes), and no ZQV patch can cut a ROM");
    case app::CreateOutcome::Identical:
      return refuse(arguments.original + " and " + arguments.modified +
                    " are identical (--allow-empty writes a patch that changes nothing)");
    case app::CreateOutcome::TextRefused: {
      // The message names the character and its code, for example "Ā" (U+0100).
      const std::string character =
          "\"" + result.character + "\" (" + CharacterCode(result.character) + ")";
      const std::string text = std::string("the ") + app::kTextNames[result.text] + " text";
      // endsText marks a character that encodes to 0xFF, such as ÿ (U+00FF) in Windows-1252. Any
      // other refused character is one that encoding lacks.
      if (result.endsText) {
        return refuse(text + " holds " + character +
                      ", which a patch stores as 0xFF, the byte that ends a text");
      }
      return refuse(text + " holds " + character +
                    ", which Windows-1252, the encoding of patch texts, does not have");
    }
    case app::CreateOutcome::TargetExists:
      return refuse(arguments.patch + " exists already (--force replaces it)");
    case app::CreateOutcome::Failed:
    // Both outcomes build the same text. Failed is an ordinary refusal, while CheckFailed is
    // reported as an internal error with kExitErrors.
    case app::CreateOutcome::CheckFailed: {
      const std::string line = base::WithSystemText(result.what, result.system);
      if (result.outcome == app::CreateOutcome::Failed) return refuse(line);
      // Never the user's doing: the patch planned is not the one the engine runs.
      std::fprintf(err,
                   "%s: internal error: %s; nothing was written. Please report this with "
                   "both images.\n",
                   kProgram, line.c_str());
      return kExitErrors;
    }
  }

  // With no applyAt the patch applies at eof. The same text feeds both the Apply at line and the
  // printed command.
  const std::string at = result.applyAt ? base::HexOffset(*result.applyAt) : "eof";
  // Adds an s except when n is exactly 1: 1 record, 0 records, 3 data blocks.
  auto count = [](std::uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::fprintf(out, "Wrote %s: %s, %s in %s, %s.\n", arguments.patch.c_str(),
               count(result.patchSize, "byte").c_str(), count(result.records, "record").c_str(),
               count(result.recordBlocks, "record block").c_str(),
               count(result.dataBlocks, "data block").c_str());
  std::fprintf(out, "Bytes written when applied: %llu; ROM length: %llu -> %llu bytes\n",
               static_cast<unsigned long long>(result.bytesWritten),
               static_cast<unsigned long long>(result.originalLength),
               static_cast<unsigned long long>(result.modifiedLength));
  // There are three cases: a fixed address, eof with no data blocks so any address works, or eof
  // at the end of the original. Without --comments, the note adds that the address is stated in
  // the patch's comments.
  if (result.applyAt) {
    std::fprintf(out, "Apply at: %s (changes at 0xFF0000 and above are laid down from there%s)\n",
                 at.c_str(), arguments.comments ? "" : "; said in its comments");
  } else if (result.dataBlocks == 0) {
    std::fprintf(out, "Apply at: eof (any address: the patch has no data blocks)\n");
  } else {
    std::fprintf(out, "Apply at: eof (the end of the original)\n");
  }
  // Both paths pass through ShellWord so the line can be pasted back into a shell. at needs no
  // quoting, since it is a hex offset or eof.
  std::fprintf(out, "Apply it with: zqv-patch apply %s %s --at %s\n",
               ShellWord(arguments.patch).c_str(), ShellWord(arguments.original).c_str(),
               at.c_str());
  return kExitComplete;
}

}  // namespace cli
