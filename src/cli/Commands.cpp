// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Commands.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

#include "app/ConvertImage.h"
#include "app/CreatePatch.h"
#include "app/FixChecksum.h"
#include "app/Patcher.h"
#include "app/UndoSteps.h"
#include "cli/CliPrompts.h"
#include "core/File.h"
#include "core/Journal.h"
#include "core/RunFailure.h"
#include "core/Text.h"
#include "engine/PatchRun.h"
#include "engine/Recovery.h"
#include "engine/RomImage.h"
#include "patchfile/Format.h"
#include "patchfile/InfoJson.h"
#include "patchfile/PatchListing.h"
#include "patchfile/PatchOpener.h"
#include "patchfile/RomChecksum.h"
#include "patchfile/RomFormat.h"
#include "patchfile/RomInfo.h"

namespace cli {
namespace {

// Runs the command line's subcommands (apply, info, fix-checksum, convert, undo, history and
// create). Each one checks names, calls one app-layer or patchfile routine, and turns its outcome
// into lines on out and err, or into one JSON document, plus an exit status. kExitComplete means
// all went through, kExitErrors means work was done but something failed, and kExitNothingRun
// means the call stopped before its work. Commands that may prompt build a CliPrompts on the same
// two streams; apply loads it with the answer and the --insert files beforehand and, for JSON,
// switches it to collecting. The helpers above Apply give fix-checksum, undo and history one
// wording for failures, undo steps and step descriptions.
constexpr const char* kProgram = "zqv-patch";

// Why the ROM could not be opened or written, in one line: "zqv-patch: ROM: what (system)".
void PrintFailure(const std::string& rom, const engine::RomImage::Failure& failure,
                  std::FILE* err) {
  std::fprintf(err, "%s: %s: %s", kProgram, rom.c_str(), failure.what.c_str());
  // A failure with no system text ends at its reason, so no empty "()" is printed.
  if (!failure.system.empty()) std::fprintf(err, " (%s)", failure.system.c_str());
  std::fputc('\n', err);
}

std::string Hex4(std::uint16_t value) {
  // "0x" and four digits are six characters plus the terminator, within 8; a uint16_t never needs
  // a fifth digit, so 0x1A2B and 0x0007 both come out four wide.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// What became of a run's undo step, as the summary's last line says it.
void PrintStep(const core::StepKept& step, const std::string& rom, std::FILE* out) {
  // A step that was never asked for prints nothing, so a run without an undo request gets no undo
  // line at all.
  if (!step.asked) return;
  if (step.kept) {
    std::fprintf(out, "Undo step kept: 'zqv-patch undo %s' puts the ROM back.\n", rom.c_str());
  } else if (step.nothingChanged) {
    std::fprintf(out, "No undo step: nothing changed.\n");
  } else {
    std::fprintf(out, "Undo step not kept: %s.\n", step.why.c_str());
  }
}

std::string StepJson(const core::StepKept& step) {
  // A step not asked for is JSON null; otherwise "why" carries the reason only when the step was
  // not kept, and is null beside "kept": true.
  if (!step.asked) return "null";
  return std::string("{\"kept\": ") + (step.kept ? "true" : "false") +
         ", \"why\": " + (step.kept ? std::string("null") : patchfile::JsonString(step.why)) + "}";
}

// When a step was made, in the user's local time.
std::string LocalTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  // localtime returns null for a time it cannot convert, and the text then stays "?"; 32 bytes
  // hold the 19 characters of the YYYY-MM-DD HH:MM:SS form.
  const std::tm* local = std::localtime(&when);
  char text[32] = "?";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

// One step, as undo and history name it.
std::string DescribeStep(const core::StepRecord& step) {
  // Microseconds are divided down to whole seconds, dropping the fraction, before the local time
  // is formed.
  std::string text = LocalTime(step.madeAtMicroseconds / 1000000) + "  " + step.request.command;
  if (!step.request.patchFile.empty()) {
    text += " \"" + step.request.patchName + "\" (" + step.request.patchFile + ")";
  }
  if (!step.request.address.empty()) text += " at " + step.request.address;
  text += ": " + std::to_string(step.request.bytesChanged) + " bytes changed";
  // Only growth is told; a step that left the length alone or shortened the ROM says nothing of
  // its length.
  if (step.newLength > step.oldLength) {
    text += ", grown by " + std::to_string(step.newLength - step.oldLength) + " bytes";
  }
  return text;
}

bool IsEof(std::string_view at) {
  if (at.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // OR-ing 0x20 lowers an ASCII capital, so "EOF", "Eof" and "eof" all match, and only 'e', 'o',
    // 'f' or their capitals can pass each position.
    if ((at[i] | 0x20) != "eof"[i]) return false;
  }
  return true;
}

// At most this many changed ranges are listed in the text summary; the JSON result has them all.
constexpr std::size_t kRangesListed = 20;

// What the run did (or would do) to the ROM, and why each failed step failed.
void PrintSummary(const engine::RunSummary& summary, const core::PatchSession& session,
                  const CliPrompts& prompts, bool dryRun, std::FILE* out) {
  if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
  std::string ranges;
  // Starts at every changed byte and loses each listed range's bytes, so what is left belongs to
  // the unlisted ranges: 25 ranges of 4 bytes give 100, minus 80 for the first 20, and the tail
  // reads "... and 5 more ranges (20 bytes)".
  std::uint64_t moreBytes = summary.bytesChanged;
  for (std::size_t i = 0; i < summary.ranges.size() && i < kRangesListed; ++i) {
    const auto& [start, end] = summary.ranges[i];
    moreBytes -= end - start;
    if (!ranges.empty()) ranges += ", ";
    // Ranges are half-open pairs, so end - 1 is printed to name the last changed byte instead of
    // the one after it.
    ranges += core::HexOffset(start) + "-" + core::HexOffset(end - 1);
  }
  // rangeCount counts every range even when summary.ranges holds only the listed ones, which is
  // why the tail compares it and not the vector's size.
  if (summary.rangeCount > kRangesListed) {
    ranges += ", ... and " + std::to_string(summary.rangeCount - kRangesListed) + " more ranges (" +
              std::to_string(moreBytes) + " bytes)";
  }
  if (ranges.empty()) ranges = "none";
  const auto written = static_cast<unsigned long long>(summary.bytesWritten);
  const auto changed = static_cast<unsigned long long>(summary.bytesChanged);
  if (dryRun) {
    std::fprintf(out, "Ranges that would change: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes that would be written: %llu (%llu of them changed)\n", written,
                 changed);
  } else if (summary.written || summary.rangeCount == 0) {
    std::fprintf(out, "Ranges changed: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes written: %llu (%llu of them changed)\n", written, changed);
  } else {
    std::fprintf(out, "Ranges changed: none (the ROM was left as it was)\n");
    std::fprintf(out, "Bytes written: 0\n");
  }
  if (summary.romOpened) {
    // Only a dry run or a written run has a new length to show; any other run left the ROM at its
    // old length.
    const std::uint64_t newLength =
        dryRun || summary.written ? summary.newLength : summary.oldLength;
    std::fprintf(out, "ROM length: %llu -> %llu bytes\n",
                 static_cast<unsigned long long>(summary.oldLength),
                 static_cast<unsigned long long>(newLength));
  }
  // The undo line follows only a write: a dry run or an unwritten run has no step to report.
  if (summary.written) PrintStep(summary.step, session.RomPath, out);
  if (dryRun && summary.alreadyApplied) {
    // Only what the run could do says anything about the ROM: a skipped insert or a failed step
    // leaves part of the patch untried.
    if (!session.ErrorPending && prompts.SkippedInserts() == 0) {
      std::fprintf(out, "Already applied: the ROM holds every byte the patch would write.\n");
    } else {
      // The counts explain why a dry run that matched every byte it tried still cannot call the
      // patch applied; "insert" and "step" take an s for any count but 1.
      std::fprintf(out,
                   "Not known to be applied: the ROM holds every byte the run wrote, but %d "
                   "insert%s got no file and %llu step%s failed.\n",
                   prompts.SkippedInserts(), prompts.SkippedInserts() == 1 ? "" : "s",
                   static_cast<unsigned long long>(session.FailureCount),
                   session.FailureCount == 1 ? "" : "s");
    }
  }
  std::fflush(out);
  for (const core::RunFailure& failure : session.Failures) {
    std::fprintf(out, "Failed: %s\n", core::Describe(failure).c_str());
  }
  // Failures lists only some of the failed steps while FailureCount counts all; with 130 failed
  // and 100 listed the last line reads "Failed: 30 more steps".
  if (session.FailureCount > session.Failures.size()) {
    std::fprintf(out, "Failed: %llu more steps\n",
                 static_cast<unsigned long long>(session.FailureCount - session.Failures.size()));
  }
}

std::string JsonNumberOrNull(const std::optional<std::uint64_t>& n) {
  // A failure with no known patch or ROM offset gets JSON null instead of a number.
  return n ? std::to_string(*n) : "null";
}

// The whole result of apply as one JSON object.
std::string ApplyJson(int status, const std::string& error, const CliPrompts& prompts,
                      const engine::RunSummary* summary, const core::PatchSession* session,
                      bool dryRun) {
  using patchfile::JsonString;
  std::string json = "{\n";
  // Any status other than complete or complete with errors is reported as "nothing run", matching
  // what nothingRun returns.
  const char* outcome = status == kExitComplete ? "complete"
                        : status == kExitErrors ? "complete with errors"
                                                : "nothing run";
  json += "  \"outcome\": " + JsonString(outcome) + ",\n";
  json += "  \"exitStatus\": " + std::to_string(status) + ",\n";
  json += "  \"dryRun\": " + std::string(dryRun ? "true" : "false") + ",\n";
  json += "  \"error\": " + (error.empty() ? std::string("null") : JsonString(error)) + ",\n";
  std::string messages;
  std::string final = "null";
  // Collected entries split in two: the final message goes to "finalMessage" (the last one if
  // several were final) and all others stay in order in "messages", questions carrying their
  // answer.
  for (const CliPrompts::Said& said : prompts.Collected()) {
    const std::string entry =
        "{\"title\": " + JsonString(said.title) + ", \"text\": " + JsonString(said.text) +
        (said.question ? std::string(", \"answer\": ") + (said.answeredYes ? "\"Yes\"" : "\"No\"")
                       : std::string()) +
        "}";
    if (said.final) {
      final = entry;
    } else {
      // The first entry opens with a line break and each later one with a comma before it, so an
      // empty list prints as [] and a full one closes on its own line.
      messages += (messages.empty() ? "\n    " : ",\n    ") + entry;
    }
  }
  json += "  \"messages\": [" + messages + (messages.empty() ? "]" : "\n  ]") + ",\n";
  json += "  \"finalMessage\": " + final + ",\n";
  std::string unused;
  for (const std::string& file : prompts.UnusedInserts()) {
    unused += (unused.empty() ? "" : ", ") + JsonString(file);
  }
  json += "  \"insertsSkipped\": " + std::to_string(prompts.SkippedInserts()) + ",\n";
  json += "  \"insertsNotAskedFor\": [" + unused + "]";
  // A call that ran nothing passes no summary or session, and the object then ends after
  // "insertsNotAskedFor"; every later field starts with its comma, so neither form leaves a stray
  // one.
  if (summary && session) {
    json += ",\n  \"romOpened\": " + std::string(summary->romOpened ? "true" : "false");
    json += ",\n  \"written\": " + std::string(summary->written ? "true" : "false");
    json += ",\n  \"oldLength\": " + std::to_string(summary->oldLength);
    const std::uint64_t newLength =
        dryRun || summary->written ? summary->newLength : summary->oldLength;
    json += ",\n  \"newLength\": " + std::to_string(newLength);
    json += ",\n  \"bytesWritten\": " + std::to_string(summary->bytesWritten);
    json += ",\n  \"bytesChanged\": " + std::to_string(summary->bytesChanged);
    // As in the text summary, a step is reported only after a write.
    json += ",\n  \"undoStep\": " + StepJson(summary->written ? summary->step : core::StepKept{});
    // The same rule as the text summary: a dry run's match counts as applied only with no failed
    // step and no insert that went without a file.
    json += ",\n  \"alreadyApplied\": " + std::string(summary->alreadyApplied &&
                                                              !session->ErrorPending &&
                                                              prompts.SkippedInserts() == 0
                                                          ? "true"
                                                          : "false");
    std::string ranges;
    for (const auto& [start, end] : summary->ranges) {
      // Each half-open range becomes an offset and a length, so a range from 512 to 516 is written
      // as offset 512, length 4.
      ranges += (ranges.empty() ? "\n    " : ",\n    ") + std::string("{\"offset\": ") +
                std::to_string(start) + ", \"length\": " + std::to_string(end - start) + "}";
    }
    json += ",\n  \"ranges\": [" + ranges + (ranges.empty() ? "]" : "\n  ]");
    std::string failures;
    for (const core::RunFailure& f : session->Failures) {
      failures += (failures.empty() ? "\n    " : ",\n    ") + std::string("{\"step\": ") +
                  JsonString(f.step) + ", \"patchOffset\": " + JsonNumberOrNull(f.patchOffset) +
                  ", \"romOffset\": " + JsonNumberOrNull(f.romOffset) +
                  ", \"reason\": " + JsonString(f.what) + ", \"system\": " +
                  (f.systemError.empty() ? std::string("null") : JsonString(f.systemError)) +
                  ", \"text\": " + JsonString(core::Describe(f)) + "}";
    }
    json += ",\n  \"failures\": [" + failures + (failures.empty() ? "]" : "\n  ]");
    // The failed steps that Failures does not hold, as a count, so that FailureCount is never
    // lost.
    json += ",\n  \"failuresNotListed\": " +
            std::to_string(session->FailureCount - session->Failures.size());
  }
  return json + "\n}\n";
}

// Why the ROM cannot be used for this call, or nothing: it cannot be opened as the call needs it
// (missing, a folder, not writable), or it is no plain file.
std::optional<std::string> RomProblem(const std::string& rom, bool writing) {
  // A ROM that will be written is opened for update, so a read-only file is refused here, before
  // the patch runs; a dry run needs only reading.
  core::File file = writing ? core::File::OpenForUpdate(rom) : core::File::OpenForReading(rom);
  if (!file.IsOpen()) {
    std::string line = writing ? "cannot be opened for writing" : "cannot be opened";
    if (!file.ErrorText().empty()) line += " (" + file.ErrorText() + ")";
    return line;
  }
  const auto identity = file.Identity();
  // An identity that cannot be read counts the same as a folder or a device.
  if (!identity || !identity->regular) return std::string("is no plain file");
  return std::nullopt;
}

}  // namespace

int Apply(const ApplyArguments& arguments, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  if (arguments.json) prompts.Collect();
  // A call that runs nothing says why in one line, or inside the JSON result.
  auto nothingRun = [&](const std::string& line) {
    if (arguments.json) {
      std::fputs(
          ApplyJson(kExitNothingRun, line, prompts, nullptr, nullptr, arguments.dryRun).c_str(),
          out);
    } else if (!line.empty()) {
      std::fprintf(err, "%s: %s\n", kProgram, line.c_str());
    }
    return kExitNothingRun;
  };

  // The names and the ROM's layout first, so that nothing is opened for a call that cannot run.
  if (!core::HasExtension(arguments.patch, patchfile::kPatchExtension)) {
    // The patch name, then the ROM's interleaved check, then the ROM name: the first of these that
    // fails is the only reason given.
    return nothingRun(arguments.patch + " is no .ZQV patch");
  }
  if (patchfile::IsInterleavedImage(arguments.rom)) {
    return nothingRun(arguments.rom +
                      " is an interleaved (.smd) image, which a patch for a plain image would "
                      "scramble; convert it first: zqv-patch convert " +
                      arguments.rom + " GAME.bin");
  }
  if (!patchfile::IsPlainImageName(arguments.rom)) {
    return nothingRun(arguments.rom + " is no .bin, .md or .gen ROM");
  }

  // The one answer given to every question asked during the run, which with --accept-newer is Yes.
  prompts.AnswerYes(arguments.acceptNewer);
  // Queued in the order given: each insert-file dialog takes the next one, and any left over are
  // warned about after the summary.
  for (const std::string& insert : arguments.inserts) prompts.AddInsertFile(insert);
  app::Patcher patcher(prompts);
  patcher.TakePlainImageNames();
  if (!patcher.ChoosePatch(arguments.patch)) {
    // A patch that cannot be read at all is no invalid patch: the system says why.
    core::File patch = core::File::OpenForReading(arguments.patch);
    if (!patch.IsOpen()) {
      std::string line = arguments.patch + ": cannot be opened";
      if (!patch.ErrorText().empty()) line += " (" + patch.ErrorText() + ")";
      return nothingRun(line);
    }
    // The patch opens, so what is wrong lies in its contents, and ChoosePatch's own message has
    // said it.
    return nothingRun({});
  }
  patcher.ChooseRom(arguments.rom);
  // Asked for before --at is looked at, but reported only after TakeEof has run, so a ROM that
  // cannot be used is the reason the call ends with.
  const auto romProblem = RomProblem(arguments.rom, !arguments.dryRun);
  if (IsEof(arguments.at)) {
    const bool took = patcher.TakeEof();
    if (romProblem) return nothingRun(arguments.rom + ": " + *romProblem);
    // Its message has said why no address was taken (a ROM of 4 GiB or more has no end to take).
    if (!took) return nothingRun({});
  } else {
    // Any other --at text goes into the model as it is; an address that Go cannot use ends the
    // call through InvalidAddress below.
    patcher.Model().OffsetT = arguments.at;
  }
  if (romProblem) return nothingRun(arguments.rom + ": " + *romProblem);

  engine::RunOptions options;
  options.dryRun = arguments.dryRun;
  // The text lists only the first ranges; only the JSON result needs every one.
  if (!arguments.json) options.rangesListed = kRangesListed;
  // The command line keeps the old bytes as an undo step; a dry run writes nothing to undo.
  if (!arguments.dryRun && !arguments.noUndo) options.keepStep = core::StepRequest{};
  engine::RunSummary summary;
  const app::GoOutcome outcome = patcher.Go(options, &summary);
  // Neither outcome touched the ROM, and the prompts have already said why, so no further line is
  // printed.
  if (outcome == app::GoOutcome::InvalidAddress || outcome == app::GoOutcome::Refused) {
    return nothingRun({});
  }
  // Any outcome but Complete ran with errors.
  const int status = outcome == app::GoOutcome::Complete ? kExitComplete : kExitErrors;
  // The JSON result carries the unused --insert files in "insertsNotAskedFor", so no warning goes
  // to err on this path.
  if (arguments.json) {
    std::fputs(
        ApplyJson(status, {}, prompts, &summary, &patcher.Session(), arguments.dryRun).c_str(),
        out);
    return status;
  }
  PrintSummary(summary, patcher.Session(), prompts, arguments.dryRun, out);
  // Warned after the summary: a file given with --insert that no dialog took is not an error and
  // leaves the status as it is.
  for (const std::string& unused : prompts.UnusedInserts()) {
    std::fprintf(err,
                 "%s: warning: %s was given with --insert, but the patch asked for no more "
                 "files\n",
                 kProgram, unused.c_str());
  }
  return status;
}

namespace {

// Why `info` could not describe a file. The message on stderr is "zqv-patch: FILE" + joint +
// text, so that it reads as a sentence; the JSON entry's "error" is the text alone.
struct InfoError {
  // Joins the file name to the text: " is " makes "DIR is no plain file ...", " " makes "FILE
  // cannot be opened", and ": " puts a recovery reason after the name.
  const char* joint;
  std::string text;
};

// The start of a file's JSON entry: its name as it is, which JSON can hold only when it is
// UTF-8; any other name is also given as its bytes in hex, so that a script gets it back.
std::string InfoEntryStart(const std::string& file, const char* type) {
  std::string entry = "{\"file\": " + patchfile::JsonString(file);
  // A name holding, say, the bytes 0x61 0xE9 is no UTF-8, so "fileBytes" gets "61e9" beside the
  // JSON string.
  if (!patchfile::IsValidUtf8(file)) {
    entry += ", \"fileBytes\": \"";
    for (const char c : file) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      entry += hex;
    }
    entry += '"';
  }
  entry += ", \"type\": ";
  // The object is left open for the caller's next field; a file of no known kind has type null.
  entry += type ? "\"" + std::string(type) + "\"" : std::string("null");
  return entry;
}

const char* InfoFileType(const std::string& file) {
  // Decided by the name alone, before anything is opened; the strings returned are literals, so
  // the pointer stays good after the call.
  if (core::HasExtension(file, patchfile::kPatchExtension)) return "patch";
  if (patchfile::IsPlainImageName(file) || patchfile::IsInterleavedImage(file)) return "rom";
  return nullptr;
}

// Describes one patch as its listing is read, straight to out: a patch of millions of records
// is never held in memory. Nothing is written when it has no readable header. startEntry
// writes what goes before the description.
std::optional<InfoError> InfoPatch(const std::string& file, bool json, std::FILE* out,
                                   const std::function<void()>& startEntry) {
  bool started = false;
  // The header is read whole before the first piece comes: a file that is no patch is refused
  // before anything of its entry is written.
  auto write = [&](std::string_view piece) {
    // startEntry runs with the first piece, so a file whose header fails writes nothing, and Info
    // then writes its error entry as a whole.
    if (!started) startEntry();
    started = true;
    std::fwrite(piece.data(), 1, piece.size(), out);
  };
  auto sink = json ? patchfile::JsonListing(write, false) : patchfile::TextListing(write);
  patchfile::ListFailure failure{};
  // True means the whole listing has gone to out.
  if (patchfile::ListPatch(file, *sink, &failure)) return std::nullopt;
  switch (failure) {
    case patchfile::ListFailure::CannotOpen:
      return InfoError{" ", "cannot be opened"};
    case patchfile::ListFailure::NotZqv:
      return InfoError{" is ", "not a valid ZQV file: it does not start with \"ZQV\""};
    case patchfile::ListFailure::BadHeader:
      // The header that is cut short or out of range shares its message with anything after the
      // switch.
      break;
  }
  return InfoError{" is ",
                   "not a valid ZQV file: its header is cut short or holds a value out of range"};
}

// Describes one ROM, as text or as a JSON object without a line break behind it.
std::optional<InfoError> InfoRom(const std::string& file, bool json, CliPrompts& prompts,
                                 std::string& body) {
  // Looked at, never opened: a FIFO would read as an empty ROM, or wait for a writer for ever,
  // and a device never ends. A missing file is left to the opening below, which says so.
  const auto identity = core::IdentityByPath(file);
  // A missing file has no identity and passes on to the opening below.
  if (identity && !identity->regular) {
    return InfoError{" is ", "no plain file (a folder, a device or a FIFO)"};
  }
  // A run cut short on it is undone first: its header and checksum are then the ROM's own.
  // One that cannot be undone leaves a mix of two versions, which is not described.
  const core::RecoveryReport recovery = engine::RecoverChosenRom(file, prompts);
  // A failed recovery ends the entry with ": " and the reason, and its system text in parentheses
  // when there is one.
  if (recovery.outcome == core::Recovery::Failed) {
    std::string why = recovery.why;
    if (!recovery.system.empty()) why += " (" + recovery.system + ")";
    return InfoError{": ", why};
  }
  // An interleaved image's header and checksum mean nothing in its own layout: it is named for
  // what it is, with the way to its plain image.
  core::File image = core::File::OpenForReading(file);
  if (image.IsOpen() && patchfile::IsInterleavedImage(image)) {
    const auto length = image.Length().value_or(0);
    // Whole blocks behind the header: with a 512-byte header and 16384-byte blocks, a file of
    // 33280 bytes gives 2.
    const auto blocks =
        (length - patchfile::kInterleavedHeaderSize) / patchfile::kInterleavedBlockSize;
    body = json ? "{\"format\": \"interleaved\", \"length\": " + std::to_string(length) +
                      ", \"blocks\": " + std::to_string(blocks) + "}"
                : "format: interleaved copier image (.smd), " + std::to_string(blocks) +
                      " blocks of 16 KiB behind a 512-byte header; zqv-patch convert writes its "
                      "plain image\nlength: " +
                      std::to_string(length) + " bytes\n";
    return std::nullopt;
  }
  // A file longer than any cartridge is described without its checksum: summing gigabytes
  // would keep a script waiting for minutes.
  auto summary = patchfile::SummariseRom(file, patchfile::kLongestSummedRom);
  // An empty summary means the file could not be opened.
  if (!summary) return InfoError{" ", "cannot be opened"};
  body = json ? patchfile::RomSummaryJson(*summary) : patchfile::RomSummaryText(*summary);
  while (json && !body.empty() && body.back() == '\n') body.pop_back();
  return std::nullopt;
}

}  // namespace

int Info(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  // Goes to kExitNothingRun when any file fails, but every later file is still described.
  int status = kExitComplete;
  std::size_t entries = 0;
  if (json) std::fputs("[", out);
  // Each entry goes out as soon as it is known; a file that cannot be described still gets one
  // in JSON, so that every file given has its entry, in order.
  auto startEntry = [&](const std::string& file, const char* type) {
    if (json) {
      // Writes the open entry and then the type as a key, as in , "rom": so that the description
      // follows as that key's value.
      std::fprintf(out, "%s\n%s, \"%s\": ", entries == 0 ? "" : ",",
                   InfoEntryStart(file, type).c_str(), type);
    } else {
      // In text, a blank line goes between files and each starts with a heading such as "patch:
      // FILE".
      std::fprintf(out, "%s%s: %s\n", entries == 0 ? "" : "\n", type, file.c_str());
    }
    ++entries;
  };
  for (const std::string& file : files) {
    const char* type = InfoFileType(file);
    std::optional<InfoError> error;
    if (!type) {
      // Named as no patch and no ROM without being opened; in JSON its error entry has type null.
      error = InfoError{" is ", "neither a .ZQV patch nor a .bin, .md or .gen ROM"};
    } else if (std::string_view(type) == "patch") {
      error = InfoPatch(file, json, out, [&] { startEntry(file, type); });
      // Only a patch that was listed whole is closed here; a failed one gets a complete error
      // entry below.
      if (!error && json) std::fputs("}", out);
    } else {
      std::string body;
      error = InfoRom(file, json, prompts, body);
      if (!error) {
        startEntry(file, type);
        std::fputs(body.c_str(), out);
        if (json) std::fputs("}", out);
      }
    }
    if (error) {
      // err gets a line for every failure, whether or not the result is JSON.
      std::fprintf(err, "%s: %s%s%s\n", kProgram, file.c_str(), error->joint, error->text.c_str());
      status = kExitNothingRun;
      if (json) {
        std::fprintf(out, "%s\n%s, \"error\": %s}", entries == 0 ? "" : ",",
                     InfoEntryStart(file, type).c_str(),
                     patchfile::JsonString(error->text).c_str());
        ++entries;
      }
    }
    // A script reading the output as it comes sees each file's entry whole before the next.
    std::fflush(out);
  }
  // An empty file list gives "[]"; otherwise the last entry's line is ended before the bracket.
  if (json) std::fputs(entries == 0 ? "]\n" : "\n]\n", out);
  return status;
}

int FixChecksum(const std::string& rom, bool noUndo, std::FILE* out, std::FILE* err) {
  // Both name checks come before any prompt or opening, so such a name gives one line and nothing
  // else.
  if (patchfile::IsInterleavedImage(rom)) {
    std::fprintf(err, "%s: %s is an interleaved (.smd) image; convert it first\n", kProgram,
                 rom.c_str());
    return kExitNothingRun;
  }
  if (!patchfile::IsPlainImageName(rom)) {
    std::fprintf(err, "%s: %s is no .bin, .md or .gen ROM\n", kProgram, rom.c_str());
    return kExitNothingRun;
  }
  CliPrompts prompts(out, err);
  core::StepRequest step;
  step.command = "fix-checksum";
  // The header checksum is two bytes, so that is the change the step records.
  step.bytesChanged = 2;
  // A null step pointer means no undo step is kept, which is what --no-undo asks for.
  const app::ChecksumResult fix = app::FixRomChecksum(rom, prompts, noUndo ? nullptr : &step);
  switch (fix.outcome) {
    case app::ChecksumOutcome::Written:
      std::fprintf(out, "Checksum: %s (was %s)\n", Hex4(fix.checksum).c_str(),
                   Hex4(fix.was).c_str());
      PrintStep(fix.step, rom, out);
      return kExitComplete;
    case app::ChecksumOutcome::AlreadyRight:
      std::fprintf(out, "Checksum: %s (already right)\n", Hex4(fix.checksum).c_str());
      return kExitComplete;
    // Nothing is printed on this path.
    case app::ChecksumOutcome::Busy:
      return kExitNothingRun;
    case app::ChecksumOutcome::TooLong:
      std::fprintf(err, "%s: %s is longer than any cartridge (64 MiB); no checksum is written\n",
                   kProgram, rom.c_str());
      return kExitNothingRun;
    case app::ChecksumOutcome::TooShort:
      std::fprintf(err, "%s: %s is too short to hold a checksum at %s\n", kProgram, rom.c_str(),
                   core::HexOffset(patchfile::kRomChecksumOffset).c_str());
      return kExitNothingRun;
    case app::ChecksumOutcome::CannotOpen:
    case app::ChecksumOutcome::Blocked:
      PrintFailure(rom, {fix.what, fix.system}, err);
      return kExitNothingRun;
    case app::ChecksumOutcome::WriteFailed:
      PrintFailure(rom, {fix.what, fix.system}, err);
      return kExitErrors;
  }
  // Reached only by an outcome value that no case names.
  return kExitErrors;
}

int Convert(const std::string& from, const std::string& to, std::FILE* out, std::FILE* err) {
  const app::ConvertResult result = app::ConvertInterleavedImage(from, to);
  // Failed, and any outcome no case names, reaches the lines after the switch.
  switch (result.outcome) {
    case app::ConvertOutcome::Written:
      std::fprintf(out, "Wrote %s: the plain image, %llu bytes.\n", to.c_str(),
                   static_cast<unsigned long long>(result.length));
      return kExitComplete;
    case app::ConvertOutcome::NotInterleaved:
      std::fprintf(err, "%s: %s is no interleaved (.smd) image; nothing was written\n", kProgram,
                   from.c_str());
      return kExitNothingRun;
    case app::ConvertOutcome::TargetExists:
      std::fprintf(err, "%s: %s exists already; nothing was written\n", kProgram, to.c_str());
      return kExitNothingRun;
    case app::ConvertOutcome::Failed:
      break;
  }
  // The reason, with its system text in parentheses when there is one, then the note that no file
  // was written.
  std::fprintf(err, "%s: %s: %s", kProgram, from.c_str(), result.what.c_str());
  if (!result.system.empty()) std::fprintf(err, " (%s)", result.system.c_str());
  std::fprintf(err, "; nothing was written\n");
  return kExitNothingRun;
}

int Undo(const std::string& rom, std::size_t steps, bool dryRun, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  const app::UndoResult result = app::UndoSteps(rom, steps, dryRun, prompts);
  // The steps undone are listed first, even when the outcome below is a failure, so the user sees
  // what was done before it stopped.
  for (const core::StepRecord& step : result.undone) {
    std::fprintf(out, "%s %s\n", dryRun ? "Would undo:" : "Undone:", DescribeStep(step).c_str());
  }
  switch (result.outcome) {
    case app::UndoOutcome::Undone:
      // Fewer steps than asked for: asked for 5 with 2 kept, it reads "Only 2 steps were kept; the
      // ROM is as it was before them."
      if (result.undone.size() < steps) {
        std::fprintf(out, "Only %zu step%s %s kept; the ROM is as it was before %s.\n",
                     result.undone.size(), result.undone.size() == 1 ? "" : "s",
                     result.undone.size() == 1 ? "was" : "were",
                     result.undone.size() == 1 ? "it" : "them");
      }
      if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
      return kExitComplete;
    case app::UndoOutcome::NothingToUndo:
      std::fprintf(err, "%s: %s: there is nothing to undo (no undo step is kept for it)\n",
                   kProgram, rom.c_str());
      return kExitNothingRun;
    case app::UndoOutcome::Refused:
      std::fprintf(err,
                   "%s: %s: the last step cannot be undone, since the ROM changed after it: %s; "
                   "nothing was written\n",
                   kProgram, rom.c_str(), result.what.c_str());
      // Steps undone before the refusal make it a partial run (kExitErrors); none undone means
      // nothing ran.
      return result.undone.empty() ? kExitNothingRun : kExitErrors;
    case app::UndoOutcome::Busy:
      return kExitNothingRun;
    case app::UndoOutcome::CannotOpen:
    case app::UndoOutcome::Blocked:
      PrintFailure(rom, {result.what, result.system}, err);
      return kExitNothingRun;
    case app::UndoOutcome::Failed:
      PrintFailure(rom, {result.what, result.system}, err);
      return kExitErrors;
    case app::UndoOutcome::Damaged:
      std::fprintf(err,
                   "%s: %s: its newest undo step is damaged: %s; nothing was written. Its files "
                   "are %s and %s: remove both to undo the steps before it\n",
                   kProgram, rom.c_str(), result.what.c_str(), result.stoppedAt.recordPath.c_str(),
                   result.stoppedAt.journalPath.c_str());
      // Always kExitErrors, even when no step was undone before the damaged one.
      return kExitErrors;
    case app::UndoOutcome::NotKept:
      std::fprintf(err,
                   "%s: %s: the last run on it kept no undo step (%s), so the steps before it "
                   "cannot be undone; nothing was written. Remove %s to undo them all the same\n",
                   kProgram, rom.c_str(), result.what.c_str(), result.stoppedAt.recordPath.c_str());
      // Like Refused: steps undone before this point turn it into kExitErrors.
      return result.undone.empty() ? kExitNothingRun : kExitErrors;
    case app::UndoOutcome::FolderLocked:
      std::fprintf(err,
                   "%s: %s: the undo folder %s does not let a step be removed once it is undone",
                   kProgram, rom.c_str(), result.folder.c_str());
      // The system text goes in parentheses when there is one, before the closing note.
      if (!result.system.empty()) std::fprintf(err, " (%s)", result.system.c_str());
      std::fprintf(err, "; nothing was written\n");
      return kExitNothingRun;
  }
  return kExitErrors;
}

// How a step's files tell it from a step of a file that had the ROM's identity before it.
const char* MatchedBy(bool birthKnown) {
  // Sets the last line of the history text.
  return birthKnown ? "Steps are this file's by its device, inode and birth time."
                    : "The file system gives no birth time: a file that takes the place of one "
                      "with steps is told from it only by undo's check of the ROM's bytes.";
}

int History(const std::string& rom, bool json, std::FILE* out, std::FILE* err) {
  const app::HistoryResult history = app::StepHistory(rom);
  // A ROM that cannot be found gives its reason in parentheses and ends the call with nothing run.
  if (!history.found) {
    std::fprintf(err, "%s: %s: cannot be found (%s)\n", kProgram, rom.c_str(),
                 history.what.c_str());
    return kExitNothingRun;
  }
  if (json) {
    using patchfile::JsonString;
    std::string steps;
    for (const core::StepRecord& step : history.steps) {
      // A damaged step has no readable request, so its entry holds only the reason and the two
      // file paths.
      if (!step.damaged.empty()) {
        steps += (steps.empty() ? "\n    " : ",\n    ") + std::string("{\"damaged\": ") +
                 JsonString(step.damaged) + ", \"record\": " + JsonString(step.recordPath) +
                 ", \"journal\": " + JsonString(step.journalPath) + "}";
        continue;
      }
      // "madeAt" is the local time as text and "madeAtSeconds" the same moment as a number; "kept"
      // is true only when notKept is empty.
      steps += (steps.empty() ? "\n    " : ",\n    ") + std::string("{\"madeAt\": ") +
               JsonString(LocalTime(step.madeAtMicroseconds / 1000000)) +
               ", \"madeAtSeconds\": " + std::to_string(step.madeAtMicroseconds / 1000000) +
               ", \"command\": " + JsonString(step.request.command) +
               ", \"patchName\": " + JsonString(step.request.patchName) +
               ", \"patchFile\": " + JsonString(step.request.patchFile) +
               ", \"address\": " + JsonString(step.request.address) +
               ", \"bytesChanged\": " + std::to_string(step.request.bytesChanged) +
               ", \"oldLength\": " + std::to_string(step.oldLength) +
               ", \"newLength\": " + std::to_string(step.newLength) +
               ", \"space\": " + std::to_string(step.size) +
               ", \"kept\": " + (step.notKept.empty() ? "true" : "false") + ", \"notKept\": " +
               (step.notKept.empty() ? std::string("null") : JsonString(step.notKept)) +
               ", \"damaged\": null}";
    }
    // "birthTime" tells whether steps are matched by birth time, the same fact MatchedBy words for
    // the text output.
    std::fprintf(out,
                 "{\n  \"rom\": %s,\n  \"space\": %llu,\n  \"birthTime\": %s,\n  \"steps\": "
                 "[%s%s]\n}\n",
                 JsonString(rom).c_str(), static_cast<unsigned long long>(history.space),
                 history.birthKnown ? "true" : "false", steps.c_str(), steps.empty() ? "" : "\n  ");
    return kExitComplete;
  }
  // An empty history is no error: it says so and completes.
  if (history.steps.empty()) {
    std::fprintf(out, "No undo steps are kept for %s.\n", rom.c_str());
    return kExitComplete;
  }
  std::fprintf(out, "Undo steps of %s, newest first:\n", rom.c_str());
  for (const core::StepRecord& step : history.steps) {
    if (!step.damaged.empty()) {
      std::fprintf(out, "  damaged: %s; its files are %s and %s\n", step.damaged.c_str(),
                   step.recordPath.c_str(), step.journalPath.c_str());
      continue;
    }
    std::fprintf(out, "  %s", DescribeStep(step).c_str());
    if (step.notKept.empty()) {
      // A kept step shows the bytes it takes; "Space taken" below gives the total for all steps.
      std::fprintf(out, "; %llu bytes kept\n", static_cast<unsigned long long>(step.size));
    } else {
      std::fprintf(out, "; not kept: %s\n", step.notKept.c_str());
    }
  }
  std::fprintf(out, "Space taken: %llu bytes\n", static_cast<unsigned long long>(history.space));
  std::fprintf(out, "%s\n", MatchedBy(history.birthKnown));
  return kExitComplete;
}

}  // namespace cli

namespace cli {
namespace {

// A path as the system's shell takes it back: as it is when it holds only safe characters, else
// quoted (in single quotes for a POSIX shell, in double quotes on Windows, where a name cannot
// hold one).
std::string ShellWord(const std::string& word) {
#if defined(_WIN32)
  // Windows also lets the backslash through unquoted, since it is that system's path separator.
  const char* safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-\\";
#else
  const char* safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:@%+=,-";
#endif
  // An empty word is quoted too, since left bare it would vanish from the command.
  if (!word.empty() && word.find_first_not_of(safe) == std::string::npos) return word;
#if defined(_WIN32)
  return "\"" + word + "\"";
#else
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // is added, and it is reopened: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// "U+00FF" for one UTF-8 character; the bytes in hex for what is no UTF-8.
std::string CharacterCode(const std::string& utf8) {
  char text[32];
  const auto lead = static_cast<unsigned char>(utf8.empty() ? 0 : utf8[0]);
  // The sequence length comes from the lead byte: below 0x80 one byte, 0xF0 and up four, 0xE0 and
  // up three, otherwise two.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Accepted only as one whole sequence whose lead is no continuation byte and not 0xC0 or 0xC1; a
  // lone 0xFF wants 4 bytes, has 1, and comes out as "0xFF".
  if (utf8.size() == length && (length == 1 || lead >= 0xC2)) {
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that is (0x03 << 6) | 0x29 = 0xE9, written "U+00E9".
    std::uint32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3Fu);
    }
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
  }
  std::string bytes;
  for (const char c : utf8) {
    // Bytes that form no single character are listed one by one, separated by spaces, as in "0x80
    // 0x81".
    std::snprintf(text, sizeof text, "%s0x%02X", bytes.empty() ? "" : " ",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    bytes += text;
  }
  return bytes;
}

}  // namespace

int Create(const CreateArguments& arguments, std::FILE* out, std::FILE* err) {
  // Each refusal is one err line ending in "; nothing was written", with kExitNothingRun.
  auto refuse = [&](const std::string& line) {
    std::fprintf(err, "%s: %s; nothing was written\n", kProgram, line.c_str());
    return kExitNothingRun;
  };
  if (!core::HasExtension(arguments.patch, patchfile::kPatchExtension)) {
    return refuse(arguments.patch + " is no .ZQV name");
  }
  // Both images are checked, the original first, so an interleaved original is named even when the
  // modified image is interleaved as well.
  for (const std::string* image : {&arguments.original, &arguments.modified}) {
    if (patchfile::IsInterleavedImage(*image)) {
      return refuse(*image + " is an interleaved (.smd) image; convert it first: zqv-patch " +
                    "convert " + *image + " GAME.bin");
    }
  }

  app::CreateOptions options;
  // Absent comments go in as an empty text, and commentsGiven tells them apart from comments given
  // empty.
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
      std::string line = result.image + ": " + result.what;
      if (!result.system.empty()) line += " (" + result.system + ")";
      return refuse(line);
    }
    case app::CreateOutcome::TooLong:
      // Names the original's length when it is past kLongestImage, and otherwise the modified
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
      const std::string character =
          "\"" + result.character + "\" (" + CharacterCode(result.character) + ")";
      // result.text picks which text (name, version, author or comments) holds the character.
      const std::string text = std::string("the ") + app::kTextNames[result.text] + " text";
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
    case app::CreateOutcome::CheckFailed: {
      std::string line = result.what;
      if (!result.system.empty()) line += " (" + result.system + ")";
      // Failed is an ordinary refusal; CheckFailed goes on to the internal-error line and
      // kExitErrors.
      if (result.outcome == app::CreateOutcome::Failed) return refuse(line);
      // Never the user's doing: the patch planned is not the one the engine runs.
      std::fprintf(err,
                   "%s: internal error: %s; nothing was written. Please report this with "
                   "both images.\n",
                   kProgram, line.c_str());
      return kExitErrors;
    }
  }

  // The address the patch was made for, in hex, or "eof" when it has none.
  const std::string at = result.applyAt ? core::HexOffset(*result.applyAt) : "eof";
  auto count = [](std::uint64_t n, const char* what) {
    // Only a count of exactly 1 drops the s: "1 record", but "0 records" and "2 records".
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
  // An address is printed only when the patch was made for one; the note about comments is added
  // when --comments was not given.
  if (result.applyAt) {
    std::fprintf(out, "Apply at: %s (changes at 0xFF0000 and above are laid down from there%s)\n",
                 at.c_str(), arguments.comments ? "" : "; said in its comments");
  } else if (result.dataBlocks == 0) {
    std::fprintf(out, "Apply at: eof (any address: the patch has no data blocks)\n");
  } else {
    std::fprintf(out, "Apply at: eof (the end of the original)\n");
  }
  // Both paths go through ShellWord so the line can be pasted back into the shell; the address is
  // hex or "eof" and needs no quoting.
  std::fprintf(out, "Apply it with: zqv-patch apply %s %s --at %s\n",
               ShellWord(arguments.patch).c_str(), ShellWord(arguments.original).c_str(),
               at.c_str());
  return kExitComplete;
}

}  // namespace cli
