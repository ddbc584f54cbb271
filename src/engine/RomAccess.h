#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/RunContext.h"

namespace engine {

// Moves the ROM to offset; a failure is recorded for the run. Callers skip the write that was
// meant for that offset when this fails, so bytes never land at a stale position.
inline bool MoveRom(RunContext& run, std::uint64_t offset) {
  if (run.rom.Seek(offset)) return true;
  run.Fail();
  return false;
}

// Writes at the ROM's current offset; a failure is recorded for the run.
inline bool WriteRom(RunContext& run, const std::uint8_t* data, std::size_t n) {
  if (run.rom.Write(data, n)) return true;
  run.Fail();
  return false;
}

// 24-bit big-endian ROM address of a record or pointer-table entry.
inline std::uint64_t Address24(std::uint8_t a2, std::uint8_t a1, std::uint8_t a0) {
  return (std::uint64_t{a2} << 16) | (std::uint64_t{a1} << 8) | a0;
}

}  // namespace engine
