// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/RomImage.h"
#include "journal/UndoStore.h"

namespace engine {

// Why the ROM open as `rom` does not hold exactly what the step's run left there (its length,
// then each span it wrote, then its growth), or empty when it does. Reads in bounded memory.
std::string StepMismatch(RomImage& rom, const journal::StepRecord& step);

// Whether the ROM still looks as the step's run left it: its length and, where the record
// tells it, its modification time. False means something changed it after that run, even where
// the bytes the run wrote still hold.
bool LooksAsLeft(RomImage& rom, const journal::StepRecord& step);

// Whether the ROM holds what it held before the step's run, and, where the record tells it,
// has the modification time it had then: an undo of the step that committed and was cut short
// before the step was removed. A copy of an older ROM put back by hand has a time of its own.
bool HoldsStateBefore(RomImage& rom, const journal::StepRecord& step);

// Why the step's journal, read whole, cannot be laid down (damaged, unreadable, or not the
// journal its record speaks of), or empty when it can.
std::string StepJournalDamage(const journal::StepRecord& step);

// Lays the step's old bytes into the image and cuts it to the old length, span by span from the
// step's journal. False, with why, when the journal cannot be read or is not the step's; then
// `damaged`, when given, says whether the journal itself is at fault.
[[nodiscard]] bool LayStepDown(RomImage& rom, const journal::StepRecord& step, std::string& why,
                               bool* damaged = nullptr);

}  // namespace engine
