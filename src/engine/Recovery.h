// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/Prompts.h"
#include "journal/Journal.h"

namespace engine {

// "The last patch run on NAME was interrupted. The ROM has been restored to how it was before
// that run."
std::string RestoredText(const std::string& romPath);

// Tells the user, once, that the ROM at romPath was put back after a cut-short run.
void TellRestored(const std::string& romPath, engine::Prompts& prompts);

// When a ROM is chosen or inspected: rolls back a journal a cut-short run left on it, and says
// so. A journal that stays (Failed) is the caller's to report where it reports anything; every
// write to the ROM is refused while it is there.
journal::RecoveryReport RecoverChosenRom(const std::string& romPath, engine::Prompts& prompts);

// At program start: rolls back the journals left in the state folder, with one message for each
// ROM restored.
void RecoverAtStart(engine::Prompts& prompts);

}  // namespace engine
