// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fileio/File.h"

namespace journal {

// The old bytes of one span of a file that a commit is about to overwrite.
struct UndoSpan {
  std::uint64_t offset = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// An undo journal makes an in-place rewrite of a file all-or-nothing: before the first byte of
// the file changes, the old bytes of every span about to be overwritten and the file's old length
// are safely on disk, with a checksum over all of it. A commit that is cut short (the process
// killed, the power gone) leaves the journal behind, and rolling it back gives the old file
// exactly; a journal cut short itself means the file was never touched.
//
// The journal lives beside the file as a hidden file named after it, or, where that folder
// cannot take it, in the user's state folder. Beside the file, a note in the state folder under
// the file's identity says where it lies, so that any name of the file finds it: a hard link,
// or the file renamed after the commit died. While a commit is under way its journal is locked,
// so that no other process takes it for the leftover of a dead one.
class UndoJournal {
 public:
  UndoJournal() = default;
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Writes the journal for the file at path, open as `file`, and flushes it and its folder entry
  // to disk; where it lies beside the file, a note in the state folder says so under the file's
  // identity. False when the journal could not be made durable; nothing is then left behind.
  // The spans' bytes must stay valid until End or RollBack.
  //
  // It lies beside the file where that folder takes it, else in the state folder. A journal
  // `forStep` (to be kept by EndKeeping) lies in the state folder where that takes it, else
  // beside the file: there it needs no note, and becomes the step by a rename within the state
  // folder's own file system.
  [[nodiscard]] bool Begin(const std::string& path, fileio::File& file, std::uint64_t oldLength,
                           std::uint64_t newLength, const std::vector<UndoSpan>& spans,
                           bool forStep = false);

  // The file holds its new contents, flushed: the journal goes, and its removal is flushed.
  [[nodiscard]] bool End();

  // The same, but the journal is kept under keptPath (a new name, in the undo folder) as the
  // run's undo step instead of removed: renamed where both lie on one file system, else copied
  // under keptPath + ".part", flushed, renamed to keptPath, and removed. False when it could not
  // be kept; it is then still where it was, for End, and nothing is left under keptPath.
  [[nodiscard]] bool EndKeeping(const std::string& keptPath);

  // Writes the old bytes back, cuts the file to its old length, flushes it, then removes the
  // journal. When any of that fails the journal stays, to be rolled back later.
  [[nodiscard]] bool RollBack(fileio::File& file);

  const std::string& Path() const { return path_; }
  // What the system said when Begin, End or RollBack failed, or empty.
  const std::string& ErrorText() const { return errorText_; }
  // Begin failed in the state folder (its note, or the journal itself where it lies there), not
  // beside the file.
  bool FailedInStateFolder() const { return failedInStateFolder_; }
  // The checksum the journal ends with, and its size, once Begin has written it: what tells this
  // journal from any other, so that an undo step's record can name its own.
  std::uint64_t JournalChecksum() const { return checksum_; }
  std::uint64_t JournalBytes() const { return size_; }
  // The file's modification time when Begin wrote the journal, before any change; 0 when it
  // could not be told.
  std::int64_t ModifiedBefore() const { return modified_; }

 private:
  // Writes the note that says where the journal will lie, flushed, under the file's identity.
  [[nodiscard]] bool WriteNote(const fileio::FileIdentity& identity,
                               const std::string& journalPath);
  // Removes the note, if there is one.
  void DropNote();
  // Removes the journal, flushed from its folder, and then its note.
  [[nodiscard]] bool Remove();

  std::string path_;
  std::string notePath_;  // empty when there is none
  std::string errorText_;
  fileio::File journal_;
  std::uint64_t oldLength_ = 0;
  std::int64_t modified_ = 0;
  std::vector<UndoSpan> spans_;
  std::uint64_t checksum_ = 0;
  std::uint64_t size_ = 0;
  bool failedInStateFolder_ = false;
};

// The longest file a journal may speak of: a commit never makes a longer one, so a journal that
// names a larger length is no journal of ours, and rolling it back could make a file of terabytes.
inline constexpr std::uint64_t kMaxJournaledLength = std::uint64_t{1} << 36;

// The name of the journal of the file at path when it lies beside it.
std::string JournalBeside(const std::string& path);
// The name of the journal of a file in the state folder; empty when there is no state folder.
std::string JournalInStateFolder(const fileio::FileIdentity& identity);
// The name of the note in the state folder that says where the journal of a file lies when it
// lies beside the file, so that any name of the file finds it (a hard link, a rename); empty
// when there is no state folder.
std::string JournalNoteInStateFolder(const fileio::FileIdentity& identity);

// What a journal kept as an undo step says of the run it undoes.
struct KeptJournal {
  fileio::FileIdentity identity;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::uint64_t spanCount = 0;
  std::uint64_t checksum = 0;  // the checksum it ends with
};

// Reads a kept journal once, in bounded memory, handing each span's old bytes to
// take(offset, data, n), in pieces, in the order they were journaled, while it checks the
// journal; take returns false to be handed no more. Only true vouches for what take was given:
// false, with why, when the journal is missing, damaged or cannot be read (take may have been
// handed some of its bytes by then, which the caller must drop), or take stopped.
[[nodiscard]] bool ReadKeptJournal(
    const std::string& path, KeptJournal& head,
    const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& take,
    std::string& why);

// The size a journal of these spans takes on disk.
std::uint64_t JournalSize(const std::string& path, const std::vector<UndoSpan>& spans);

enum class Recovery {
  Nothing,   // no journal was left for the file
  Restored,  // a journal was rolled back: the file is as it was before the cut-short commit
  Failed,    // a journal was left and not rolled back; it stays, and nothing may write the file
  Busy,      // another handle is working on the file right now; nothing was done
};

struct RecoveryReport {
  Recovery outcome = Recovery::Nothing;
  std::string journal;  // the journal rolled back or left, when there was one
  // For Failed: why the journal was not rolled back, naming it ("its undo journal /a/.b.bin.
  // zqv-journal could not be read"), and the system's words, or empty.
  std::string why;
  std::string system;
};

// Rolls back a journal left for the file at path, which is open as `file` for update and locked
// by the caller. The journal is looked for beside the file under path's name and in the state
// folder under the file's identity. A journal that is provably incomplete or damaged (read whole,
// its length, magics or checksum disagree) is removed; one that belongs to another file is left
// alone; one that cannot be read, or that does not fit the file as a cut-short commit would have
// left it, stays and makes the outcome Failed.
[[nodiscard]] RecoveryReport RecoverFile(const std::string& path, fileio::File& file);

// The same, opening and locking the file itself; the file is not opened at all when no journal
// could belong to it.
[[nodiscard]] RecoveryReport RecoverFile(const std::string& path);

// At program start: every journal the state folder holds or points to is rolled back or, when
// incomplete or damaged, removed. Returns the paths of the files restored.
std::vector<std::string> RecoverStateFolder();

}  // namespace journal
