// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Prompts.h"
#include "journal/UndoStore.h"

namespace app {

enum class UndoOutcome {
  Undone,         // every step asked for was undone (or, in a dry run, would be)
  NothingToUndo,  // the ROM has no step kept
  Refused,        // the ROM does not hold what the step's run left: nothing was written
  ChangedSince,   // the ROM holds what the step's run wrote there and has the length it left,
                  // but was changed after that run (its modification time is not what the run
                  // left): nothing was written, unless forced
  CannotOpen,     // the ROM could not be opened for writing
  Busy,           // another window or process is patching it; the user was told
  Blocked,        // a run cut short on it left a journal that could not be rolled back
  RolledBack,     // a run cut short on it was rolled back as the ROM was opened: that is the undo,
                  // and no step was undone besides
  Failed,         // the step could not be read or written back; the ROM is as it was
  Damaged,        // the newest step's files cannot be trusted: nothing was written
  NotKept,        // the newest run kept no step, so the ones before it cannot be undone
  FolderLocked,   // the undo folder would not let the step go once undone: nothing was written
  Unreadable,     // the undo folder could not be read whole, so its steps are not known
};

struct UndoResult {
  UndoOutcome outcome = UndoOutcome::CannotOpen;
  // The steps undone (or that a dry run would undo), newest first. When fewer than asked were
  // there, the outcome is still Undone with those. With any other outcome, the undo stopped
  // after these: each of them was written, and the ROM is as it was before them.
  std::vector<journal::StepRecord> undone;
  // Steps removed (or that a dry run would remove) because their undo had been written already,
  // by an undo cut short before it removed them: the ROM was found exactly as it was before
  // their run.
  std::vector<journal::StepRecord> spent;
  // For every outcome but Undone and NothingToUndo: what went wrong, and the system's words.
  std::string what;
  std::string system;
  // Damaged, NotKept, ChangedSince and Refused: the step that stopped the undo (its files, and
  // what its record says).
  journal::StepRecord stoppedAt;
  // FolderLocked: the folder.
  std::string folder;
};

// Puts the ROM back as it was before its last `steps` kept steps, one after the other, each a
// journaled commit through the one guarded open, as Go writes. A step is undone only while the
// ROM holds exactly what its run left, its record and journal are sound and each other's, and
// it can be removed afterwards; it is removed once its undo has committed. The ROM must also
// still look as the run left it (its length and modification time): else something that keeps
// no step changed it since, and only `force` goes ahead, still only where the step's own bytes
// hold. An undo gives the ROM back the modification time it had before the step's run, so the
// step before it finds the ROM as its own run left it. The newest step is never passed over: a
// damaged one, or the record of a run that kept none, stops the undo there. A run cut short,
// rolled back as the ROM is opened, is the undo asked for, and ends it. A dry run checks what
// the undo would, the newest step against the ROM, and writes nothing.
UndoResult UndoSteps(const std::string& romPath, std::size_t steps, bool dryRun,
                     engine::Prompts& prompts, bool force = false);

// A step as history shows it, against the ROM as it is now.
struct ListedStep {
  journal::StepRecord step;
  // The ROM was changed after this step's run by something that kept no step (a run without
  // one, a window, another program): its length or modification time is not what the run left.
  bool changedSince = false;
  // Undone already, by an undo cut short before it removed the step: the next undo removes it.
  bool undone = false;
};

struct HistoryResult {
  bool found = false;  // the ROM could be reached; else `what` says why
  std::string what;
  // The undo folder could not be read whole: why (its steps are then not listed).
  std::string unreadable;
  // Newest first, with those that could not be kept and those damaged.
  std::vector<ListedStep> steps;
  // Names in the undo folder that start like the ROM's steps but are not ours.
  std::vector<std::string> notOurs;
  std::uint64_t space = 0;  // bytes the ROM's steps take
  // The file system gives the ROM a birth time, which tells its steps from those of a file that
  // had its identity before it; else only undo's check of the ROM's bytes does.
  bool birthKnown = false;
};

// The ROM's undo steps.
HistoryResult StepHistory(const std::string& romPath);

}  // namespace app
