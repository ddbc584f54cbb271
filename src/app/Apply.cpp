// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Apply.h"

#include <string_view>

#include "app/Patcher.h"
#include "fileio/File.h"

namespace app {
namespace {

bool IsEof(std::string_view at) {
  if (at.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((at[i] | 0x20) != "eof"[i]) return false;
  }
  return true;
}

ApplyResult NothingRun(ApplyOutcome outcome) {
  ApplyResult result;
  result.outcome = outcome;
  return result;
}

}  // namespace

std::optional<ApplyOutcome> CheckApplyNames(const ApplyRequest& request) {
  if (!IsPatchName(request.patch)) return ApplyOutcome::NotPatchName;
  switch (KindOfRom(request.rom)) {
    case RomKind::Interleaved:
      return ApplyOutcome::InterleavedRom;
    case RomKind::NotRom:
      return ApplyOutcome::NotRomName;
    case RomKind::Plain:
      break;
  }
  return std::nullopt;
}

ApplyResult Apply(const ApplyRequest& request, engine::Prompts& prompts) {
  Patcher patcher(prompts);
  patcher.TakePlainImageNames();
  if (!patcher.ChoosePatch(request.patch)) {
    // A patch that cannot be read at all is no invalid patch: the system says why.
    fileio::File patch = fileio::File::OpenForReading(request.patch);
    if (!patch.IsOpen()) {
      ApplyResult result = NothingRun(ApplyOutcome::PatchUnreadable);
      result.system = patch.ErrorText();
      return result;
    }
    return NothingRun(ApplyOutcome::PatchRefused);
  }
  // Checked before it is chosen: opening it to write may give it another identity (overlayfs
  // copies a file of its lower layer up then), which the choice must know, as the window's
  // choice knows the ROM as it is when it is chosen.
  const auto romProblem = CheckRom(request.rom, !request.dryRun);
  patcher.ChooseRom(request.rom);
  auto unusable = [&] {
    ApplyResult result = NothingRun(ApplyOutcome::RomUnusable);
    result.romProblem = *romProblem;
    return result;
  };
  if (IsEof(request.at)) {
    // EOF is pressed even on a ROM that cannot be used, as in the window: its message comes
    // first.
    const bool took = patcher.TakeEof();
    if (romProblem) return unusable();
    // Its message has said why no address was taken (a ROM of 4 GiB or more has no end to take).
    if (!took) return NothingRun(ApplyOutcome::NoEnd);
  } else {
    patcher.TypeTargetAddress(request.at);
  }
  if (romProblem) return unusable();

  engine::RunOptions options;
  options.dryRun = request.dryRun;
  options.rangesListed = request.rangesListed;
  // A dry run writes nothing to undo.
  if (!request.dryRun && request.keepStep) options.keepStep = journal::StepRequest{};
  ApplyResult result;
  result.dryRun = request.dryRun;
  const GoOutcome outcome = patcher.Go(options, &result.summary);
  if (outcome == GoOutcome::InvalidAddress || outcome == GoOutcome::Refused) {
    return NothingRun(ApplyOutcome::Refused);
  }
  result.outcome =
      outcome == GoOutcome::Complete ? ApplyOutcome::Complete : ApplyOutcome::CompleteWithErrors;
  const engine::PatchSession& session = patcher.Session();
  result.romPath = session.RomPath;
  result.errorPending = session.ErrorPending;
  result.failures = session.Failures;
  result.failureCount = session.FailureCount;
  return result;
}

AppliedBefore WasAppliedBefore(const ApplyResult& result, int insertsSkipped) {
  if (!result.summary.alreadyApplied) return AppliedBefore::No;
  // Only what the run could do says anything about the ROM: a skipped insert or a failed step
  // leaves part of the patch untried.
  if (result.errorPending || insertsSkipped > 0) return AppliedBefore::NotKnown;
  return AppliedBefore::Yes;
}

std::uint64_t LengthAfter(const ApplyResult& result) {
  return result.dryRun || result.summary.written ? result.summary.newLength
                                                 : result.summary.oldLength;
}

}  // namespace app
