// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Prompts.h"
#include "core/UndoStore.h"

namespace app {

enum class UndoOutcome {
  Undone,         // every step asked for was undone (or, in a dry run, would be)
  NothingToUndo,  // the ROM has no step kept
  Refused,        // the ROM does not hold what the step's run left: nothing was written
  CannotOpen,     // the ROM could not be opened for writing
  Busy,           // another window or process is patching it; the user was told
  Blocked,        // a run cut short on it left a journal that could not be rolled back
  Failed,         // the step could not be read or written back; the ROM is as it was
  Damaged,        // the newest step's files cannot be trusted: nothing was written
  NotKept,        // the newest run kept no step, so the ones before it cannot be undone
  FolderLocked,   // the undo folder would not let the step go once undone: nothing was written
};

struct UndoResult {
  UndoOutcome outcome = UndoOutcome::CannotOpen;
  // The steps undone (or that a dry run would undo), newest first. When fewer than asked were
  // there, the outcome is still Undone with those.
  std::vector<core::StepRecord> undone;
  // For every outcome but Undone and NothingToUndo: what went wrong, and the system's words.
  std::string what;
  std::string system;
  // Damaged and NotKept: the step that stopped the undo (its files, and what its record says).
  core::StepRecord stoppedAt;
  // FolderLocked: the folder.
  std::string folder;
};

// Puts the ROM back as it was before its last `steps` kept steps, one after the other, each a
// journaled commit through the one guarded open, as Go writes. A step is undone only while the
// ROM holds exactly what its run left, its record and journal are sound and each other's, and
// it can be removed afterwards; it is removed once its undo has committed. The newest step is
// never passed over: a damaged one, or the record of a run that kept none, stops the undo there.
// A dry run checks what the undo would, the newest step against the ROM, and writes nothing.
UndoResult UndoSteps(const std::string& romPath, std::size_t steps, bool dryRun,
                     core::Prompts& prompts);

struct HistoryResult {
  bool found = false;  // the ROM could be reached; else `what` says why
  std::string what;
  // Newest first, with those that could not be kept and those damaged.
  std::vector<core::StepRecord> steps;
  std::uint64_t space = 0;  // bytes the ROM's steps take
  // The file system gives the ROM a birth time, which tells its steps from those of a file that
  // had its identity before it; else only undo's check of the ROM's bytes does.
  bool birthKnown = false;
};

// The ROM's undo steps.
HistoryResult StepHistory(const std::string& romPath);

}  // namespace app
