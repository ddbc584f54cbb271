// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch undo and history: the undo steps kept for a ROM.
#include "app/UndoSteps.h"
#include "base/Json.h"
#include "base/Text.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"

namespace cli {
namespace {

// How a step's files tell it from a step of a file that had the ROM's identity before it.
const char* MatchedBy(bool birthKnown) {
  // History prints this sentence last. It is chosen by whether the file system reports a birth
  // time for the ROM.
  return birthKnown ? "Steps are this file's by its device, inode and birth time."
                    : "The file system gives no birth time: a file that takes the place of one "
                      "with steps is told from it only by undo's check of the ROM's bytes.";
}

}  // namespace

// After an undo that wrote some steps and then stopped: what it did, and the status that says
// the ROM changed.
int StoppedAfterWriting(const std::string& rom, const app::UndoResult& result, std::FILE* err) {
  // n is the number of steps already written back. With n = 3, the line reads "3 steps", "those
  // steps" and "them"; with n = 1 it reads "1 step", "that step" and "it". The status is always
  // kExitErrors, because the ROM has changed even though the run stopped.
  const std::size_t n = result.undone.size();
  std::fprintf(err,
               "%s: %s: the undo stopped after %zu step%s (listed above): the ROM is as it was "
               "before %s, and no step before %s was undone\n",
               kProgram, rom.c_str(), n, n == 1 ? "" : "s", n == 1 ? "that step" : "those steps",
               n == 1 ? "it" : "them");
  return kExitErrors;
}

// The work is done by app::UndoSteps. This function only reports spent and undone steps on out and
// the outcome on out or err, then maps that outcome to an exit status.
int Undo(const std::string& rom, std::size_t steps, bool dryRun, bool force, std::FILE* out,
         std::FILE* err) {
  CliPrompts prompts(out, err);
  const app::UndoResult result = app::UndoSteps(rom, steps, dryRun, prompts, force);
  // Spent steps were already written back by an undo that was cut short. They are listed first,
  // worded for dry runs too, before the steps undone now.
  for (const journal::StepRecord& step : result.spent) {
    std::fprintf(out,
                 "%s %s (an undo cut short had written it already, and the ROM is exactly as it "
                 "was before that run)\n",
                 dryRun ? "Would remove a step already undone:" : "Removed a step already undone:",
                 DescribeStep(step).c_str());
  }
  // One line per step that was undone, or in a dry run would be, using the same text that history
  // shows.
  for (const journal::StepRecord& step : result.undone) {
    std::fprintf(out, "%s %s\n", dryRun ? "Would undo:" : "Undone:", DescribeStep(step).c_str());
  }
  // Every refusal below says that nothing was written, unless steps were undone before it.
  const bool wrote = !result.undone.empty() && !dryRun;
  // A dry run never counts as having written, even when undone is not empty. So its refusals
  // always end with "; nothing was written".
  const char* nothing = wrote ? "" : "; nothing was written";
  // Once steps were really written back, the refusal's own status is replaced by
  // StoppedAfterWriting's message and kExitErrors. A refusal after writing must not report that
  // nothing was run.
  auto finish = [&](int refused) {
    return wrote ? StoppedAfterWriting(rom, result, err) : refused;
  };
  switch (result.outcome) {
    case app::UndoOutcome::Undone:
      // Fewer steps were undone than asked for. For example, --steps 3 with two steps kept prints
      // "Only 2 steps were kept; the ROM is as it was before them." The exit status is still 0.
      if (result.undone.size() < steps) {
        std::fprintf(out, "Only %zu step%s %s kept; the ROM is as it was before %s.\n",
                     result.undone.size(), result.undone.size() == 1 ? "" : "s",
                     result.undone.size() == 1 ? "was" : "were",
                     result.undone.size() == 1 ? "it" : "them");
      }
      if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
      return kExitComplete;
    case app::UndoOutcome::NothingToUndo:
      // Removing spent steps counts as success, even though no further step was found to undo.
      if (!result.spent.empty()) {
        std::fprintf(out, "No other undo step is kept for it.\n");
        if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
        return kExitComplete;
      }
      // Only when there were neither spent nor kept steps does the command end with status 2.
      std::fprintf(err, "%s: %s: there is nothing to undo (no undo step is kept for it)\n",
                   kProgram, rom.c_str());
      return kExitNothingRun;
    // A journal left by a cut-short run was rolled back instead of undoing a step. result.what
    // names that journal, and the steps kept stay as they are.
    case app::UndoOutcome::RolledBack:
      std::fprintf(out,
                   "Undone: the last run on it, which was cut short, was rolled back from its "
                   "journal %s. No undo step was undone; undo again to undo the run before it.\n",
                   result.what.c_str());
      return kExitComplete;
    // result.what says how the ROM differs after the step. The suffix is empty if earlier steps
    // were already written back.
    case app::UndoOutcome::Refused:
      std::fprintf(err,
                   "%s: %s: the last step cannot be undone, since the ROM changed after it: %s%s\n",
                   kProgram, rom.c_str(), result.what.c_str(), nothing);
      return finish(kExitNothingRun);
    case app::UndoOutcome::ChangedSince:
      std::fprintf(err,
                   "%s: %s: the ROM was changed after its last undo step by something that kept "
                   "no undo step (a run with --no-undo, the window, another program): %s. "
                   "Undoing the step now would leave the ROM as it never was%s. "
                   "'zqv-patch undo --force %s' undoes it all the same, as long as the bytes "
                   "that step wrote are still there\n",
                   kProgram, rom.c_str(), result.what.c_str(), nothing, rom.c_str());
      return finish(kExitNothingRun);
    // Busy prints no message of its own here. It only picks the status.
    case app::UndoOutcome::Busy:
      return finish(kExitNothingRun);
    // Both outcomes print one line through PrintFailure, including the system's text.
    case app::UndoOutcome::CannotOpen:
    case app::UndoOutcome::Blocked:
      PrintFailure(rom, result.what, result.system, err);
      return finish(kExitNothingRun);
    case app::UndoOutcome::Unreadable:
      std::fprintf(err, "%s: %s: %s, so its undo steps are not known%s\n", kProgram, rom.c_str(),
                   result.what.c_str(), nothing);
      return finish(kExitNothingRun);
    // A failed write-back gives kExitErrors even when nothing earlier was written, unlike the
    // refusals around it, which give kExitNothingRun.
    case app::UndoOutcome::Failed:
      PrintFailure(rom, result.what, result.system, err);
      return finish(kExitErrors);
    // Both of the damaged step's file paths are given, since removing them is what lets the steps
    // before it be undone. The status is kExitErrors.
    case app::UndoOutcome::Damaged:
      std::fprintf(err,
                   "%s: %s: its newest undo step is damaged: %s%s. Its files are %s and %s: "
                   "remove both to undo the steps before it\n",
                   kProgram, rom.c_str(), result.what.c_str(), nothing,
                   result.stoppedAt.recordPath.c_str(), result.stoppedAt.journalPath.c_str());
      return finish(kExitErrors);
    case app::UndoOutcome::NotKept:
      // Only the record path is named here, unlike Damaged, which names both files.
      std::fprintf(err,
                   "%s: %s: the last run on it kept no undo step (%s), so the steps before it "
                   "cannot be undone%s. Remove %s to undo them all the same\n",
                   kProgram, rom.c_str(), result.what.c_str(), nothing,
                   result.stoppedAt.recordPath.c_str());
      return finish(kExitNothingRun);
    case app::UndoOutcome::FolderLocked:
      std::fprintf(err, "%s: %s: %s%s\n", kProgram, rom.c_str(),
                   base::WithSystemText("the undo folder " + result.folder +
                                            " does not let a step be removed once it is undone",
                                        result.system)
                       .c_str(),
                   nothing);
      return finish(kExitNothingRun);
  }
  // Reached only if result.outcome holds a value that none of the cases above handle.
  return kExitErrors;
}

int History(const std::string& rom, bool json, std::FILE* out, std::FILE* err) {
  const app::HistoryResult history = app::StepHistory(rom);
  // Both failures are reported on err and return before anything is written to out, so a JSON
  // reader gets nothing rather than half a document.
  if (!history.found) {
    std::fprintf(err, "%s: %s: cannot be found (%s)\n", kProgram, rom.c_str(),
                 history.what.c_str());
    return kExitNothingRun;
  }
  if (!history.unreadable.empty()) {
    std::fprintf(err, "%s: %s: %s, so its undo steps are not known\n", kProgram, rom.c_str(),
                 history.unreadable.c_str());
    return kExitNothingRun;
  }
  if (json) {
    using base::JsonLayout;
    // The document streams to out piece by piece as it is written.
    base::JsonWriter writer(ToStream(out));
    writer.BeginObject();
    writer.Key("rom").String(rom);
    writer.Key("space").UInt(history.space);
    writer.Key("birthTime").Bool(history.birthKnown);
    writer.Key("steps").BeginArray();
    for (const app::ListedStep& listed : history.steps) {
      const journal::StepRecord& step = listed.step;
      writer.BeginObject(JsonLayout::Inline);
      // A damaged step's object holds only damaged, record and journal. Every other object has
      // "damaged": null, so a script can test that one key.
      if (!step.damaged.empty()) {
        writer.Key("damaged").String(step.damaged);
        writer.Key("record").String(step.recordPath);
        writer.Key("journal").String(step.journalPath);
        writer.EndObject();
        continue;
      }
      // Both fields come from the same truncated seconds: madeAt is local time as text, and
      // madeAtSeconds is the number.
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
      // kept is true exactly when notKept is empty. notKept itself is written as a string, or null
      // when empty.
      writer.Key("kept").Bool(step.notKept.empty());
      writer.Key("notKept").StringOrNull(step.notKept);
      writer.Key("changedSince").Bool(listed.changedSince);
      writer.Key("undone").Bool(listed.undone);
      writer.Key("damaged").Null();
      writer.EndObject();
    }
    writer.EndArray();
    // notOurs is written even when there are no steps.
    writer.Key("notOurs").BeginArray();
    for (const std::string& name : history.notOurs) writer.String(name);
    writer.EndArray();
    writer.EndObject();
    return kExitComplete;
  }
  // The text listing follows, in the order StepHistory returned the steps.
  if (history.steps.empty()) {
    std::fprintf(out, "No undo steps are kept for %s.\n", rom.c_str());
  } else {
    std::fprintf(out, "Undo steps of %s, newest first:\n", rom.c_str());
  }
  for (const app::ListedStep& listed : history.steps) {
    const journal::StepRecord& step = listed.step;
    if (!step.damaged.empty()) {
      std::fprintf(out, "  damaged: %s; its files are %s and %s\n", step.damaged.c_str(),
                   step.recordPath.c_str(), step.journalPath.c_str());
      continue;
    }
    std::fprintf(out, "  %s", DescribeStep(step).c_str());
    // A spent step gets this note in place of its size and "changed since" flags.
    if (listed.undone) {
      std::fprintf(out, "; undone already by an undo cut short: the next undo removes it\n");
      continue;
    }
    if (step.notKept.empty()) {
      // The size is cast to unsigned long long so that it matches %llu, whatever its own width.
      std::fprintf(out, "; %llu bytes kept", static_cast<unsigned long long>(step.size));
    } else {
      std::fprintf(out, "; not kept: %s", step.notKept.c_str());
    }
    // Undo asks for --force before it takes such a step back.
    if (listed.changedSince) std::fprintf(out, "; changed since");
    std::fputc('\n', out);
  }
  for (const std::string& name : history.notOurs) {
    // Each entry is shown under the undo folder's path, so the user can find the file.
    std::fprintf(out, "  not ours, left alone: %s/%s\n", journal::UndoFolder().c_str(),
                 name.c_str());
  }
  // With no steps, the space and birth-time lines are left out, but any "not ours" lines above
  // have still been printed.
  if (history.steps.empty()) return kExitComplete;
  std::fprintf(out, "Space taken: %llu bytes\n", static_cast<unsigned long long>(history.space));
  std::fprintf(out, "%s\n", MatchedBy(history.birthKnown));
  return kExitComplete;
}

}  // namespace cli
