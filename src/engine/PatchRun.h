// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "engine/WriteSink.h"
#include "journal/UndoStore.h"

namespace engine {

class RomImage;

inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kInformationTitle = "Information";
inline constexpr const char* kFileSkippedText = "File skipped.";

inline constexpr const char* kPatchChangedText =
    "The patch has changed since it was chosen. Choose it again.";
inline constexpr const char* kRomChangedText =
    "The ROM has changed since it was chosen. Choose it again.";
inline constexpr const char* kRomBusyText =
    "The ROM is being patched by another window or zqv-patch.";

// How Go's call of the run ended. Every way but Ran is refused before anything was read of the
// body or written, and leaves the session as it was.
enum class RunResult {
  Ran,           // the run went through; ErrorPending tells whether any step failed
  PatchChanged,  // the patch's header is no longer the one read when it was chosen
  RomChanged,    // the ROM's name leads to another file than the one chosen
  RomBusy,       // another window or process is patching the ROM
};

struct RunOptions {
  // The whole run on the in-memory image, and nothing written at all: no journal, no change of
  // the ROM (nor a roll-back of one left there).
  bool dryRun = false;
  // How many of the changed ranges the summary lists; it counts them all whatever this is.
  std::size_t rangesListed = static_cast<std::size_t>(-1);
  // Keep the run's journal as an undo step (the command line does; the windows keep none). The
  // run fills in the address, the patch's file and the bytes changed; its name is the caller's.
  std::optional<journal::StepRequest> keepStep;
  // The target address: the normalised text of the address box ("0x" and eight characters), read
  // as the address itself and, pair by pair, as the bytes of the pointers the run writes.
  std::string targetAddress;
  journal::UndoLimits undoLimits;
  // For a dry run: where its writes go instead of the image (RomImage::SendWritesTo), so that
  // they can be checked as they come; none when the image is to hold them.
  WriteSink* dryRunSink = nullptr;
  // For a dry run: called with the ROM's image at the end, before it is dropped. Not called when
  // the ROM could not be opened.
  std::function<void(RomImage&)> inspectDryRun;
};

// The options of a plain run at a target address (the address box's normalised text).
inline RunOptions RunAt(std::string targetAddress) {
  RunOptions options;
  options.targetAddress = std::move(targetAddress);
  return options;
}

// What a run did to the ROM, or in a dry run would have done.
struct RunSummary {
  bool romOpened = false;
  // The write-back went through (a dry run never writes): the ranges below are in the file.
  bool written = false;
  // [start, end) of every range of bytes the run changes, in offset order, neighbours joined:
  // bytes written with a value the ROM did not hold, and growth. Only the first
  // RunOptions::rangesListed of them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::uint64_t rangeCount = 0;    // all the ranges, listed or not
  std::uint64_t bytesChanged = 0;  // in all the ranges
  std::uint64_t bytesWritten = 0;  // by all of the run's writes, each counted whole
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  // The ROM already held every byte the run wrote and did not grow: the patch was applied
  // before (or writes nothing).
  bool alreadyApplied = false;
  // Whether the run's undo step was kept, when one was asked for.
  journal::StepKept step;
};

// The warning text for a refused run (titled "Error"); empty for Ran.
const char* RefusalText(RunResult result);

// "Unknown instruction: 0x3F at 0x0000001C"
std::string UnknownInstructionText(unsigned opcode, std::uint64_t offset);
// "Unsupported format: 0x07"
std::string UnsupportedFormatText(unsigned version);

// Applies the session's patch to the session's ROM in place, at options.targetAddress. Never stops
// early: each failed step sets session.ErrorPending and the run goes on. The ROM file is changed
// only at the end of the run, in one all-or-nothing write-back, and stays locked against other runs
// throughout. A journal left on the ROM by a cut-short run is rolled back first, and the user told.
// insertDialog is the window's insert-file dialog; insert-file instructions rewrite its title and
// filter, which it keeps afterwards.
RunResult ApplyPatch(engine::PatchSession& session, engine::Prompts& prompts,
                     engine::FileDialog& insertDialog, const RunOptions& options,
                     RunSummary* summary = nullptr);

}  // namespace engine
