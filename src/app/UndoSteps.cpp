// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UndoSteps.h"

#include <optional>

#include "engine/OpenRom.h"
#include "engine/PatchRun.h"
#include "engine/RomImage.h"
#include "engine/UndoStep.h"
#include "journal/Journal.h"

namespace app {
namespace {

// Why the step, as listed, cannot be undone as it stands (damaged files, a record that names
// another journal), filling in its whole record when it can; empty when it can.
std::string CheckStepFiles(const journal::StepRecord& listed, journal::StepRecord& whole) {
  if (!listed.damaged.empty()) return listed.damaged;
  std::string why;
  auto read = journal::ReadStepRecord(listed.recordPath, true, &why);
  if (!read) return why;
  whole = std::move(*read);
  return journal::StepJournalMismatch(whole);
}

// Whether a step kept behind the one at `at` could be undone but for it.
bool KeptStepBehind(const std::vector<journal::StepRecord>& listed, std::size_t at) {
  for (std::size_t i = at + 1; i < listed.size(); ++i) {
    if (!listed[i].damaged.empty() || listed[i].notKept.empty()) return true;
  }
  return false;
}

void Stop(UndoResult& result, UndoOutcome outcome, const journal::StepRecord& step,
          std::string what) {
  result.outcome = outcome;
  result.stoppedAt = step;
  result.what = std::move(what);
}

// What the undo and its preview find of a listed step before they look at the ROM.
enum class Verdict {
  Undoable,       // its files are sound and each other's: `whole` holds its record
  NothingBehind,  // the record of a run that kept no step, with none kept behind it
  Stop,           // the undo stops here; `result` says why
};

// Checks the step listed at `at` as the undo must before anything is written: the record of a
// run that kept no step stops the steps behind it, a damaged step is never passed over, and a
// step that could not be removed once undone is not undone. With `wholeJournal` its journal is
// read whole, as the undo only does when it lays it down.
Verdict CheckListed(const std::vector<journal::StepRecord>& listed, std::size_t at,
                    bool wholeJournal, journal::StepRecord& whole, UndoResult& result) {
  const journal::StepRecord& step = listed[at];
  if (step.damaged.empty() && !step.notKept.empty()) {
    if (!KeptStepBehind(listed, at)) return Verdict::NothingBehind;
    Stop(result, UndoOutcome::NotKept, step, step.notKept);
    return Verdict::Stop;
  }
  std::string damaged = CheckStepFiles(step, whole);
  if (damaged.empty() && wholeJournal) damaged = engine::StepJournalDamage(whole);
  if (!damaged.empty()) {
    Stop(result, UndoOutcome::Damaged, step, damaged);
    return Verdict::Stop;
  }
  // A step that could not be removed once undone would be undone again by the next undo, over
  // the ROM as it then is.
  if (!journal::StepsRemovable()) {
    result.outcome = UndoOutcome::FolderLocked;
    result.folder = journal::UndoFolder();
    return Verdict::Stop;
  }
  return Verdict::Undoable;
}

// Why a ROM whose length and bytes are what the step's run left does not look as it left it.
constexpr const char* kChangedSinceText =
    "its modification time is not the one that run left, although the bytes that run wrote are "
    "still there";

// What the newest step's check against the ROM found.
enum class AgainstRom {
  AsLeft,   // the ROM looks as the run left it: the step may be undone
  Spent,    // the ROM is as it was before the run: an undo of the step committed and was cut short
  Stopped,  // refused: `result` says why
};

AgainstRom CheckAgainstRom(engine::RomImage& image, const journal::StepRecord& step, bool force,
                           UndoResult& result) {
  const std::string mismatch = engine::StepMismatch(image, step);
  if (!mismatch.empty()) {
    if (engine::HoldsStateBefore(image, step)) return AgainstRom::Spent;
    Stop(result, UndoOutcome::Refused, step, mismatch);
    return AgainstRom::Stopped;
  }
  // The run's own bytes and length hold, but something that keeps no step may have written
  // elsewhere: undoing the step would then leave a ROM that never was.
  if (!force && !engine::LooksAsLeft(image, step)) {
    Stop(result, UndoOutcome::ChangedSince, step, kChangedSinceText);
    return AgainstRom::Stopped;
  }
  return AgainstRom::AsLeft;
}

// The dry run: every step it would undo is checked as the undo would check it, but only the
// newest against the ROM, since each of the others is checked against the ROM the undo of the
// ones after it leaves.
UndoResult DryRun(engine::RomImage& image, const std::vector<journal::StepRecord>& listed,
                  std::size_t steps, bool force) {
  UndoResult result;
  bool checkedAgainstRom = false;
  for (std::size_t i = 0; i < listed.size() && result.undone.size() < steps; ++i) {
    const journal::StepRecord& step = listed[i];
    journal::StepRecord whole;
    // What the undo finds only as it lays a journal down, its preview reads for.
    const Verdict verdict = CheckListed(listed, i, true, whole, result);
    if (verdict == Verdict::NothingBehind) break;
    if (verdict == Verdict::Stop) return result;
    if (!checkedAgainstRom) {
      switch (CheckAgainstRom(image, whole, force, result)) {
        case AgainstRom::AsLeft:
          break;
        case AgainstRom::Spent:
          // The undo removes the spent step and goes on with the one before it, and so does
          // its preview.
          if (i == 0) {
            result.spent.push_back(step);
            continue;
          }
          Stop(result, UndoOutcome::Refused, whole, engine::StepMismatch(image, whole));
          return result;
        case AgainstRom::Stopped:
          return result;
      }
      checkedAgainstRom = true;
    }
    result.undone.push_back(step);
  }
  result.outcome = result.undone.empty() ? UndoOutcome::NothingToUndo : UndoOutcome::Undone;
  return result;
}

}  // namespace

UndoResult UndoSteps(const std::string& romPath, std::size_t steps, bool dryRun,
                     engine::Prompts& prompts, bool force) {
  UndoResult result;
  // Each round undoes a step or removes a spent one, so there are never more rounds than steps
  // were there at first; a count past that means something else keeps making them.
  std::optional<std::size_t> rounds;
  for (std::size_t round = 0; result.undone.size() < steps; ++round) {
    engine::RomImage image;
    const engine::RomOpenResult open =
        engine::OpenRomForWriting(image, romPath, {}, prompts, !dryRun);
    switch (open.outcome) {
      case engine::RomOpen::Opened:
        break;
      case engine::RomOpen::CannotOpen:
      case engine::RomOpen::Changed:
        result.outcome = UndoOutcome::CannotOpen;
        result.what = image.LastFailure().what;
        result.system = image.LastFailure().system;
        return result;
      case engine::RomOpen::Busy:
        prompts.Message(engine::kRomBusyText, engine::kErrorTitle, engine::Icon::Warning);
        result.outcome = UndoOutcome::Busy;
        return result;
      case engine::RomOpen::Blocked:
        result.outcome = UndoOutcome::Blocked;
        result.what = engine::BlockedText(open.recovery);
        result.system = open.recovery.system;
        return result;
    }
    // The ROM is now as it was before a run that was cut short: what the user asked of undo has
    // happened, and the step before that run is the next undo's to take.
    if (open.recovery.outcome == journal::Recovery::Restored) {
      result.outcome = UndoOutcome::RolledBack;
      result.what = open.recovery.journal;
      return result;
    }
    if (round == 0) journal::ClearStepLeftovers();
    const auto identity = image.Identity();
    if (!identity) {
      result.outcome = UndoOutcome::CannotOpen;
      result.what = "its identity could not be read";
      result.system = fileio::SystemErrorText();
      return result;
    }
    // Under the ROM's lock, taken by the open: no run of it is keeping a step right now.
    const journal::StepList list = journal::StepsOf(*identity, true);
    if (!list.read) {
      result.outcome = UndoOutcome::Unreadable;
      result.what = list.system;
      return result;
    }
    const std::vector<journal::StepRecord>& listed = list.steps;
    if (dryRun) return DryRun(image, listed, steps, force);
    if (!rounds) rounds = listed.size() + 1;
    if (round >= *rounds) {
      result.outcome = UndoOutcome::Failed;
      result.what = "its undo steps kept changing while they were undone";
      return result;
    }
    if (listed.empty()) break;
    const journal::StepRecord& newest = listed.front();
    journal::StepRecord step;
    const Verdict verdict = CheckListed(listed, 0, false, step, result);
    // Only history: with no step behind it there is nothing to undo.
    if (verdict == Verdict::NothingBehind) break;
    if (verdict == Verdict::Stop) return result;
    switch (CheckAgainstRom(image, step, force, result)) {
      case AgainstRom::AsLeft:
        break;
      case AgainstRom::Spent:
        // An undo that committed and died before its step went: the step is spent.
        if (!journal::RemoveStep(step)) {
          result.outcome = UndoOutcome::FolderLocked;
          result.folder = journal::UndoFolder();
          result.system = fileio::SystemErrorText();
          return result;
        }
        result.spent.push_back(newest);
        continue;
      case AgainstRom::Stopped:
        return result;
    }
    std::string why;
    bool damagedJournal = false;
    if (!engine::LayStepDown(image, step, why, &damagedJournal)) {
      // A journal found damaged as it is laid down has put nothing on disk: the image goes.
      if (damagedJournal) {
        Stop(result, UndoOutcome::Damaged, newest, why);
        return result;
      }
      result.outcome = UndoOutcome::Failed;
      result.what = why;
      return result;
    }
    // The ROM goes back to how it looked before the step's run, so that the step before it,
    // which the run found the ROM as, still matches it.
    if (step.modifiedBefore != 0) image.KeepModifiedTime(step.modifiedBefore);
    if (!image.Commit()) {
      result.outcome = UndoOutcome::Failed;
      result.what = image.LastFailure().what;
      result.system = image.LastFailure().system;
      return result;
    }
    // Only now is the step spent; killed before this, the next undo finds the ROM as it was
    // before the step's run and drops the step then.
    result.undone.push_back(step);
    if (!journal::RemoveStep(step)) {
      result.outcome = UndoOutcome::Failed;
      result.what = "its undo step " + step.recordPath +
                    " was undone, but could not be removed; the next undo removes it";
      result.system = fileio::SystemErrorText();
      return result;
    }
    // Undone for good; what failed after that stops the undo and is said as such.
    if (!image.AfterCommit().what.empty()) {
      result.outcome = UndoOutcome::Failed;
      result.what = "the step was undone and flushed to disk, but " + image.AfterCommit().what;
      result.system = image.AfterCommit().system;
      return result;
    }
  }
  result.outcome = result.undone.empty() ? UndoOutcome::NothingToUndo : UndoOutcome::Undone;
  return result;
}

HistoryResult StepHistory(const std::string& romPath) {
  HistoryResult result;
  // A run cut short is rolled back first, as every use of the ROM does: the step it had begun to
  // keep goes with it, and is never listed. A journal that stays only leaves the list as it is:
  // listing changes nothing, and an undo opens the ROM as every run does, which refuses it then.
  (void)journal::RecoverFile(romPath);
  journal::ClearStepLeftovers();
  const auto identity = fileio::IdentityByPath(romPath);
  if (!identity) {
    result.what = fileio::SystemErrorText();
    return result;
  }
  result.found = true;
  result.birthKnown = identity->birth != 0;
  journal::StepList list = journal::StepsOf(*identity);
  if (!list.read) {
    result.unreadable = list.system;
    return result;
  }
  result.notOurs = std::move(list.strangers);
  for (journal::StepRecord& step : list.steps) {
    result.space += step.size;
    result.steps.push_back({std::move(step), false, false});
  }
  // Each step against what came after it: the ROM as it is now for the newest, else the state
  // the next step's run found. Damaged steps tell nothing, and break the comparison.
  engine::RomImage image;
  const bool opened = image.Open(romPath, false);
  for (std::size_t i = 0; i < result.steps.size(); ++i) {
    ListedStep& listed = result.steps[i];
    const journal::StepRecord& step = listed.step;
    if (!step.damaged.empty()) continue;
    if (i == 0) {
      if (!opened || engine::LooksAsLeft(image, step)) continue;
      journal::StepRecord whole;
      if (step.notKept.empty() && CheckStepFiles(step, whole).empty() &&
          engine::HoldsStateBefore(image, whole)) {
        listed.undone = true;
      } else {
        listed.changedSince = true;
      }
      continue;
    }
    const journal::StepRecord& next = result.steps[i - 1].step;
    if (!next.damaged.empty() || step.modifiedAfter == 0 || next.modifiedBefore == 0) continue;
    listed.changedSince =
        step.newLength != next.oldLength || step.modifiedAfter != next.modifiedBefore;
  }
  return result;
}

}  // namespace app
