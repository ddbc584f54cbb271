// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/RunContext.h"

namespace engine {

// Moves the ROM to offset; a failure is recorded for the run as a failure of `step`, which began
// at patchOffset. Callers skip the write that was meant for that offset when this fails, so bytes
// never land at a stale position.
[[nodiscard]] inline bool MoveRom(RunContext& run, std::uint64_t offset, const char* step,
                                  std::uint64_t patchOffset) {
  if (run.rom.Seek(offset)) return true;
  run.Fail({step,
            patchOffset,
            offset,
            run.rom.IsOpen() ? "the offset lies beyond what a ROM can hold here (64 GiB)"
                             : "the ROM could not be opened for writing",
            {}});
  return false;
}

// Writes at the ROM's current offset; a failure is recorded for the run as for MoveRom.
[[nodiscard]] inline bool WriteRom(RunContext& run, const std::uint8_t* data, std::size_t n,
                                   const char* step, std::uint64_t patchOffset) {
  const auto at = run.rom.Position();
  if (run.rom.Write(data, n)) return true;
  run.Fail({step, patchOffset, at, run.rom.LastFailure().what, run.rom.LastFailure().system});
  return false;
}

}  // namespace engine
