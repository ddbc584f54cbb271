// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunFailure.h"

#include <cstdio>

namespace core {
namespace {

std::string Hex8(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string Describe(const RunFailure& failure) {
  std::string line = failure.step;
  if (failure.patchOffset) line += " at patch offset " + Hex8(*failure.patchOffset);
  if (failure.romOffset) {
    line += failure.patchOffset ? ", ROM offset " : " at ROM offset ";
    line += Hex8(*failure.romOffset);
  }
  line += ": " + failure.what;
  if (!failure.systemError.empty()) line += " (" + failure.systemError + ")";
  return line;
}

}  // namespace core
