// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Hex.h"

namespace engine {

// Why one step of a run failed, for the user who wants to know more than "There were errors":
// what the step was, where it stood in the patch and in the ROM, and what went wrong, in the
// system's own words where the system said something.
struct RunFailure {
  std::string step;                          // "data record", "writing the ROM back", ...
  std::optional<std::uint64_t> patchOffset;  // where the step began in the patch
  std::optional<std::uint64_t> romOffset;    // where in the ROM it was to write
  std::string what;                          // "the patch ends inside it"
  std::string systemError;                   // "No space left on device", or empty
};

// One line: "data record at patch offset 0x00000014, ROM offset 0x00001000: the patch ends
// inside it".
std::string Describe(const RunFailure& failure);

}  // namespace engine
