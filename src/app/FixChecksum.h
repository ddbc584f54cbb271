// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "engine/Prompts.h"
#include "journal/UndoStore.h"
#include "patchfile/RomChecksum.h"

namespace app {

// Where the header keeps the checksum, for the messages that name it.
inline constexpr std::uint64_t kChecksumOffset = patchfile::kRomChecksumOffset;

enum class ChecksumOutcome {
  Written,       // the header holds the computed checksum now
  AlreadyRight,  // it held it already; nothing was written
  CannotOpen,    // the ROM could not be opened for writing
  Busy,          // another window or process is patching it; the user was told
  Blocked,       // a run cut short on it left a journal that could not be rolled back
  TooShort,      // the ROM ends before its checksum field, or could not be read
  TooLong,       // longer than any cartridge: no checksum is summed for it
  WriteFailed,   // the write-back failed; the ROM is as it was
};

struct ChecksumResult {
  ChecksumOutcome outcome = ChecksumOutcome::CannotOpen;
  std::uint16_t checksum = 0;  // computed, for Written and AlreadyRight
  std::uint16_t was = 0;       // what the header held, for Written
  // For CannotOpen, Blocked and WriteFailed: what went wrong, and the system's words or empty.
  std::string what;
  std::string system;
  // Whether the undo step was kept, when one was asked for.
  journal::StepKept step;
  // For Written: what failed once the checksum was in the ROM for good (closing it), and the
  // system's words, or empty.
  std::string afterWhat;
  std::string afterSystem;
};

// Writes the header checksum computed over the ROM at romPath into its header, through the one
// guarded open and the journaled write-back, as Go writes: a run cut short on the ROM is undone
// first (and the user told), and the sum is taken only then, under the ROM's lock.
// With `keepStep`, the write keeps an undo step as a patch run does.
ChecksumResult FixRomChecksum(const std::string& romPath, engine::Prompts& prompts,
                              const journal::StepRequest* keepStep = nullptr);

}  // namespace app
