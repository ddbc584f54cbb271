// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/File.h"

namespace core {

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
// cannot take it, in the user's state folder. While a commit is under way its journal is locked,
// so that no other process takes it for the leftover of a dead one.
class UndoJournal {
 public:
  UndoJournal() = default;
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Writes the journal for the file at path, open as `file`, and flushes it and its folder entry
  // to disk. False when it could not be made durable; nothing is then left behind. The spans'
  // bytes must stay valid until End or RollBack.
  bool Begin(const std::string& path, File& file, std::uint64_t oldLength, std::uint64_t newLength,
             const std::vector<UndoSpan>& spans);

  // The file holds its new contents, flushed: the journal goes, and its removal is flushed.
  bool End();

  // Writes the old bytes back, cuts the file to its old length, flushes it, then removes the
  // journal. When any of that fails the journal stays, to be rolled back later.
  bool RollBack(File& file);

  const std::string& Path() const { return path_; }
  // What the system said when Begin, End or RollBack failed, or empty.
  const std::string& ErrorText() const { return errorText_; }

 private:
  std::string path_;
  std::string errorText_;
  File journal_;
  std::uint64_t oldLength_ = 0;
  std::vector<UndoSpan> spans_;
};

// The name of the journal of the file at path when it lies beside it.
std::string JournalBeside(const std::string& path);
// The name of the journal of a file in the state folder; empty when there is no state folder.
std::string JournalInStateFolder(const FileIdentity& identity);

enum class Recovery {
  Nothing,   // no journal was left for the file
  Restored,  // a journal was rolled back: the file is as it was before the cut-short commit
  Failed,    // a journal was left, but the file could not be put back; the journal stays
  Busy,      // another handle is working on the file right now; nothing was done
};

// Rolls back a journal left for the file at path, which is open as `file` for update and locked
// by the caller. A journal that is incomplete or damaged is removed silently; one that belongs
// to another file than `file` is left alone.
Recovery RecoverFile(const std::string& path, File& file);

// The same, opening and locking the file itself; the file is not opened at all when no journal
// could belong to it.
Recovery RecoverFile(const std::string& path);

// At program start: every journal in the state folder is rolled back or, when incomplete or
// damaged, removed. Returns the paths of the files restored.
std::vector<std::string> RecoverStateFolder();

}  // namespace core
