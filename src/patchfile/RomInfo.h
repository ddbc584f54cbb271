// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "core/PatchSession.h"
#include "core/WindowModel.h"

namespace patchfile {

// True when the path names a ROM: its last three characters, upper-cased, are "BIN".
bool IsRomPath(std::string_view path);

// Reads the title and product code of the ROM named by session.RomPath into RNameT and IDT.
// Stops silently at the first field the file cannot supply; that box keeps its text.
void ReadRomInfo(const core::PatchSession& session, core::WindowModel& model);

}  // namespace patchfile
