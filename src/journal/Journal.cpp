// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an undo journal: made durable before a commit, then removed, kept as an undo step, or
// rolled back from memory when the commit fails.
#include "journal/Journal.h"

#include <new>

#include "fileio/NewFile.h"
#include "journal/JournalFormat.h"
#include "journal/UndoStore.h"

namespace journal {
namespace {

using namespace journal_format;

// Puts the file back from old bytes in memory: a commit that failed, whose journal is complete.
bool PutBack(fileio::File& file, const std::vector<UndoSpan>& spans, std::uint64_t oldLength,
             std::int64_t modified) {
  bool ok = true;
  for (const UndoSpan& span : spans) {
    if (!file.WriteAt(span.offset, span.bytes, span.size)) ok = false;
  }
  return ok && CutAndFlush(file, oldLength, modified);
}

}  // namespace

using namespace journal_format;

bool UndoJournal::Begin(const std::string& path, fileio::File& file, std::uint64_t oldLength,
                        std::uint64_t newLength, const std::vector<UndoSpan>& spans, bool forStep) {
  auto identity = file.Identity();
  if (!identity) return false;
  oldLength_ = oldLength;
  spans_ = spans;
  // Before the first byte changes: what the file looked like, to be put back with its bytes.
  modified_ = file.ModifiedTime().value_or(0);

  // Everything but the old bytes themselves is built here; those go out from where they are.
  const std::string absolute = fileio::AbsolutePath(path);
  std::vector<std::uint8_t> head(kHeadSize + absolute.size());
  std::memcpy(head.data(), kHeadMagic.data(), kHeadMagic.size());
  const std::uint64_t words[kHeadWords - 1] = {
      identity->device, identity->inode, oldLength,       newLength,
      spans.size(),     absolute.size(), identity->birth, static_cast<std::uint64_t>(modified_)};
  for (std::size_t i = 0; i < kHeadWords - 1; ++i) Store64(head.data() + 8 * (i + 1), words[i]);
  std::memcpy(head.data() + kHeadSize, absolute.data(), absolute.size());
  std::vector<std::uint8_t> spanHeads(kSpanHeadSize * spans.size());
  std::vector<fileio::File::Piece> pieces;
  pieces.reserve(2 + 2 * spans.size());
  base::Checksum sum;
  auto add = [&](const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    pieces.push_back({data, n});
    sum.Add(data, n);
  };
  add(head.data(), head.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    std::uint8_t* spanHead = spanHeads.data() + kSpanHeadSize * i;
    Store64(spanHead, spans[i].offset);
    Store64(spanHead + 8, spans[i].size);
    add(spanHead, kSpanHeadSize);
    add(spans[i].bytes, spans[i].size);
  }
  std::array<std::uint8_t, kTailSize> tail{};
  std::memcpy(tail.data(), kTailMagic.data(), kTailMagic.size());
  sum.Add(tail.data(), kTailMagic.size());
  checksum_ = sum.Value();
  Store64(tail.data() + kTailMagic.size(), checksum_);
  pieces.push_back({tail.data(), tail.size()});
  size_ = 0;
  for (const fileio::File::Piece& piece : pieces) size_ += piece.size;

  // Beside the file first; where its folder takes no new file, in the state folder. A journal
  // beside the file gets its note first, so that no journal is ever there without one: killed
  // at any moment, a commit leaves nothing that another name of the file cannot find.
  //
  // A journal that is to be kept as the run's undo step goes to the state folder first, where
  // the step will lie: it needs no note there, which spares the note's two flushes, and it
  // becomes the step by a rename on one file system, never by a copy. Where the state folder
  // cannot take it (its disk full, say), it goes beside the file after all, whose own disk may
  // have room.
  enum Place { kBeside, kInStateFolder };
  const Place order[2] = {forStep ? kInStateFolder : kBeside, forStep ? kBeside : kInStateFolder};
  for (const Place place : order) {
    const bool last = place == order[1];
    std::string journalPath = JournalBeside(path);
    if (place == kInStateFolder) {
      journalPath = JournalInStateFolder(*identity);
      if (journalPath.empty()) {
        if (last) return false;
        continue;
      }
      if (!fileio::MakeFolders(fileio::FolderOf(journalPath))) {
        errorText_ = fileio::SystemErrorText();
        failedInStateFolder_ = true;
        if (last) return false;
        continue;
      }
    } else if (!WriteNote(*identity, journalPath)) {
      failedInStateFolder_ = true;
      return false;
    }
    fileio::File journal = fileio::File::CreateNew(journalPath);
    if (!journal.IsOpen()) {
      errorText_ = journal.ErrorText();
      DropNote();
      continue;
    }
    // Locked before it holds anything, and still ours once locked: a recovery that took the
    // empty file for a dead commit's leftover may have removed it in between.
    const auto mine = journal.Identity();
    const auto named = fileio::IdentityByPath(journalPath);
    const bool ours = journal.TryLockExclusive() != fileio::LockResult::Busy && mine && named &&
                      mine->SameFile(*named);
    if (ours && journal.WriteGatherAt(0, pieces.data(), pieces.size()) && journal.Sync() &&
        fileio::SyncFolder(fileio::FolderOf(journalPath))) {
      path_ = journalPath;
      journal_ = std::move(journal);
      errorText_.clear();
      failedInStateFolder_ = false;
      return true;
    }
    errorText_ = journal.ErrorText();
    failedInStateFolder_ = place == kInStateFolder;
    // The failure above is what Begin tells. A journal that will not go does no harm: cut short,
    // it is removed when found; whole, it rolls back a file not yet touched.
    (void)journal.Close();
    if (ours) (void)fileio::RemoveFile(journalPath);
    DropNote();
    // Beside the file, a journal that cannot be written says the file's own disk cannot take
    // the run either.
    if (last || place == kBeside) return false;
  }
  return false;
}

bool UndoJournal::WriteNote(const fileio::FileIdentity& identity, const std::string& journalPath) {
  // Without a state folder (no home folder at all, or one where no folder can be made) the
  // journal is found by the file's name only, as before there were notes: patching goes on.
  const std::string note = JournalNoteInStateFolder(identity);
  if (note.empty() || !fileio::MakeFolders(fileio::FolderOf(note))) return true;
  // A note left by a commit that died after removing its journal names nothing any more.
  if (fileio::FileExists(note) && !fileio::RemoveFile(note)) {
    errorText_ = fileio::SystemErrorText();
    return false;
  }
  const std::string journal = fileio::AbsolutePath(journalPath);
  std::vector<std::uint8_t> bytes(24 + journal.size());
  std::memcpy(bytes.data(), kNoteMagic.data(), 8);
  Store64(bytes.data() + 8, journal.size());
  std::memcpy(bytes.data() + 16, journal.data(), journal.size());
  base::Checksum sum;
  sum.Add(bytes.data(), 16 + journal.size());
  Store64(bytes.data() + 16 + journal.size(), sum.Value());
  fileio::File file = fileio::File::CreateNew(note);
  if (file.IsOpen() && file.WriteAt(0, bytes.data(), bytes.size()) && file.Sync() &&
      fileio::SyncFolder(fileio::FolderOf(note))) {
    notePath_ = note;
    return true;
  }
  errorText_ = file.ErrorText();
  const bool created = file.IsOpen();
  // The failure above is what counts; a note that will not go names no journal, and goes when
  // it is next found.
  (void)file.Close();
  if (created) (void)fileio::RemoveFile(note);
  return false;
}

void UndoJournal::DropNote() {
  // A note left behind names no journal, and goes when it is next found; it needs no flush.
  if (!notePath_.empty()) (void)fileio::RemoveFile(notePath_);
  notePath_.clear();
}

bool UndoJournal::Remove() {
  if (!fileio::RemoveFile(path_)) {
    errorText_ = fileio::SystemErrorText();
    return false;
  }
  // Should the removal itself not reach the disk, the journal comes back after a power loss and
  // rolls the file back to its old contents: still one whole version of it.
  (void)fileio::SyncFolder(fileio::FolderOf(path_));
  // Flushed when it was written, and gone now: closing it decides nothing.
  (void)journal_.Close();
  DropNote();
  return true;
}

bool UndoJournal::End() {
  return Remove();
}

bool UndoJournal::EndKeeping(const std::string& keptPath) {
  if (!fileio::RenameNoReplace(path_, keptPath)) {
    // Another file system: a copy under a name of its own, flushed, then given the step's name,
    // so that the step is whole or absent whenever the process dies. Until the journal itself
    // goes, a death rolls the run back, and the recovery then drops the step it left.
    // Locked while it is written, so that clearing leftovers never takes a copy under way.
    fileio::NewFile copy(StepJournalCopyPath(keptPath));
    std::vector<std::uint8_t> buffer;
    bool ok = copy.Create(true);
    if (ok) {
      try {
        buffer.resize(kBufferSize);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
    for (std::uint64_t at = 0; ok;) {
      const auto got = journal_.ReadAt(at, buffer.data(), buffer.size());
      if (!got) ok = false;
      if (!ok || *got == 0) break;
      ok = copy.Get().WriteAt(at, buffer.data(), *got);
      at += *got;
    }
    if (!ok) {
      errorText_ = copy.Get().IsOpen() ? copy.Get().ErrorText() : fileio::SystemErrorText();
      return false;
    }
    if (copy.GiveName(keptPath, false, errorText_) != fileio::NewFile::Naming::Named) return false;
    errorText_.clear();
    if (!fileio::RemoveFile(path_)) {
      // Still beside the ROM, the journal would roll the run back, whose step must then go.
      errorText_ = fileio::SystemErrorText();
      // The failure to tell is the journal's; a step that will not go goes with the run once
      // the journal rolls it back.
      (void)fileio::RemoveFile(keptPath);
      (void)fileio::SyncFolder(fileio::FolderOf(keptPath));
      return false;
    }
  }
  // Should the rename not reach the disk, the journal comes back where it was after a power
  // loss and rolls the file back: still one whole version of it.
  (void)fileio::SyncFolder(fileio::FolderOf(keptPath));
  (void)fileio::SyncFolder(fileio::FolderOf(path_));
  // Flushed when it was written, and kept now: closing it decides nothing.
  (void)journal_.Close();
  DropNote();
  return true;
}

std::uint64_t JournalSize(const std::string& path, const std::vector<UndoSpan>& spans) {
  std::uint64_t size = kHeadSize + fileio::AbsolutePath(path).size() + kTailSize;
  for (const UndoSpan& span : spans) size += kSpanHeadSize + span.size;
  return size;
}

bool UndoJournal::RollBack(fileio::File& file) {
  const bool ok = PutBack(file, spans_, oldLength_, modified_) && Remove();
  // Flushed when it was written, and gone or left for later: closing it decides nothing.
  (void)journal_.Close();
  return ok;
}

}  // namespace journal
