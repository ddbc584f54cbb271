// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/RunContext.h"

namespace engine {

// Marks the four bytes at the ROM's current offset as pointer slot `slot` (1..16).
void ReservePointer(RunContext& run, int slot);

// Sets the insert dialog's title and filter (each only when the patch held it whole), lets the
// user choose a file, writes it at InsertPos and its offset into the next slot. at: where the
// instruction's failures are placed.
void InsertFile(RunContext& run, std::uint64_t at, const std::optional<std::string>& title,
                const std::optional<std::string>& filter);

}  // namespace engine
