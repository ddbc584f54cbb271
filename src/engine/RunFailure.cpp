// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RunFailure.h"

#include <cstdio>
#include <utility>

#include "base/Text.h"

namespace engine {

std::string Describe(const RunFailure& failure) {
  std::string line = failure.step;
  if (failure.patchOffset) line += " at patch offset " + base::HexOffset(*failure.patchOffset);
  if (failure.romOffset) {
    // With a patch offset already named, the ROM offset follows after a comma; alone, it takes the
    // " at " itself, so the line reads the same either way.
    line += failure.patchOffset ? ", ROM offset " : " at ROM offset ";
    line += base::HexOffset(*failure.romOffset);
  }
  line += ": " + failure.what;
  return base::WithSystemText(std::move(line), failure.systemError);
}

}  // namespace engine
