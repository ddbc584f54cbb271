// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/RomChecks.h"
#include "engine/PatchRun.h"
#include "engine/Prompts.h"
#include "engine/RunFailure.h"

// A patch applied to a ROM named on the command line, as choosing both, typing the address and
// Go do in the window: the same Patcher, so that the two never drift apart.
namespace app {

struct ApplyRequest {
  std::string patch;
  std::string rom;
  std::string at;  // as typed in the address box, or "eof" in any case for the ROM's end
  bool dryRun = false;
  bool keepStep = false;  // keep the old bytes as an undo step (never in a dry run)
  // How many changed ranges the summary lists; it counts them all.
  std::size_t rangesListed = static_cast<std::size_t>(-1);
};

enum class ApplyOutcome {
  Complete,            // "Patching complete!"
  CompleteWithErrors,  // "Patching complete. There were errors."
  // Nothing was run, for one of these reasons:
  NotPatchName,     // the patch is not named .ZQV
  InterleavedRom,   // the ROM is an interleaved image, which the patch would scramble
  NotRomName,       // the ROM is named neither .bin, .md nor .gen
  PatchUnreadable,  // the patch cannot be opened at all (`system` says why)
  PatchRefused,     // the patch was refused, and the prompts said why
  RomUnusable,      // the ROM cannot be used (`romProblem` says why)
  NoEnd,            // the ROM's end is no address; the prompts said why
  Refused,          // the address was invalid, a file changed, or the ROM is busy; as said
};

struct ApplyResult {
  ApplyOutcome outcome = ApplyOutcome::Refused;
  bool Ran() const {
    return outcome == ApplyOutcome::Complete || outcome == ApplyOutcome::CompleteWithErrors;
  }
  std::string system;     // PatchUnreadable: the system's words, or empty
  RomProblem romProblem;  // RomUnusable
  bool dryRun = false;
  // For a run: the ROM as the run named it, what it did, and why its steps failed (the first
  // engine::kMaxKeptFailures of failureCount).
  std::string romPath;
  engine::RunSummary summary;
  bool errorPending = false;
  std::vector<engine::RunFailure> failures;
  std::uint64_t failureCount = 0;
};

// The names and the ROM's layout, checked before anything else so that nothing is opened for a
// call that cannot run: NotPatchName, InterleavedRom or NotRomName, or nothing when they pass.
std::optional<ApplyOutcome> CheckApplyNames(const ApplyRequest& request);

// Chooses the patch and the ROM, takes the address and runs Go, for names CheckApplyNames has
// passed. Every message goes through prompts, which also answer its questions and insert-file
// dialogs.
ApplyResult Apply(const ApplyRequest& request, engine::Prompts& prompts);

// Whether the ROM held the patch already, as far as the run can tell.
enum class AppliedBefore {
  No,        // the run would change or grow the ROM
  Yes,       // the ROM holds every byte the patch writes
  NotKnown,  // it holds every byte the run wrote, but a failed step or a skipped insert left
             // part of the patch untried
};
AppliedBefore WasAppliedBefore(const ApplyResult& result, int insertsSkipped);

// The ROM's length after the call: what a dry run would leave, what a written run left, and the
// old length when nothing was written.
std::uint64_t LengthAfter(const ApplyResult& result);

}  // namespace app
