// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch undo and history: the undo steps kept for a ROM.
#include "app/UndoSteps.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"
#include "core/Json.h"

namespace cli {
namespace {

// How a step's files tell it from a step of a file that had the ROM's identity before it.
const char* MatchedBy(bool birthKnown) {
  return birthKnown ? "Steps are this file's by its device, inode and birth time."
                    : "The file system gives no birth time: a file that takes the place of one "
                      "with steps is told from it only by undo's check of the ROM's bytes.";
}

}  // namespace

int Undo(const std::string& rom, std::size_t steps, bool dryRun, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  const app::UndoResult result = app::UndoSteps(rom, steps, dryRun, prompts);
  for (const core::StepRecord& step : result.undone) {
    std::fprintf(out, "%s %s\n", dryRun ? "Would undo:" : "Undone:", DescribeStep(step).c_str());
  }
  switch (result.outcome) {
    case app::UndoOutcome::Undone:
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
      return result.undone.empty() ? kExitNothingRun : kExitErrors;
    case app::UndoOutcome::Busy:
      return kExitNothingRun;
    case app::UndoOutcome::CannotOpen:
    case app::UndoOutcome::Blocked:
      PrintFailure(rom, result.what, result.system, err);
      return kExitNothingRun;
    case app::UndoOutcome::Failed:
      PrintFailure(rom, result.what, result.system, err);
      return kExitErrors;
    case app::UndoOutcome::Damaged:
      std::fprintf(err,
                   "%s: %s: its newest undo step is damaged: %s; nothing was written. Its files "
                   "are %s and %s: remove both to undo the steps before it\n",
                   kProgram, rom.c_str(), result.what.c_str(), result.stoppedAt.recordPath.c_str(),
                   result.stoppedAt.journalPath.c_str());
      return kExitErrors;
    case app::UndoOutcome::NotKept:
      std::fprintf(err,
                   "%s: %s: the last run on it kept no undo step (%s), so the steps before it "
                   "cannot be undone; nothing was written. Remove %s to undo them all the same\n",
                   kProgram, rom.c_str(), result.what.c_str(), result.stoppedAt.recordPath.c_str());
      return result.undone.empty() ? kExitNothingRun : kExitErrors;
    case app::UndoOutcome::FolderLocked:
      std::fprintf(err,
                   "%s: %s: the undo folder %s does not let a step be removed once it is undone",
                   kProgram, rom.c_str(), result.folder.c_str());
      if (!result.system.empty()) std::fprintf(err, " (%s)", result.system.c_str());
      std::fprintf(err, "; nothing was written\n");
      return kExitNothingRun;
  }
  return kExitErrors;
}
int History(const std::string& rom, bool json, std::FILE* out, std::FILE* err) {
  const app::HistoryResult history = app::StepHistory(rom);
  if (!history.found) {
    std::fprintf(err, "%s: %s: cannot be found (%s)\n", kProgram, rom.c_str(),
                 history.what.c_str());
    return kExitNothingRun;
  }
  if (json) {
    using core::JsonLayout;
    core::JsonWriter writer(ToStream(out));
    writer.BeginObject();
    writer.Key("rom").String(rom);
    writer.Key("space").UInt(history.space);
    writer.Key("birthTime").Bool(history.birthKnown);
    writer.Key("steps").BeginArray();
    for (const core::StepRecord& step : history.steps) {
      writer.BeginObject(JsonLayout::Inline);
      if (!step.damaged.empty()) {
        writer.Key("damaged").String(step.damaged);
        writer.Key("record").String(step.recordPath);
        writer.Key("journal").String(step.journalPath);
        writer.EndObject();
        continue;
      }
      writer.Key("madeAt").String(LocalTime(step.madeAtMicroseconds / 1000000));
      writer.Key("madeAtSeconds").Int(step.madeAtMicroseconds / 1000000);
      writer.Key("command").String(step.request.command);
      writer.Key("patchName").String(step.request.patchName);
      writer.Key("patchFile").String(step.request.patchFile);
      writer.Key("address").String(step.request.address);
      writer.Key("bytesChanged").UInt(step.request.bytesChanged);
      writer.Key("oldLength").UInt(step.oldLength);
      writer.Key("newLength").UInt(step.newLength);
      writer.Key("space").UInt(step.size);
      writer.Key("kept").Bool(step.notKept.empty());
      writer.Key("notKept").StringOrNull(step.notKept);
      writer.Key("damaged").Null();
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return kExitComplete;
  }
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
