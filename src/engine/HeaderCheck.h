// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/PatchSession.h"
#include "fileio/ReadStream.h"

namespace engine {

// Reads the header of the patch open as `patch` again and tells whether it is the header the
// session read when the patch was chosen: the same version byte, for version 0 the same two
// values, and the body starting at the same offset. A patch rebuilt with other texts or another
// version would otherwise have its body read from the wrong place. A header that can no longer
// be read is not the same. The stream is left somewhere inside the header.
bool HeaderUnchanged(fileio::ReadStream& patch, const PatchSession& session);

}  // namespace engine
