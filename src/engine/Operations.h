// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "engine/RunContext.h"

namespace engine {

// Applies a run of records whose bytes start at the patch's read offset and span length bytes
// (the first record is always read, also for a length of 0 or less).
void ApplyRecords(RunContext& run, std::int64_t length);

// Copies length bytes of the patch to InsertPos and moves InsertPos behind them.
void AppendData(RunContext& run, std::int64_t length);

// Marks the four bytes at the ROM's current offset as pointer slot `slot` (1..16).
void ReservePointer(RunContext& run, int slot);

// Reads a dialog title and filter, lets the user choose a file, writes it at InsertPos and its
// offset into the next slot.
void InsertFile(RunContext& run);

// Writes the target address at each of `count` (1..16) 24-bit addresses read from the patch.
void WritePointerTable(RunContext& run, int count);

}  // namespace engine
