// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/HeaderCheck.h"

#include <cstdint>

#include "patchfile/Format.h"

namespace patchfile {
namespace {

bool ReadsAs(core::ReadStream& patch, std::int32_t expected) {
  auto high = patch.ReadByte();
  auto low = patch.ReadByte();
  std::int32_t value = 0;
  return high && low && ToSigned16(*high, *low, value) && value == expected;
}

}  // namespace

bool HeaderUnchanged(core::ReadStream& patch, const core::PatchSession& session) {
  if (!patch.Seek(kVersionOffset)) return false;
  auto version = patch.ReadByte();
  if (!version || *version != session.ChosenVersionByte) return false;
  if (*version == 0 &&
      (!ReadsAs(patch, session.RecordAreaEnd) || !ReadsAs(patch, session.DataLength))) {
    return false;
  }
  // The texts themselves may change: only where the body starts matters to a run.
  for (int text = 0; text < 4; ++text) {
    if (!patch.ReadUntil(kTextTerminator, nullptr, 0)) return false;
  }
  return patch.Offset() == static_cast<std::uint64_t>(session.BodyStart);
}

}  // namespace patchfile
