// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/File.h"

namespace journal {

// Undo steps: for a run of the command line that changed a ROM, the run's own undo journal
// (the old bytes of every span it overwrote, and the old length) is kept in the folder `undo` of
// the state folder instead of removed, beside a small record of the run. Both are named after
// the ROM's identity, so any name of the file finds them, and never lie beside the ROM.
//
//   DEV-INODE-SEQUENCE.zqv-step   the record: when, which patch, at what address, and for every
//                                 span the run wrote a hash of its new bytes, to tell that the
//                                 ROM still holds what the run left
//   DEV-INODE-SEQUENCE.zqv-undo   the journal: what puts the ROM back
//
// The record is written first, so a journal there always has one; a record without its journal
// is a step being written right now, or one that could not be kept, which the record says. The
// record holds the checksum its journal ends with, so that a journal is only ever taken for its
// own record's. A step is whole or absent: a journal copied from another file system arrives
// under a name of its own and is renamed once flushed, and a run whose commit was rolled back
// loses the step it had begun to keep.
//
// Nothing here drops a step because something about it looks wrong: a damaged step stays, is
// listed as damaged and stops every undo behind it, until the user removes its files.

// What a run tells of itself for its step.
struct StepRequest {
  std::string patchFile;           // the patch's path, as given
  std::string patchName;           // the patch's Name text, UTF-8
  std::string address;             // the target address the run used ("0x00200000"), or empty
  std::string command;             // what made the step: "apply", "fix-checksum"
  std::uint64_t bytesChanged = 0;  // bytes the run gave a new value, growth included
};

// Whether a run kept its undo step.
struct StepKept {
  bool asked = false;
  bool kept = false;
  std::string why;              // when asked and not kept
  bool nothingChanged = false;  // not kept because the run changed no byte and no length
};

// Why a run that changed nothing keeps no step.
inline constexpr const char* kNothingChanged = "nothing changed";

// One span the run wrote, and a hash of the bytes it left there.
struct StepSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t newHash = 0;
};

struct StepRecord {
  fileio::FileIdentity identity;
  std::uint64_t sequence = 0;           // grows with every step of the file
  std::int64_t madeAtMicroseconds = 0;  // since 1970, UTC
  std::string romPath;                  // the ROM's absolute path when the step was made
  StepRequest request;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::vector<StepSpan> spans;
  std::uint64_t growthHash = 0;  // of the bytes [oldLength, newLength) the run left
  std::string notKept;           // when not empty: the step could not be kept, and why
  // The checksum the step's journal ends with, and its size; records of earlier versions have
  // neither (journalKnown false).
  bool journalKnown = false;
  std::uint64_t journalChecksum = 0;
  std::uint64_t journalSize = 0;
  // The ROM's modification time (fileio::File::ModifiedTime) before and after the run: with the
  // lengths, what the ROM looked like on either side of it. 0 where it could not be told, and
  // in records of earlier versions.
  std::int64_t modifiedBefore = 0;
  std::int64_t modifiedAfter = 0;

  // Where it lies, and the space both files take (filled in when read).
  std::string recordPath;
  std::string journalPath;
  std::uint64_t size = 0;
  // When not empty, the step's files are there but cannot be trusted, and why: only its
  // sequence and paths are then known.
  std::string damaged;
};

// How much the steps may take: the newest steps of each ROM, and all ROMs' steps together.
struct UndoLimits {
  std::size_t stepsPerRom = 16;
  std::uint64_t totalBytes = std::uint64_t{1} << 30;
};

// The folder of the steps; empty when there is no state folder.
std::string UndoFolder();

// The names of the next step of the file: record and journal. Its number is one past the
// highest any file of the file's steps carries, so the undo folder must be read whole: nothing,
// and why, when it cannot be, when there is no state folder, or when the numbers are used up.
struct StepPaths {
  std::uint64_t sequence = 0;
  std::string record;
  std::string journal;
};
[[nodiscard]] std::optional<StepPaths> NextStepPaths(const fileio::FileIdentity& identity,
                                                     std::string& why);

// The highest number a step's name can carry.
inline constexpr std::uint64_t kLastStepNumber = 999999999999;

// The name a step's journal is copied under from another file system, before it takes its own:
// the undo store clears what a copy that died left under it.
std::string StepJournalCopyPath(const std::string& journalPath);

// The size of the record as WriteStepRecord writes it.
std::uint64_t StepRecordSize(const StepRecord& record);

// Writes the record whole or not at all (a temporary file flushed, then renamed to path).
[[nodiscard]] bool WriteStepRecord(const StepRecord& record, const std::string& path,
                                   std::string& system);
// Reads a record, never through a link; nothing when it is missing or damaged, and then why,
// when asked. Without spans only its head is read, and not checked against the record's
// checksum: enough to prune by, not to undo or list it.
[[nodiscard]] std::optional<StepRecord> ReadStepRecord(const std::string& path,
                                                       bool withSpans = true,
                                                       std::string* why = nullptr);

// The file's steps, newest first (by their sequence), without their spans: those kept (record
// and journal both there), the records of those that could not be kept, and those damaged. A
// record whose journal is missing is damaged; without the file's lock (`locked` false) it may
// also be a step being written right now, which its reason then says.
struct StepList {
  bool read = false;   // the undo folder was read whole; else `system` says why not
  std::string system;  // with the folder's name
  std::vector<StepRecord> steps;
  // Names in the folder that start like the file's steps but are no name of ours.
  std::vector<std::string> strangers;
};
StepList StepsOf(const fileio::FileIdentity& identity, bool locked = false);

// Why the step's journal is not the one its record names (missing, no plain file, another size,
// another checksum), or empty when it is. Reads only the journal's end.
std::string StepJournalMismatch(const StepRecord& step);

// Whether the undo folder lets a step be removed once it is undone.
bool StepsRemovable();

// Removes a step: the journal first, so a step is never left with a journal and no record.
[[nodiscard]] bool RemoveStep(const StepRecord& step);

// The commit of the run whose journal ended with `checksum` was rolled back: the step that run
// began to keep, the newest of the file's if it is that run's, goes with the leftovers of its
// copy.
void ForgetStepOfRolledBackRun(const fileio::FileIdentity& identity, std::uint64_t checksum);

// Removes the leftovers of steps that died while they were written (a record's temporary file, a
// journal's copy under its temporary name) that no process is writing now.
void ClearStepLeftovers();

// Drops what is over the limits, only ever the oldest steps of a file by their sequence, so
// that the steps left still undo back to a state the file had: the steps of each file past its
// newest stepsPerRom, then, while all files' steps together pass totalBytes, the oldest step of
// one file after another. `keep` (a record's path) is the step just made, which never goes.
// Nothing else: a step whose ROM's name now leads elsewhere may belong to the same file under a
// new name. A folder that cannot be read whole is left as it is.
void PruneSteps(const UndoLimits& limits, const std::string& keep = {});

// Pruning folded into the keeping of a step, so that it costs no flush of its own: the steps
// PruneSteps would drop, counting `incoming` (a step about to be written, with its record's path
// and the space it will take) among its file's, only have their records renamed aside, unflushed.
// Once a flush of the undo folder has made those renames durable (the one that names the new
// record), FinishRemovals removes what is left of them, for the next flush of the folder to carry.
// Killed anywhere in between, clearing leftovers finishes each removal; no step is ever left
// with a journal and no record.
std::vector<StepRecord> PruneStepsBefore(const UndoLimits& limits, const StepRecord& incoming);
void FinishRemovals(const std::vector<StepRecord>& aside);

// Microseconds since 1970, UTC, when a step is made: shown by history, and used only to choose
// between files when the space of all steps runs out, never to order one file's steps.
std::int64_t MicrosecondsNow();
// Makes MicrosecondsNow answer `clock()` instead of the system's clock (nullptr: the clock again),
// so that tests can set the clock back.
void SetStepClockForTesting(std::int64_t (*clock)());

}  // namespace journal
