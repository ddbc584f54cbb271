// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UndoSteps.h"

#include "engine/OpenRom.h"
#include "engine/PatchRun.h"
#include "engine/RomImage.h"
#include "engine/UndoStep.h"

namespace app {
namespace {

// The kept steps of the ROM open as `rom`, newest first.
std::vector<core::StepRecord> KeptSteps(engine::RomImage& rom) {
  std::vector<core::StepRecord> kept;
  const auto identity = rom.Identity();
  if (!identity) return kept;
  for (core::StepRecord& step : core::StepsOf(*identity)) {
    if (step.notKept.empty()) kept.push_back(std::move(step));
  }
  return kept;
}

}  // namespace

UndoResult UndoSteps(const std::string& romPath, std::size_t steps, bool dryRun,
                     core::Prompts& prompts) {
  UndoResult result;
  while (result.undone.size() < steps) {
    engine::RomImage image;
    const engine::RomOpenResult open =
        engine::OpenRomForWriting(image, romPath, {}, prompts, !dryRun);
    switch (open.outcome) {
      case engine::RomOpen::Opened:
        break;
      case engine::RomOpen::CannotOpen:
      case engine::RomOpen::Changed:
        result.outcome = UndoOutcome::CannotOpen;
        result.what = image.LastFailure().what;
        result.system = image.LastFailure().system;
        return result;
      case engine::RomOpen::Busy:
        prompts.Message(engine::kRomBusyText, engine::kErrorTitle, core::Icon::Warning);
        result.outcome = UndoOutcome::Busy;
        return result;
      case engine::RomOpen::Blocked:
        result.outcome = UndoOutcome::Blocked;
        result.what = engine::BlockedText(open.recovery);
        result.system = open.recovery.system;
        return result;
    }
    const std::vector<core::StepRecord> kept = KeptSteps(image);
    if (kept.empty()) break;
    // The newest step whole, its spans too.
    const auto whole = core::ReadStepRecord(kept.front().recordPath);
    if (!whole) {
      result.outcome = UndoOutcome::Failed;
      result.what = "its last undo step " + kept.front().recordPath + " could not be read";
      return result;
    }
    const core::StepRecord& step = *whole;
    if (dryRun) {
      // Only the newest can be checked against the ROM as it is; the rest would be checked in
      // turn as the ones before them were undone.
      const std::string mismatch = engine::StepMismatch(image, step);
      if (!mismatch.empty()) {
        result.outcome = UndoOutcome::Refused;
        result.what = mismatch;
        return result;
      }
      for (std::size_t i = 0; i < kept.size() && result.undone.size() < steps; ++i) {
        result.undone.push_back(kept[i]);
      }
      break;
    }
    const std::string mismatch = engine::StepMismatch(image, step);
    if (!mismatch.empty()) {
      // An undo that committed and died before its step went: the step is spent.
      if (engine::HoldsStateBefore(image, step)) {
        core::RemoveStep(step);
        continue;
      }
      result.outcome = UndoOutcome::Refused;
      result.what = mismatch;
      return result;
    }
    std::string why;
    if (!engine::LayStepDown(image, step, why)) {
      result.outcome = UndoOutcome::Failed;
      result.what = why;
      return result;
    }
    if (!image.Commit()) {
      result.outcome = UndoOutcome::Failed;
      result.what = image.LastFailure().what;
      result.system = image.LastFailure().system;
      return result;
    }
    // Only now is the step spent; killed before this, the next undo finds the ROM as it was
    // before the step's run and drops the step then.
    core::RemoveStep(step);
    result.undone.push_back(step);
  }
  result.outcome = result.undone.empty() ? UndoOutcome::NothingToUndo : UndoOutcome::Undone;
  return result;
}

HistoryResult StepHistory(const std::string& romPath) {
  HistoryResult result;
  const auto identity = core::IdentityByPath(romPath);
  if (!identity) {
    result.what = core::SystemErrorText();
    return result;
  }
  result.found = true;
  result.steps = core::StepsOf(*identity);
  for (const core::StepRecord& step : result.steps) result.space += step.size;
  return result;
}

}  // namespace app
