// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HeaderCheck.h"

#include <cstdint>

#include "patchfile/PatchOpener.h"

namespace engine {

bool HeaderUnchanged(fileio::ReadStream& patch, const PatchSession& session) {
  // The texts themselves may change: only where the body starts matters to a run.
  const auto header = patchfile::ReadPatchHeader(patch, false);
  return header && header->versionByte == session.ChosenVersionByte &&
         (header->versionByte != 0 || (header->recordAreaEnd == session.RecordAreaEnd &&
                                       header->dataLength == session.DataLength)) &&
         header->bodyStart == static_cast<std::uint64_t>(session.BodyStart);
}

}  // namespace engine
