// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/PatchRun.h"

#include <cstdio>

#include "base/Hex.h"
#include "engine/HeaderCheck.h"
#include "engine/OpenRom.h"
#include "engine/RunContext.h"
#include "engine/RunVisitor.h"
#include "engine/TargetAddress.h"
#include "patchfile/BodyWalker.h"

namespace engine {

const char* RefusalText(RunResult result) {
  switch (result) {
    case RunResult::Ran:
      return "";
    case RunResult::PatchChanged:
      return kPatchChangedText;
    case RunResult::RomChanged:
      return kRomChangedText;
    case RunResult::RomBusy:
      return kRomBusyText;
  }
  return "";
}

std::string UnknownInstructionText(unsigned opcode, std::uint64_t offset) {
  return "Unknown instruction: " + base::Hex(opcode & 0xFFu, 2) + " at " + base::HexOffset(offset);
}

std::string UnsupportedFormatText(unsigned version) {
  return "Unsupported format: " + base::Hex(version & 0xFFu, 2);
}

RunResult ApplyPatch(engine::PatchSession& session, engine::Prompts& prompts,
                     engine::FileDialog& insertDialog, const RunOptions& options,
                     RunSummary* summary) {
  RunContext run{session,
                 options.targetAddress,
                 prompts,
                 insertDialog,
                 fileio::ReadStream(session.PatchPath),
                 {},
                 {}};

  // Files changed since they were chosen are refused before anything else happens. A file that
  // cannot be opened at all is no refusal: the run goes on and each step that needs it fails.
  if (run.patch.IsOpen() && !HeaderUnchanged(run.patch, session)) {
    return RunResult::PatchChanged;
  }
  // The ROM through the one guarded open: the file chosen, locked, with a run cut short on it
  // undone first. A dry run writes nothing, so it leaves a journal alone.
  const RomOpenResult rom =
      OpenRomForWriting(run.rom, session.RomPath, session.RomIdentity, prompts, !options.dryRun);
  if (rom.outcome == RomOpen::Changed) return RunResult::RomChanged;
  if (rom.outcome == RomOpen::Busy) return RunResult::RomBusy;
  // The chosen file as it is now: the next Go in the same window compares with this.
  if (rom.outcome == RomOpen::Opened && session.RomIdentity) session.RomIdentity = rom.identity;
  if (options.dryRun && options.dryRunSink && run.rom.IsOpen()) {
    run.rom.SendWritesTo(options.dryRunSink);
  }

  session.ErrorPending = false;
  session.Failures.clear();
  session.FailureCount = 0;
  session.InsertPos = static_cast<std::int64_t>(TargetAddressValue(options.targetAddress));
  session.PointerSlots[0] = 0;
  if (!run.patch.IsOpen()) {
    run.Fail({"opening the patch", {}, {}, "the patch could not be opened", run.patch.ErrorText()});
  }
  if (rom.outcome == RomOpen::CannotOpen) {
    run.Fail({"opening the ROM", {}, {}, run.rom.LastFailure().what, run.rom.LastFailure().system});
  } else if (rom.outcome == RomOpen::Blocked) {
    // The run goes on as on a ROM that cannot be opened, and says why.
    run.Fail({"undoing a run cut short on the ROM",
              {},
              {},
              BlockedText(rom.recovery),
              rom.recovery.system});
  }
  // Only a patch that is not open cannot be moved in, and that has been said.
  (void)run.patch.Seek(static_cast<std::uint64_t>(session.BodyStart));

  if (session.FormatVersion <= 1) {
    RunVisitor visitor(run);
    patchfile::WalkBody(
        run.patch,
        patchfile::BodyShape{session.FormatVersion, session.RecordAreaEnd, session.DataLength,
                             static_cast<std::uint64_t>(session.BodyStart)},
        visitor);
  } else {
    prompts.Message(UnsupportedFormatText(session.FormatVersion), kErrorTitle,
                    engine::Icon::Warning);
  }

  RunSummary done;
  if (run.rom.IsOpen()) {
    done.romOpened = true;
    // Only asked for by those who show it: it compares every byte written with the file.
    if (summary) {
      RomImage::Changes changes;
      const bool compared =
          run.rom.Summarise(changes, options.rangesListed, done.oldLength, done.newLength);
      done.ranges = std::move(changes.ranges);
      done.rangeCount = changes.count;
      done.bytesChanged = changes.changed;
      done.bytesWritten = run.rom.BytesWritten();
      done.alreadyApplied = compared && changes.count == 0;
    }
    std::optional<journal::StepRequest> step = options.keepStep;
    if (step) {
      step->patchFile = fileio::AbsolutePath(session.PatchPath);
      step->address = options.targetAddress;
      if (step->command.empty()) step->command = "apply";
      step->bytesChanged = done.bytesChanged;
    }
    if (options.dryRun) {
      if (options.inspectDryRun) options.inspectDryRun(run.rom);
      run.rom.Close();
    } else if (run.rom.Commit(step ? &*step : nullptr, &done.step, options.undoLimits)) {
      // Only now does the ROM file change: the run's writes go out together, all or nothing.
      done.written = true;
      // What failed once the ROM held them is a failure of its own, which says it does.
      const RomImage::Failure& after = run.rom.AfterCommit();
      if (!after.what.empty()) {
        run.Fail({"closing the ROM",
                  {},
                  {},
                  "the ROM is patched, its changes flushed to disk, but " + after.what,
                  after.system});
      }
    } else {
      run.Fail({"writing the ROM back",
                {},
                {},
                run.rom.LastFailure().what,
                run.rom.LastFailure().system});
    }
  }
  if (summary) *summary = std::move(done);
  if (!run.patch.Close()) {
    run.Fail({"closing the patch", {}, {}, "the patch could not be closed", run.patch.ErrorText()});
  }
  return RunResult::Ran;
}

}  // namespace engine
