// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/HeaderCheck.h"

#include <cstdint>

#include "patchfile/PatchOpener.h"

namespace patchfile {

bool HeaderUnchanged(core::ReadStream& patch, const core::PatchSession& session) {
  // The texts themselves may change: only where the body starts matters to a run.
  const auto header = ReadPatchHeader(patch, false);
  return header && header->versionByte == session.ChosenVersionByte &&
         (header->versionByte != 0 || (header->recordAreaEnd == session.RecordAreaEnd &&
                                       header->dataLength == session.DataLength)) &&
         header->bodyStart == static_cast<std::uint64_t>(session.BodyStart);
}

}  // namespace patchfile
