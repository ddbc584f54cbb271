// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "app/WindowModel.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"

namespace app {

// Tests the chosen path, makes it the session's patch and shows what its header says: its path
// at once, then its four texts once the header is read. A header that cannot be read whole
// clears the patch again and says so, so a half-read header never feeds a run; a No to an
// unknown version clears it too. Go becomes enabled with a patch and a ROM chosen.
void OpenPatch(const std::string& path, engine::PatchSession& session, WindowModel& model,
               engine::Prompts& prompts);

// Shows the title and product code of the session's ROM. Stops silently at the first field the
// file cannot supply; that box keeps its text.
void ShowRomInfo(const engine::PatchSession& session, WindowModel& model);

}  // namespace app
