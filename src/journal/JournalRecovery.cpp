// SPDX-License-Identifier: GPL-3.0-or-later
// Recovering from a commit cut short: a journal left beside a file, in the state folder, or
// beside another name of the file as its note says, rolled back or, when provably broken,
// removed.
#include <new>

#include "base/Hex.h"
#include "journal/Journal.h"
#include "journal/JournalFormat.h"
#include "journal/UndoStore.h"

namespace journal {
namespace {

using namespace journal_format;

// Puts the file back from a journal checked whole, span by span through the buffer.
bool PutBackFrom(fileio::File& journal, std::vector<std::uint8_t>& buffer, const JournalInfo& info,
                 fileio::File& file, std::string& system) {
  Reader in(journal, buffer, info.spansAt);
  for (std::uint64_t i = 0; i < info.spanCount; ++i) {
    std::uint8_t spanHead[kSpanHeadSize];
    if (!in.Read(spanHead, kSpanHeadSize, nullptr)) {
      system = journal.ErrorText();
      return false;
    }
    std::uint64_t at = Load64(spanHead);
    bool written = true;
    const bool read = in.Next(Load64(spanHead + 8), [&](const std::uint8_t* data, std::size_t n) {
      if (written && !file.WriteAt(at, data, n)) written = false;
      at += n;
    });
    if (!read || !written) {
      system = read ? file.ErrorText() : journal.ErrorText();
      return false;
    }
  }
  if (CutAndFlush(file, info.oldLength, info.modified)) return true;
  system = file.ErrorText();
  return false;
}

// Why the journal cannot be what a commit of this file cut short left, or empty when it can be.
std::string Misfit(const JournalInfo& info, std::uint64_t length) {
  auto number = [](std::uint64_t n) { return std::to_string(n); };
  const std::string lengths =
      number(info.oldLength) + " bytes before that run and " + number(info.newLength) + " after it";
  if (info.oldLength > kMaxJournaledLength || info.newLength > kMaxJournaledLength) {
    return "says the ROM was " + lengths + ", more than a ROM can be";
  }
  if (length < std::min(info.oldLength, info.newLength) ||
      length > std::max(info.oldLength, info.newLength)) {
    return "does not fit the ROM: the ROM is " + number(length) +
           " bytes long, while the journal says " + lengths;
  }
  if (info.spanBeyond) {
    const std::string span =
        base::HexOffset(info.spanBeyond->first) + " to " + base::HexOffset(info.spanBeyond->second);
    return "holds old bytes for " + span + ", past the ROM's length before and after that run (" +
           lengths + ")";
  }
  return {};
}

bool RemoveAndSync(const std::string& path) {
  if (!fileio::RemoveFile(path)) return false;
  // Should the removal not reach the disk, the journal is found again, and again found broken.
  (void)fileio::SyncFolder(fileio::FolderOf(path));
  return true;
}

// Checks a journal open and locked as `journal`; one that is provably broken is removed.
Check CheckOrRemove(fileio::File& journal, const std::string& journalPath,
                    std::vector<std::uint8_t>& buffer, JournalInfo& info, std::string& system) {
  const Check check = CheckJournal(journal, buffer, info, system);
  if (check == Check::Broken) {
    // Cut short while it was written (the file was never touched), or damaged since: it can
    // only do harm.
    // Only read from; closed so that it can go. One that will not go is found broken again.
    (void)journal.Close();
    RemoveAndSync(journalPath);
  }
  return check;
}

enum class NoteState {
  None,   // there is no note
  Stale,  // the note names a journal that is gone
  Leads,  // it names a journal that is there, or cannot be read
};

NoteState StateOfNote(const std::string& notePath, const fileio::FileIdentity& identity) {
  if (notePath.empty() || !fileio::FileExists(notePath)) return NoteState::None;
  std::string journalPath;
  switch (ReadNote(notePath, &identity, journalPath)) {
    case Check::Broken:
      return NoteState::Stale;
    case Check::Unreadable:
      return NoteState::Leads;
    case Check::Whole:
      break;
  }
  return fileio::FileIsAbsent(journalPath) ? NoteState::Stale : NoteState::Leads;
}

RecoveryReport Failure(const std::string& journalPath, const std::string& why,
                       const std::string& system) {
  return {Recovery::Failed, journalPath, "its undo journal " + journalPath + " " + why, system};
}

// One journal that may belong to the file open as `file`, whose identity is `identity`.
RecoveryReport RecoverFrom(const std::string& journalPath, fileio::File& file,
                           const fileio::FileIdentity& identity) {
  if (journalPath.empty() || fileio::FileIsAbsent(journalPath)) return {};
  // Never through a link: what a link leads to is no journal of ours to roll back or remove.
  fileio::File journal = fileio::File::OpenOwnForReading(journalPath);
  if (!journal.IsOpen()) {
    if (fileio::FileIsAbsent(journalPath)) return {};
    // A folder or a FIFO of that name (made to keep journals out of the ROM's folder) is no
    // journal.
    const auto what = fileio::IdentityByPath(journalPath);
    if (what && !what->regular) return {};
    return Failure(journalPath, "could not be opened", journal.ErrorText());
  }
  if (journal.TryLockExclusive() == fileio::LockResult::Busy) {
    return {Recovery::Busy, journalPath, {}, {}};
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(kBufferSize);
  } catch (const std::bad_alloc&) {
    return Failure(journalPath, "could not be read", "no memory is left to read it");
  }
  JournalInfo info;
  std::string system;
  switch (CheckOrRemove(journal, journalPath, buffer, info, system)) {
    case Check::Broken:
      return {};
    case Check::Unreadable:
      return Failure(journalPath, "could not be read", system);
    case Check::Whole:
      break;
  }
  // Another file's, under a name that now leads elsewhere: it stays for that file.
  if (!identity.SameFile(info.identity)) return {};
  const auto length = file.Length();
  if (!length)
    return Failure(journalPath, "could not be checked against the ROM", file.ErrorText());
  const std::string misfit = Misfit(info, *length);
  if (!misfit.empty()) return Failure(journalPath, misfit, {});
  if (!PutBackFrom(journal, buffer, info, file, system)) {
    return Failure(journalPath, "could not be rolled back", system);
  }
  // A run killed after its journal was copied as its undo step, before the journal itself went,
  // left a step of a run that is now undone: it goes before the journal does, so that a death
  // in between rolls back again and finds it then.
  ForgetStepOfRolledBackRun(identity, info.checksum);
  if (!fileio::RemoveFile(journalPath)) {
    return Failure(journalPath, "was rolled back but could not be removed",
                   fileio::SystemErrorText());
  }
  // Should the removal not reach the disk, the journal comes back and puts the same old bytes
  // back again.
  (void)fileio::SyncFolder(fileio::FolderOf(journalPath));
  return {Recovery::Restored, journalPath, {}, {}};
}

int Rank(Recovery r) {
  switch (r) {
    case Recovery::Nothing:
      return 0;
    case Recovery::Restored:
      return 1;
    case Recovery::Failed:
      return 2;
    case Recovery::Busy:
      return 3;
  }
  return 0;
}

// Of two outcomes for one file, the one the caller must hear about.
RecoveryReport Worse(RecoveryReport a, RecoveryReport b) {
  return Rank(a.outcome) >= Rank(b.outcome) ? std::move(a) : std::move(b);
}

bool Blocks(const RecoveryReport& report) {
  return report.outcome == Recovery::Failed || report.outcome == Recovery::Busy;
}

RecoveryReport RecoverKnownFile(const std::string& path, fileio::File& file) {
  const auto identity = file.Identity();
  if (!identity) {
    const std::string beside = JournalBeside(path);
    if (fileio::FileIsAbsent(beside)) return {};
    return Failure(beside, "could not be checked against the ROM", file.ErrorText());
  }
  RecoveryReport result = RecoverFrom(JournalBeside(path), file, *identity);
  if (Blocks(result)) return result;
  result = Worse(result, RecoverFrom(JournalInStateFolder(*identity), file, *identity));
  if (Blocks(result)) return result;

  // A journal beside another name of the file (a hard link, its name before a rename), as the
  // note under its identity says.
  const std::string note = JournalNoteInStateFolder(*identity);
  if (note.empty() || fileio::FileIsAbsent(note)) return result;
  std::string named;
  switch (ReadNote(note, &*identity, named)) {
    case Check::Broken:
      // One that will not go is found broken again next time.
      (void)fileio::RemoveFile(note);
      return result;
    case Check::Unreadable:
      return Worse(result, Failure(note, "could not be read", fileio::SystemErrorText()));
    case Check::Whole:
      break;
  }
  RecoveryReport viaNote = RecoverFrom(named, file, *identity);
  // Restored, or the journal it names is gone or another file's: the note has done its work.
  // One that will not go is read again next time, and names nothing left to do.
  if (!Blocks(viaNote)) (void)fileio::RemoveFile(note);
  return Worse(result, viaNote);
}

// The ROM path a journal in or named by the state folder was written for; nothing when it has
// none to give. A journal that is provably broken is removed.
std::optional<std::string> RomOfJournal(const std::string& journalPath) {
  fileio::File journal = fileio::File::OpenOwnForReading(journalPath);
  if (!journal.IsOpen() || journal.TryLockExclusive() == fileio::LockResult::Busy)
    return std::nullopt;
  std::vector<std::uint8_t> buffer(kBufferSize);
  JournalInfo info;
  std::string system;
  switch (CheckOrRemove(journal, journalPath, buffer, info, system)) {
    case Check::Broken:
      return std::nullopt;
    case Check::Unreadable:
      return std::nullopt;
    case Check::Whole:
      break;
  }
  return info.path;
}

// Nothing is known of a journal that could not be looked at: it stays, and writes wait.
RecoveryReport OutOfMemory() {
  RecoveryReport report;
  report.outcome = Recovery::Failed;
  report.why = "its undo journal could not be looked for";
  report.system = "no memory is left";
  return report;
}

}  // namespace

RecoveryReport RecoverFile(const std::string& path, fileio::File& file) {
  try {
    return RecoverKnownFile(path, file);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

RecoveryReport RecoverFile(const std::string& path) {
  try {
    bool any = fileio::FileExists(JournalBeside(path));
    NoteState note = NoteState::None;
    if (auto identity = fileio::IdentityByPath(path)) {
      const std::string inState = JournalInStateFolder(*identity);
      any = any || (!inState.empty() && fileio::FileExists(inState));
      note = StateOfNote(JournalNoteInStateFolder(*identity), *identity);
      any = any || note == NoteState::Leads;
    }
    if (!any && note == NoteState::None) return {};
    fileio::File file = fileio::File::OpenForUpdate(path);
    // A stale note alone is only cleared up, and only under the file's lock (a commit may be
    // about to create the journal it names); a file that cannot be opened or locked keeps it.
    if (!file.IsOpen()) {
      if (!any) return {};
      return {Recovery::Failed,
              {},
              "a run cut short on it left an undo journal, and it could not be opened to roll it "
              "back",
              file.ErrorText()};
    }
    if (file.TryLockExclusive() == fileio::LockResult::Busy) {
      return any ? RecoveryReport{Recovery::Busy, {}, {}, {}} : RecoveryReport{};
    }
    return RecoverKnownFile(path, file);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

std::vector<std::string> RecoverStateFolder() {
  std::vector<std::string> restored;
  const std::string folder = fileio::StateFolder();
  if (folder.empty()) return restored;
  // Steps that died while they were written are whole or absent: what they left goes.
  ClearStepLeftovers();
  // A state folder that cannot be listed hides no journal from the ROM it belongs to: each is
  // still found and rolled back when its ROM is next used, under the ROM's own lock.
  const auto names = fileio::FilesIn(folder);
  if (!names) return restored;
  for (const std::string& name : *names) {
    std::string journalPath = folder + "/" + name;
    if (fileio::NameEndsWith(name, kNoteSuffix)) {
      // Followed, never removed here: without the file's lock, a note that names no journal yet
      // may be one a commit is writing right now. Stale ones go when their file is next used.
      const std::string notePath = journalPath;
      if (ReadNote(notePath, nullptr, journalPath) != Check::Whole ||
          fileio::FileIsAbsent(journalPath)) {
        continue;
      }
    } else if (!fileio::NameEndsWith(name, kJournalSuffix)) {
      continue;
    }
    try {
      const auto romPath = RomOfJournal(journalPath);
      if (romPath && RecoverFile(*romPath).outcome == Recovery::Restored) {
        restored.push_back(*romPath);
      }
    } catch (const std::bad_alloc&) {
      // What cannot be read now stays for the next start, or for when the ROM is next used.
    }
  }
  return restored;
}

}  // namespace journal
