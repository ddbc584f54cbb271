// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunFailure.h"
#include "fileio/File.h"

namespace engine {

// A pointer slot that no reservation has set yet.
inline constexpr std::int64_t kNoPosition = -1;

// How many failure reasons a run keeps.
inline constexpr std::size_t kMaxKeptFailures = 100;

// Index 0 of PointerSlots is the insert counter; 1..16 are the slots themselves.
inline constexpr int kSlotCount = 16;

// Everything the openers, the engine and the window share for the life of the program.
struct PatchSession {
  // Full paths of the accepted files; empty until a file is accepted.
  std::string PatchPath;
  std::string RomPath;
  // The file RomPath led to when it was chosen; Go refuses to patch another file swapped in
  // under that name. Nothing when it could not be found (then it is not compared).
  std::optional<fileio::FileIdentity> RomIdentity;

  // The patch's version byte; 0 or 1 once a patch has been opened.
  std::uint8_t FormatVersion = 0;
  // The version byte as it stood in the file when the patch was chosen, before any answer to
  // the unknown-version question: Go compares it with the file as it is then.
  std::uint8_t ChosenVersionByte = 0;
  // Version-0 header values (0..32767), kept from the last version-0 patch read.
  std::int32_t RecordAreaEnd = 0;
  std::int32_t DataLength = 0;
  // Offset of the first byte after the patch header.
  std::int32_t BodyStart = 0;

  // Where the next data block or inserted file goes. Held in 64 bits so that target addresses
  // above 0x7FFFFFFF and data laid down behind them never wrap.
  std::int64_t InsertPos = 0;

  // Entry 0: insert counter of the current run (0, then cycling 1..16).
  // Entries 1..16: ROM offsets of reserved slots, or kNoPosition. Runs reset entry 0 only.
  std::array<std::int64_t, kSlotCount + 1> PointerSlots = MakeInitialSlots();

  // Set by every failed step of a run; cleared when a run starts.
  bool ErrorPending = false;
  // Why the steps of the last run failed: the first kMaxKeptFailures of them, in the order they
  // failed, and how many failed in all (a patch of nothing but broken records fails at each).
  std::vector<RunFailure> Failures;
  std::uint64_t FailureCount = 0;

 private:
  static constexpr std::array<std::int64_t, kSlotCount + 1> MakeInitialSlots() {
    std::array<std::int64_t, kSlotCount + 1> initial{};
    for (int i = 1; i <= kSlotCount; ++i) initial[i] = kNoPosition;
    return initial;
  }
};

}  // namespace engine
