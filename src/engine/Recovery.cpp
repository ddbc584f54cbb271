// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Recovery.h"

#include "engine/PatchRun.h"
#include "fileio/File.h"
#include "journal/Journal.h"

namespace engine {

std::string RestoredText(const std::string& romPath) {
  return "The last patch run on " + fileio::NameOf(romPath) +
         " was interrupted. The ROM has been restored to how it was before that run.";
}

void TellRestored(const std::string& romPath, engine::Prompts& prompts) {
  prompts.Message(RestoredText(romPath), kInformationTitle, engine::Icon::Information);
}

// Rolls back any journal a cut-short run left on romPath; only a Restored outcome is told to the
// user here, and any other report goes back to the caller without a message.
journal::RecoveryReport RecoverChosenRom(const std::string& romPath, engine::Prompts& prompts) {
  journal::RecoveryReport report = journal::RecoverFile(romPath);
  if (report.outcome == journal::Recovery::Restored) TellRestored(romPath, prompts);
  return report;
}

void RecoverAtStart(engine::Prompts& prompts) {
  // Each path RecoverStateFolder returns gets its own message, in the order returned, one for each
  // ROM restored.
  for (const std::string& romPath : journal::RecoverStateFolder()) TellRestored(romPath, prompts);
}

}  // namespace engine
