// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalFormat.h"

#include "journal/Journal.h"

namespace journal {
namespace journal_format {

// Reads the journal once, front to back, summing every byte up to the tail magic, and recognizes
// three head layouts by their magic. A read failure gives Unreadable, a layout or checksum
// mismatch gives Broken, and only a matching checksum gives Whole. spanBytes is handed bytes
// before the checksum is known, so its caller must hold them until the result is Whole.
Check CheckJournal(
    fileio::File& journal, std::vector<std::uint8_t>& buffer, JournalInfo& info,
    std::string& system,
    const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& spanBytes) {
  auto unreadable = [&] {
    system = journal.ErrorText();
    // Where the file reports no error text for a failed read, this text is given instead.
    if (system.empty()) system = "it changed while it was read";
    return Check::Unreadable;
  };
  const auto length = journal.Length();
  if (!length) return unreadable();
  const std::uint64_t size = *length;
  // A file smaller than head plus tail cannot hold a journal as Begin writes one. tailAt is where
  // the tail must then begin.
  if (size < kHeadSize + kTailSize) return Check::Broken;
  const std::uint64_t tailAt = size - kTailSize;

  Reader in(journal, buffer);
  base::Checksum sum;
  std::uint8_t head[kHeadSize];
  // Every head layout begins with the kHeadSizeV1 bytes, so those are read first, and the magic
  // decides how many more follow.
  if (!in.Read(head, kHeadSizeV1, &sum)) return unreadable();
  std::uint64_t headSize = 0;
  if (std::memcmp(head, kHeadMagic.data(), kHeadMagic.size()) == 0) {
    headSize = kHeadSize;
  } else if (std::memcmp(head, kHeadMagicV2.data(), kHeadMagicV2.size()) == 0) {
    headSize = kHeadSizeV2;
  } else if (std::memcmp(head, kHeadMagicV1.data(), kHeadMagicV1.size()) == 0) {
    headSize = kHeadSizeV1;
  } else {
    return Check::Broken;
  }
  if (!in.Read(head + kHeadSizeV1, headSize - kHeadSizeV1, &sum)) return unreadable();
  // The words follow Begin's order: device at 8, inode at 16, then the lengths, the span count and
  // the path length. The birth word at 56 exists only in heads longer than kHeadSizeV1, and the
  // modification time at 64 only in the longest head.
  info.identity = {Load64(head + 8), Load64(head + 16), true,
                   headSize > kHeadSizeV1 ? Load64(head + 56) : 0};
  info.modified = headSize > kHeadSizeV2 ? static_cast<std::int64_t>(Load64(head + 64)) : 0;
  info.oldLength = Load64(head + 24);
  info.newLength = Load64(head + 32);
  info.spanCount = Load64(head + 40);
  const std::uint64_t pathLength = Load64(head + 48);
  // The path length is bounded both by kMaxPathLength and by the room left before the tail, so a
  // damaged length cannot drive the resize into a huge allocation.
  if (pathLength > kMaxPathLength || pathLength > tailAt - headSize) return Check::Broken;
  info.path.resize(static_cast<std::size_t>(pathLength));
  if (!in.Read(reinterpret_cast<std::uint8_t*>(info.path.data()), pathLength, &sum)) {
    return unreadable();
  }
  info.spansAt = in.Position();

  const std::uint64_t larger = std::max(info.oldLength, info.newLength);
  for (std::uint64_t i = 0; i < info.spanCount; ++i) {
    // These checks keep Position() at or below tailAt, so the subtractions never wrap.
    if (tailAt - in.Position() < kSpanHeadSize) return Check::Broken;
    std::uint8_t spanHead[kSpanHeadSize];
    if (!in.Read(spanHead, kSpanHeadSize, &sum)) return unreadable();
    const std::uint64_t offset = Load64(spanHead);
    const std::uint64_t spanSize = Load64(spanHead + 8);
    if (spanSize > tailAt - in.Position()) return Check::Broken;
    // The first span reaching past the larger length is recorded, not rejected, with its end
    // clamped at 2^64 - 1. Example: larger 1000, offset 900, size 200 gives {900, 1100}.
    if (!info.spanBeyond && (offset > larger || spanSize > larger - offset)) {
      info.spanBeyond = {offset, offset + std::min(spanSize, ~std::uint64_t{0} - offset)};
    }
    // Without a callback, the span's bytes are only summed.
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
  // Bytes left between the last span and the tail mean the span count disagrees with the file.
  if (in.Position() != tailAt) return Check::Broken;
  std::uint8_t tail[kTailSize];
  // The tail magic is summed but the stored checksum is not, just as Begin sums up to the magic
  // before storing the value.
  if (!in.Read(tail, kTailMagic.size(), &sum) || !in.Read(tail + 8, 8, nullptr)) {
    return unreadable();
  }
  if (std::memcmp(tail, kTailMagic.data(), kTailMagic.size()) != 0) return Check::Broken;
  info.checksum = Load64(tail + 8);
  return sum.Value() == info.checksum ? Check::Whole : Check::Broken;
}

bool CutAndFlush(fileio::File& file, std::uint64_t oldLength, std::int64_t modified) {
  // The length is restored first and the time set before the flush, so the flush covers both.
  if (!file.Truncate(oldLength)) return false;
  // The time matters less than the bytes: where it cannot be set, the file is still whole, and
  // an undo step that goes by it only asks before it goes ahead.
  if (modified != 0) (void)file.SetModifiedTime(modified);
  return file.Sync();
}

bool IsJournalName(const std::string& path, const fileio::FileIdentity* identity) {
  // Only an absolute path is accepted, so a relative path read from a note never counts as a
  // journal.
  if (path.empty() || fileio::AbsolutePath(path) != path) return false;
  const std::string name = fileio::NameOf(path);
  // The journal name beside a file is a dot, then a name ending in the journal suffix; a bare "."
  // is rejected.
  if (name.size() > 1 && name[0] == '.' && fileio::NameEndsWith(name.substr(1), kJournalSuffix)) {
    return true;
  }
  // Otherwise the only other accepted name is the state-folder journal of the given identity, and
  // none when there is no identity.
  const std::string inState = identity ? JournalInStateFolder(*identity) : std::string();
  return !inState.empty() && fileio::AbsolutePath(inState) == path;
}

Check ReadNote(const std::string& notePath, const fileio::FileIdentity* identity,
               std::string& journalPath) {
  fileio::File note = fileio::File::OpenOwnForReading(notePath);
  if (!note.IsOpen()) {
    // Gone, or a link, a folder or a FIFO under a note's name: nothing we wrote.
    return fileio::FileIsAbsent(notePath) || !fileio::IsPlainFile(notePath) ? Check::Broken
                                                                            : Check::Unreadable;
  }
  const auto length = note.Length();
  if (!length) return Check::Unreadable;
  // The 24 bytes are 8 of magic, 8 of length and 8 of checksum or end magic around the path.
  if (*length < 24 || *length > 24 + kMaxPathLength) return Check::Broken;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
  if (!note.ReadExact(bytes.data(), bytes.size())) return Check::Unreadable;
  const std::uint8_t* p = bytes.data();
  // The stored length must equal the path bytes exactly.
  if (Load64(p + 8) != bytes.size() - 24) return Check::Broken;
  // A note with kNoteMagic ends with a checksum over everything before it. One with kNoteMagicV1
  // has no checksum and must end with kNoteEndMagic instead.
  if (std::memcmp(p, kNoteMagic.data(), 8) == 0) {
    base::Checksum sum;
    sum.Add(p, bytes.size() - 8);
    if (sum.Value() != Load64(p + bytes.size() - 8)) return Check::Broken;
  } else if (std::memcmp(p, kNoteMagicV1.data(), 8) != 0 ||
             std::memcmp(p + bytes.size() - 8, kNoteEndMagic.data(), 8) != 0) {
    return Check::Broken;
  }
  journalPath.assign(reinterpret_cast<const char*>(p + 16), bytes.size() - 24);
  // Even a whole note is Broken when its path does not have the form of a journal's name.
  return IsJournalName(journalPath, identity) ? Check::Whole : Check::Broken;
}

std::string StateFolderName(const fileio::FileIdentity& identity, const char* suffix) {
  const std::string folder = fileio::StateFolder();
  // Without a state folder the name is empty, which callers take as no place there.
  if (folder.empty()) return {};
  return folder + "/" + fileio::IdentityName(identity) + suffix;
}

}  // namespace journal_format

using namespace journal_format;

std::string JournalBeside(const std::string& path) {
  const std::string folder = fileio::FolderOf(path);
  // Under the root folder this gives "/.name" rather than "//.name".
  return (folder == "/" ? "" : folder) + "/." + fileio::NameOf(path) + kJournalSuffix;
}

std::string JournalInStateFolder(const fileio::FileIdentity& identity) {
  return StateFolderName(identity, kJournalSuffix);
}

std::string JournalNoteInStateFolder(const fileio::FileIdentity& identity) {
  return StateFolderName(identity, kNoteSuffix);
}

}  // namespace journal
