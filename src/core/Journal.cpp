// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/Checksum.h"
#include "core/UndoStore.h"

namespace core {
namespace {

// Layout, every number a little-endian 64-bit word:
//   "ZQVUNDO2", device, inode, old length, new length, span count, path length, birth,
//   the path's bytes,
//   then for each span its offset, its size and its old bytes,
//   then "ZQVUEND1" and a checksum over everything before it.
// A journal is complete exactly when it is as long as its header says and the checksum holds.
// Journals of earlier versions ("ZQVUNDO1") have no birth word, and are still rolled back.
constexpr std::array<std::uint8_t, 8> kHeadMagic = {'Z', 'Q', 'V', 'U', 'N', 'D', 'O', '2'};
constexpr std::array<std::uint8_t, 8> kHeadMagicV1 = {'Z', 'Q', 'V', 'U', 'N', 'D', 'O', '1'};
constexpr std::array<std::uint8_t, 8> kTailMagic = {'Z', 'Q', 'V', 'U', 'E', 'N', 'D', '1'};
constexpr std::size_t kHeadWords = 8;
constexpr std::size_t kHeadSize = 8 * kHeadWords;
constexpr std::size_t kHeadSizeV1 = kHeadSize - 8;
constexpr std::size_t kSpanHeadSize = 16;
constexpr std::size_t kTailSize = 16;
constexpr const char* kJournalSuffix = ".zqv-journal";
// A kept journal being copied to another file system, before it takes its step's name.
constexpr const char* kCopySuffix = ".part";

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

void Store64(std::uint8_t* p, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// A note in the state folder: "ZQVWHER2", the length of the journal's path, the path, and a
// checksum over everything before it. Notes of earlier versions end in "ZQVWEND1" instead.
constexpr std::array<std::uint8_t, 8> kNoteMagic = {'Z', 'Q', 'V', 'W', 'H', 'E', 'R', '2'};
constexpr std::array<std::uint8_t, 8> kNoteMagicV1 = {'Z', 'Q', 'V', 'W', 'H', 'E', 'R', 'E'};
constexpr std::array<std::uint8_t, 8> kNoteEndMagic = {'Z', 'Q', 'V', 'W', 'E', 'N', 'D', '1'};
constexpr const char* kNoteSuffix = ".zqv-where";
// No path we write is near this long; a journal or note that says otherwise is not ours.
constexpr std::uint64_t kMaxPathLength = std::uint64_t{1} << 20;
// Journals are read through one buffer of this size, so that their size never decides whether
// one can be rolled back.
constexpr std::size_t kBufferSize = 256 * 1024;

// Reads a file front to back through a buffer.
class Reader {
 public:
  Reader(File& file, std::vector<std::uint8_t>& buffer, std::uint64_t at = 0)
      : file_(file), buffer_(buffer), at_(at) {}

  // Hands the next n bytes to take(data, count), in pieces. False when the file could not be
  // read or ended early.
  template <typename Take>
  bool Next(std::uint64_t n, Take take) {
    while (n > 0) {
      if (begin_ == end_ && !Fill()) return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - begin_));
      take(buffer_.data() + begin_, piece);
      begin_ += piece;
      n -= piece;
    }
    return true;
  }

  // The next n bytes into out (or skipped when out is null), added to sum when there is one.
  bool Read(std::uint8_t* out, std::uint64_t n, Checksum* sum) {
    return Next(n, [&](const std::uint8_t* data, std::size_t count) {
      if (out) {
        std::memcpy(out, data, count);
        out += count;
      }
      if (sum) sum->Add(data, count);
    });
  }

  std::uint64_t Position() const { return at_ - (end_ - begin_); }

 private:
  bool Fill() {
    auto got = file_.ReadAt(at_, buffer_.data(), buffer_.size());
    if (!got || *got == 0) return false;
    at_ += *got;
    begin_ = 0;
    end_ = *got;
    return true;
  }

  File& file_;
  std::vector<std::uint8_t>& buffer_;
  std::uint64_t at_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// What reading a journal or a note whole found.
enum class Check {
  Whole,       // complete and intact
  Broken,      // read to its end: its length, magics or checksum disagree
  Unreadable,  // it could not be read (an error, no memory): nothing is known of it
};

// What a whole journal says, without its old bytes.
struct JournalInfo {
  FileIdentity identity;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::string path;
  std::uint64_t spanCount = 0;
  std::uint64_t spansAt = 0;  // where the first span's head lies in the journal
  std::uint64_t checksum = 0;  // the checksum its tail holds, once it proved whole
  // The first span reaching past the larger of the two lengths, if any: [start, end).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> spanBeyond;
};

// Reads the journal front to back in bounded memory and checks it. spanBytes, when given, is
// handed each span's old bytes as they pass, (offset, data, n) in pieces: nothing vouches for
// them unless the journal then proves Whole.
Check CheckJournal(
    File& journal, std::vector<std::uint8_t>& buffer, JournalInfo& info, std::string& system,
    const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& spanBytes = {}) {
  auto unreadable = [&] {
    system = journal.ErrorText();
    if (system.empty()) system = "it changed while it was read";
    return Check::Unreadable;
  };
  const auto length = journal.Length();
  if (!length) return unreadable();
  const std::uint64_t size = *length;
  if (size < kHeadSize + kTailSize) return Check::Broken;
  const std::uint64_t tailAt = size - kTailSize;

  Reader in(journal, buffer);
  Checksum sum;
  std::uint8_t head[kHeadSize];
  if (!in.Read(head, kHeadSizeV1, &sum)) return unreadable();
  const bool v1 = std::memcmp(head, kHeadMagicV1.data(), kHeadMagicV1.size()) == 0;
  if (!v1 && std::memcmp(head, kHeadMagic.data(), kHeadMagic.size()) != 0) return Check::Broken;
  if (!v1 && !in.Read(head + kHeadSizeV1, 8, &sum)) return unreadable();
  const std::uint64_t headSize = v1 ? kHeadSizeV1 : kHeadSize;
  info.identity = {Load64(head + 8), Load64(head + 16), true, v1 ? 0 : Load64(head + 56)};
  info.oldLength = Load64(head + 24);
  info.newLength = Load64(head + 32);
  info.spanCount = Load64(head + 40);
  const std::uint64_t pathLength = Load64(head + 48);
  if (pathLength > kMaxPathLength || pathLength > tailAt - headSize) return Check::Broken;
  info.path.resize(static_cast<std::size_t>(pathLength));
  if (!in.Read(reinterpret_cast<std::uint8_t*>(info.path.data()), pathLength, &sum)) {
    return unreadable();
  }
  info.spansAt = in.Position();

  const std::uint64_t larger = std::max(info.oldLength, info.newLength);
  for (std::uint64_t i = 0; i < info.spanCount; ++i) {
    if (tailAt - in.Position() < kSpanHeadSize) return Check::Broken;
    std::uint8_t spanHead[kSpanHeadSize];
    if (!in.Read(spanHead, kSpanHeadSize, &sum)) return unreadable();
    const std::uint64_t offset = Load64(spanHead);
    const std::uint64_t spanSize = Load64(spanHead + 8);
    if (spanSize > tailAt - in.Position()) return Check::Broken;
    if (!info.spanBeyond && (offset > larger || spanSize > larger - offset)) {
      info.spanBeyond = {offset, offset + std::min(spanSize, ~std::uint64_t{0} - offset)};
    }
    if (!spanBytes) {
      if (!in.Read(nullptr, spanSize, &sum)) return unreadable();
      continue;
    }
    std::uint64_t at = offset;
    const bool read = in.Next(spanSize, [&](const std::uint8_t* data, std::size_t n) {
      sum.Add(data, n);
      spanBytes(at, data, n);
      at += n;
    });
    if (!read) return unreadable();
  }
  if (in.Position() != tailAt) return Check::Broken;
  std::uint8_t tail[kTailSize];
  if (!in.Read(tail, kTailMagic.size(), &sum) || !in.Read(tail + 8, 8, nullptr)) {
    return unreadable();
  }
  if (std::memcmp(tail, kTailMagic.data(), kTailMagic.size()) != 0) return Check::Broken;
  info.checksum = Load64(tail + 8);
  return sum.Value() == info.checksum ? Check::Whole : Check::Broken;
}

// Cuts or grows the file back to its old length and flushes it: the end of every put-back.
bool CutAndFlush(File& file, std::uint64_t oldLength) {
  return file.Truncate(oldLength) && file.Sync();
}

// Puts the file back from old bytes in memory: a commit that failed, whose journal is complete.
bool PutBack(File& file, const std::vector<UndoSpan>& spans, std::uint64_t oldLength) {
  bool ok = true;
  for (const UndoSpan& span : spans) {
    if (!file.WriteAt(span.offset, span.bytes, span.size)) ok = false;
  }
  return ok && CutAndFlush(file, oldLength);
}

// Puts the file back from a journal checked whole, span by span through the buffer.
bool PutBackFrom(File& journal, std::vector<std::uint8_t>& buffer, const JournalInfo& info,
                 File& file, std::string& system) {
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
  if (CutAndFlush(file, info.oldLength)) return true;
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
    char span[64];
    std::snprintf(span, sizeof span, "0x%08llX to 0x%08llX",
                  static_cast<unsigned long long>(info.spanBeyond->first),
                  static_cast<unsigned long long>(info.spanBeyond->second));
    return std::string("holds old bytes for ") + span +
           ", past the ROM's length before and after that run (" + lengths + ")";
  }
  return {};
}

bool RemoveAndSync(const std::string& path) {
  if (!RemoveFile(path)) return false;
  SyncFolder(FolderOf(path));
  return true;
}

// Checks a journal open and locked as `journal`; one that is provably broken is removed.
Check CheckOrRemove(File& journal, const std::string& journalPath,
                    std::vector<std::uint8_t>& buffer, JournalInfo& info, std::string& system) {
  const Check check = CheckJournal(journal, buffer, info, system);
  if (check == Check::Broken) {
    // Cut short while it was written (the file was never touched), or damaged since: it can
    // only do harm.
    journal.Close();
    RemoveAndSync(journalPath);
  }
  return check;
}

// Whether path is a name we give journals: beside a file, a hidden name ending in our suffix;
// in the state folder, the name under the file's identity. A note that names anything else is
// not ours, and what it names is never read, written or removed.
bool IsJournalName(const std::string& path, const FileIdentity* identity) {
  if (path.empty() || AbsolutePath(path) != path) return false;
  const std::string name = NameOf(path);
  if (name.size() > 1 && name[0] == '.' && NameEndsWith(name.substr(1), kJournalSuffix)) {
    return true;
  }
  const std::string inState = identity ? JournalInStateFolder(*identity) : std::string();
  return !inState.empty() && AbsolutePath(inState) == path;
}

// Reads a note: the path of the journal it names, which must be one of our journals' names for
// the file of that identity.
Check ReadNote(const std::string& notePath, const FileIdentity* identity,
               std::string& journalPath) {
  File note = File::OpenOwnForReading(notePath);
  if (!note.IsOpen()) {
    // Gone, or a link, a folder or a FIFO under a note's name: nothing we wrote.
    return FileIsAbsent(notePath) || !IsPlainFile(notePath) ? Check::Broken : Check::Unreadable;
  }
  const auto length = note.Length();
  if (!length) return Check::Unreadable;
  if (*length < 24 || *length > 24 + kMaxPathLength) return Check::Broken;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
  if (!note.ReadExact(bytes.data(), bytes.size())) return Check::Unreadable;
  const std::uint8_t* p = bytes.data();
  if (Load64(p + 8) != bytes.size() - 24) return Check::Broken;
  if (std::memcmp(p, kNoteMagic.data(), 8) == 0) {
    Checksum sum;
    sum.Add(p, bytes.size() - 8);
    if (sum.Value() != Load64(p + bytes.size() - 8)) return Check::Broken;
  } else if (std::memcmp(p, kNoteMagicV1.data(), 8) != 0 ||
             std::memcmp(p + bytes.size() - 8, kNoteEndMagic.data(), 8) != 0) {
    return Check::Broken;
  }
  journalPath.assign(reinterpret_cast<const char*>(p + 16), bytes.size() - 24);
  return IsJournalName(journalPath, identity) ? Check::Whole : Check::Broken;
}

enum class NoteState {
  None,   // there is no note
  Stale,  // the note names a journal that is gone
  Leads,  // it names a journal that is there, or cannot be read
};

NoteState StateOfNote(const std::string& notePath, const FileIdentity& identity) {
  if (notePath.empty() || !FileExists(notePath)) return NoteState::None;
  std::string journalPath;
  switch (ReadNote(notePath, &identity, journalPath)) {
    case Check::Broken:
      return NoteState::Stale;
    case Check::Unreadable:
      return NoteState::Leads;
    case Check::Whole:
      break;
  }
  return FileIsAbsent(journalPath) ? NoteState::Stale : NoteState::Leads;
}

RecoveryReport Failure(const std::string& journalPath, const std::string& why,
                       const std::string& system) {
  return {Recovery::Failed, journalPath, "its undo journal " + journalPath + " " + why, system};
}

// One journal that may belong to the file open as `file`, whose identity is `identity`.
RecoveryReport RecoverFrom(const std::string& journalPath, File& file,
                           const FileIdentity& identity) {
  if (journalPath.empty() || FileIsAbsent(journalPath)) return {};
  // Never through a link: what a link leads to is no journal of ours to roll back or remove.
  File journal = File::OpenOwnForReading(journalPath);
  if (!journal.IsOpen()) {
    if (FileIsAbsent(journalPath)) return {};
    // A folder or a FIFO of that name (made to keep journals out of the ROM's folder) is no
    // journal.
    const auto what = IdentityByPath(journalPath);
    if (what && !what->regular) return {};
    return Failure(journalPath, "could not be opened", journal.ErrorText());
  }
  if (journal.TryLockExclusive() == LockResult::Busy) {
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
  if (!RemoveFile(journalPath)) {
    return Failure(journalPath, "was rolled back but could not be removed", SystemErrorText());
  }
  SyncFolder(FolderOf(journalPath));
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

RecoveryReport RecoverKnownFile(const std::string& path, File& file) {
  const auto identity = file.Identity();
  if (!identity) {
    const std::string beside = JournalBeside(path);
    if (FileIsAbsent(beside)) return {};
    return Failure(beside, "could not be checked against the ROM", file.ErrorText());
  }
  RecoveryReport result = RecoverFrom(JournalBeside(path), file, *identity);
  if (Blocks(result)) return result;
  result = Worse(result, RecoverFrom(JournalInStateFolder(*identity), file, *identity));
  if (Blocks(result)) return result;

  // A journal beside another name of the file (a hard link, its name before a rename), as the
  // note under its identity says.
  const std::string note = JournalNoteInStateFolder(*identity);
  if (note.empty() || FileIsAbsent(note)) return result;
  std::string named;
  switch (ReadNote(note, &*identity, named)) {
    case Check::Broken:
      RemoveFile(note);
      return result;
    case Check::Unreadable:
      return Worse(result, Failure(note, "could not be read", SystemErrorText()));
    case Check::Whole:
      break;
  }
  RecoveryReport viaNote = RecoverFrom(named, file, *identity);
  // Restored, or the journal it names is gone or another file's: the note has done its work.
  if (!Blocks(viaNote)) RemoveFile(note);
  return Worse(result, viaNote);
}

// The ROM path a journal in or named by the state folder was written for; nothing when it has
// none to give. A journal that is provably broken is removed.
std::optional<std::string> RomOfJournal(const std::string& journalPath) {
  File journal = File::OpenOwnForReading(journalPath);
  if (!journal.IsOpen() || journal.TryLockExclusive() == LockResult::Busy) return std::nullopt;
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

std::string StateFolderName(const FileIdentity& identity, const char* suffix) {
  const std::string folder = StateFolder();
  if (folder.empty()) return {};
  return folder + "/" + IdentityName(identity) + suffix;
}

}  // namespace

std::string JournalBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  return (folder == "/" ? "" : folder) + "/." + NameOf(path) + kJournalSuffix;
}

std::string JournalInStateFolder(const FileIdentity& identity) {
  return StateFolderName(identity, kJournalSuffix);
}

std::string JournalNoteInStateFolder(const FileIdentity& identity) {
  return StateFolderName(identity, kNoteSuffix);
}

bool UndoJournal::Begin(const std::string& path, File& file, std::uint64_t oldLength,
                        std::uint64_t newLength, const std::vector<UndoSpan>& spans) {
  auto identity = file.Identity();
  if (!identity) return false;
  oldLength_ = oldLength;
  spans_ = spans;

  // Everything but the old bytes themselves is built here; those go out from where they are.
  const std::string absolute = AbsolutePath(path);
  std::vector<std::uint8_t> head(kHeadSize + absolute.size());
  std::memcpy(head.data(), kHeadMagic.data(), kHeadMagic.size());
  const std::uint64_t words[kHeadWords - 1] = {identity->device, identity->inode, oldLength,
                                               newLength,        spans.size(),    absolute.size(),
                                               identity->birth};
  for (std::size_t i = 0; i < kHeadWords - 1; ++i) Store64(head.data() + 8 * (i + 1), words[i]);
  std::memcpy(head.data() + kHeadSize, absolute.data(), absolute.size());
  std::vector<std::uint8_t> spanHeads(kSpanHeadSize * spans.size());
  std::vector<File::Piece> pieces;
  pieces.reserve(2 + 2 * spans.size());
  Checksum sum;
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
  for (const File::Piece& piece : pieces) size_ += piece.size;

  // Beside the file first; where its folder takes no new file, in the state folder. A journal
  // beside the file gets its note first, so that no journal is ever there without one: killed
  // at any moment, a commit leaves nothing that another name of the file cannot find.
  for (int place = 0; place < 2; ++place) {
    std::string journalPath = JournalBeside(path);
    if (place == 1) {
      journalPath = JournalInStateFolder(*identity);
      if (journalPath.empty()) return false;
      if (!MakeFolders(FolderOf(journalPath))) {
        errorText_ = SystemErrorText();
        failedInStateFolder_ = true;
        return false;
      }
    } else if (!WriteNote(*identity, journalPath)) {
      failedInStateFolder_ = true;
      return false;
    }
    File journal = File::CreateNew(journalPath);
    if (!journal.IsOpen()) {
      errorText_ = journal.ErrorText();
      DropNote();
      continue;
    }
    // Locked before it holds anything, and still ours once locked: a recovery that took the
    // empty file for a dead commit's leftover may have removed it in between.
    const auto mine = journal.Identity();
    const auto named = IdentityByPath(journalPath);
    const bool ours =
        journal.TryLockExclusive() != LockResult::Busy && mine && named && mine->SameFile(*named);
    if (ours && journal.WriteGatherAt(0, pieces.data(), pieces.size()) && journal.Sync() &&
        SyncFolder(FolderOf(journalPath))) {
      path_ = journalPath;
      journal_ = std::move(journal);
      return true;
    }
    errorText_ = journal.ErrorText();
    failedInStateFolder_ = place == 1;
    journal.Close();
    if (ours) RemoveFile(journalPath);
    DropNote();
    return false;
  }
  return false;
}

bool UndoJournal::WriteNote(const FileIdentity& identity, const std::string& journalPath) {
  // Without a state folder (no home folder at all, or one where no folder can be made) the
  // journal is found by the file's name only, as before there were notes: patching goes on.
  const std::string note = JournalNoteInStateFolder(identity);
  if (note.empty() || !MakeFolders(FolderOf(note))) return true;
  // A note left by a commit that died after removing its journal names nothing any more.
  if (FileExists(note) && !RemoveFile(note)) {
    errorText_ = SystemErrorText();
    return false;
  }
  const std::string journal = AbsolutePath(journalPath);
  std::vector<std::uint8_t> bytes(24 + journal.size());
  std::memcpy(bytes.data(), kNoteMagic.data(), 8);
  Store64(bytes.data() + 8, journal.size());
  std::memcpy(bytes.data() + 16, journal.data(), journal.size());
  Checksum sum;
  sum.Add(bytes.data(), 16 + journal.size());
  Store64(bytes.data() + 16 + journal.size(), sum.Value());
  File file = File::CreateNew(note);
  if (file.IsOpen() && file.WriteAt(0, bytes.data(), bytes.size()) && file.Sync() &&
      SyncFolder(FolderOf(note))) {
    notePath_ = note;
    return true;
  }
  errorText_ = file.ErrorText();
  const bool created = file.IsOpen();
  file.Close();
  if (created) RemoveFile(note);
  return false;
}

void UndoJournal::DropNote() {
  // A note left behind names no journal, and goes when it is next found; it needs no flush.
  if (!notePath_.empty()) RemoveFile(notePath_);
  notePath_.clear();
}

bool UndoJournal::Remove() {
  if (!RemoveFile(path_)) {
    errorText_ = SystemErrorText();
    return false;
  }
  // Should the removal itself not reach the disk, the journal comes back after a power loss and
  // rolls the file back to its old contents: still one whole version of it.
  SyncFolder(FolderOf(path_));
  journal_.Close();
  DropNote();
  return true;
}

bool UndoJournal::End() {
  return Remove();
}

bool UndoJournal::EndKeeping(const std::string& keptPath) {
  if (!RenameNoReplace(path_, keptPath)) {
    // Another file system: a copy under a name of its own, flushed, then given the step's name,
    // so that the step is whole or absent whenever the process dies. Until the journal itself
    // goes, a death rolls the run back, and the recovery then drops the step it left.
    const std::string part = keptPath + kCopySuffix;
    RemoveFile(part);  // the leftover of a copy that died, which no one else can be writing
    File copy = File::CreateNew(part);
    std::vector<std::uint8_t> buffer;
    // Locked while it is written, so that clearing leftovers never takes a copy under way.
    bool ok = copy.IsOpen() && copy.TryLockExclusive() != LockResult::Busy;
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
      ok = copy.WriteAt(at, buffer.data(), *got);
      at += *got;
    }
    ok = ok && copy.Sync();
    errorText_ = copy.IsOpen() ? copy.ErrorText() : SystemErrorText();
    const bool created = copy.IsOpen();
    // Renamed while it is still open and locked, so that it is never unlocked under its
    // temporary name.
    if (ok && !RenameNoReplace(part, keptPath)) {
      errorText_ = SystemErrorText();
      ok = false;
    }
    copy.Close();
    if (!ok) {
      if (created) RemoveFile(part);
      return false;
    }
    errorText_.clear();
    SyncFolder(FolderOf(keptPath));
    if (!RemoveFile(path_)) {
      // Still beside the ROM, the journal would roll the run back, whose step must then go.
      errorText_ = SystemErrorText();
      RemoveFile(keptPath);
      SyncFolder(FolderOf(keptPath));
      return false;
    }
  }
  // Should the rename not reach the disk, the journal comes back where it was after a power
  // loss and rolls the file back: still one whole version of it.
  SyncFolder(FolderOf(keptPath));
  SyncFolder(FolderOf(path_));
  journal_.Close();
  DropNote();
  return true;
}

bool ReadKeptJournal(
    const std::string& path, KeptJournal& head,
    const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& take,
    std::string& why) {
  File journal = File::OpenOwnForReading(path);
  if (!journal.IsOpen()) {
    why = IsPlainFile(path) || FileIsAbsent(path)
              ? "it could not be opened (" + journal.ErrorText() + ")"
              : std::string("it is no plain file");
    return false;
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(kBufferSize);
  } catch (const std::bad_alloc&) {
    why = "no memory is left to read it";
    return false;
  }
  JournalInfo info;
  std::string system;
  // One pass: the spans go to take as the check reads them, so a step's journal is read once.
  bool going = true;
  const Check check =
      CheckJournal(journal, buffer, info, system,
                   [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
                     if (going && !take(offset, data, n)) going = false;
                   });
  switch (check) {
    case Check::Broken:
      why = "it is damaged";
      return false;
    case Check::Unreadable:
      why = "it could not be read (" + system + ")";
      return false;
    case Check::Whole:
      break;
  }
  head = {info.identity, info.oldLength, info.newLength, info.spanCount, info.checksum};
  if (!going) {
    why.clear();
    return false;
  }
  return true;
}

std::uint64_t JournalSize(const std::string& path, const std::vector<UndoSpan>& spans) {
  std::uint64_t size = kHeadSize + AbsolutePath(path).size() + kTailSize;
  for (const UndoSpan& span : spans) size += kSpanHeadSize + span.size;
  return size;
}

bool UndoJournal::RollBack(File& file) {
  const bool ok = PutBack(file, spans_, oldLength_) && Remove();
  journal_.Close();
  return ok;
}

RecoveryReport RecoverFile(const std::string& path, File& file) {
  try {
    return RecoverKnownFile(path, file);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

RecoveryReport RecoverFile(const std::string& path) {
  try {
    bool any = FileExists(JournalBeside(path));
    NoteState note = NoteState::None;
    if (auto identity = IdentityByPath(path)) {
      const std::string inState = JournalInStateFolder(*identity);
      any = any || (!inState.empty() && FileExists(inState));
      note = StateOfNote(JournalNoteInStateFolder(*identity), *identity);
      any = any || note == NoteState::Leads;
    }
    if (!any && note == NoteState::None) return {};
    File file = File::OpenForUpdate(path);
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
    if (file.TryLockExclusive() == LockResult::Busy) {
      return any ? RecoveryReport{Recovery::Busy, {}, {}, {}} : RecoveryReport{};
    }
    return RecoverKnownFile(path, file);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

std::vector<std::string> RecoverStateFolder() {
  std::vector<std::string> restored;
  const std::string folder = StateFolder();
  if (folder.empty()) return restored;
  // Steps that died while they were written are whole or absent: what they left goes.
  ClearStepLeftovers();
  for (const std::string& name : FilesIn(folder)) {
    std::string journalPath = folder + "/" + name;
    if (NameEndsWith(name, kNoteSuffix)) {
      // Followed, never removed here: without the file's lock, a note that names no journal yet
      // may be one a commit is writing right now. Stale ones go when their file is next used.
      const std::string notePath = journalPath;
      if (ReadNote(notePath, nullptr, journalPath) != Check::Whole || FileIsAbsent(journalPath)) {
        continue;
      }
    } else if (!NameEndsWith(name, kJournalSuffix)) {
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

}  // namespace core
