// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Recovery.h"

#include "core/File.h"
#include "core/Journal.h"
#include "engine/PatchRun.h"

namespace engine {

std::string RestoredText(const std::string& romPath) {
  return "The last patch run on " + core::NameOf(romPath) +
         " was interrupted. The ROM has been restored to how it was before that run.";
}

void TellRestored(const std::string& romPath, core::Prompts& prompts) {
  prompts.Message(RestoredText(romPath), kInformationTitle, core::Icon::Information);
}

core::RecoveryReport RecoverChosenRom(const std::string& romPath, core::Prompts& prompts) {
  core::RecoveryReport report = core::RecoverFile(romPath);
  if (report.outcome == core::Recovery::Restored) TellRestored(romPath, prompts);
  return report;
}

void RecoverAtStart(core::Prompts& prompts) {
  for (const std::string& romPath : core::RecoverStateFolder()) TellRestored(romPath, prompts);
}

}  // namespace engine
