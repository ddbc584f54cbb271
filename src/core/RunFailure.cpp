// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunFailure.h"

#include <cstdio>

namespace core {

// Builds one failure line: the step, then any offsets, then ": " and what failed, then the
// system's text in parentheses when there is any.
std::string Describe(const RunFailure& failure) {
  std::string line = failure.step;
  if (failure.patchOffset) line += " at patch offset " + HexOffset(*failure.patchOffset);
  if (failure.romOffset) {
    // With both offsets set this gives "step at patch offset P, ROM offset R"; with the ROM offset
    // alone it gives "step at ROM offset R".
    line += failure.patchOffset ? ", ROM offset " : " at ROM offset ";
    line += HexOffset(*failure.romOffset);
  }
  line += ": " + failure.what;
  if (!failure.systemError.empty()) line += " (" + failure.systemError + ")";
  return line;
}

}  // namespace core
