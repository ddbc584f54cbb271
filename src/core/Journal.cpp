// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Journal.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>

namespace core {
namespace {

// Layout, every number a little-endian 64-bit word:
//   "ZQVUNDO1", device, inode, old length, new length, span count, path length, the path's bytes,
//   then for each span its offset, its size and its old bytes,
//   then "ZQVUEND1" and a checksum over everything before it.
// A journal is complete exactly when it is as long as its header says and the checksum holds.
constexpr std::array<std::uint8_t, 8> kHeadMagic = {'Z', 'Q', 'V', 'U', 'N', 'D', 'O', '1'};
constexpr std::array<std::uint8_t, 8> kTailMagic = {'Z', 'Q', 'V', 'U', 'E', 'N', 'D', '1'};
constexpr std::size_t kHeadWords = 7;
constexpr std::size_t kHeadSize = 8 * kHeadWords;
constexpr std::size_t kSpanHeadSize = 16;
constexpr std::size_t kTailSize = 16;
constexpr const char* kJournalSuffix = ".zqv-journal";

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

void Store64(std::uint8_t* p, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// A fast 64-bit checksum in four lanes of 8-byte words (the round of the xxHash family). It only
// has to tell a journal written whole from one cut short or damaged, at memory speed, since the
// journal of a large patch holds megabytes.
class Checksum {
 public:
  void Add(const std::uint8_t* data, std::size_t n) {
    total_ += n;
    if (pending_ > 0) {
      const std::size_t take = std::min(n, kStripe - pending_);
      std::memcpy(buffer_ + pending_, data, take);
      pending_ += take;
      data += take;
      n -= take;
      if (pending_ < kStripe) return;
      Stripe(buffer_);
      pending_ = 0;
    }
    for (; n >= kStripe; data += kStripe, n -= kStripe) Stripe(data);
    std::memcpy(buffer_, data, n);
    pending_ = n;
  }

  std::uint64_t Value() const {
    std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                      std::rotl(lanes_[3], 18);
    for (std::uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
    h += total_;
    for (std::size_t i = 0; i < pending_; ++i) {
      h ^= buffer_[i] * kPrime5;
      h = std::rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

 private:
  static constexpr std::size_t kStripe = 32;
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
  static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
  static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

  static std::uint64_t Round(std::uint64_t acc, std::uint64_t word) {
    return std::rotl(acc + word * kPrime2, 31) * kPrime1;
  }
  void Stripe(const std::uint8_t* p) {
    // One load per word; the value is that of the little-endian word wherever this runs.
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    for (int i = 0; i < 4; ++i) {
      if constexpr (std::endian::native == std::endian::big) words[i] = Load64(p + 8 * i);
      lanes_[i] = Round(lanes_[i], words[i]);
    }
  }

  std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::uint8_t buffer_[kStripe] = {};
  std::size_t pending_ = 0;
  std::uint64_t total_ = 0;
};

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// A journal of ours read back whole: its spans point into `bytes`.
struct Parsed {
  std::vector<std::uint8_t> bytes;
  FileIdentity identity;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::string path;
  std::vector<UndoSpan> spans;
};

// Reads and checks a journal; nothing when it is incomplete or damaged.
bool ReadJournal(File& journal, Parsed& out) {
  auto length = journal.Length();
  if (!length || *length < kHeadSize + kTailSize) return false;
  try {
    out.bytes.resize(static_cast<std::size_t>(*length));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (!journal.Seek(0) || !journal.ReadExact(out.bytes.data(), out.bytes.size())) return false;
  const std::uint8_t* p = out.bytes.data();
  const std::uint64_t size = out.bytes.size();
  if (std::memcmp(p, kHeadMagic.data(), kHeadMagic.size()) != 0) return false;

  out.identity = {Load64(p + 8), Load64(p + 16), true};
  out.oldLength = Load64(p + 24);
  out.newLength = Load64(p + 32);
  const std::uint64_t spanCount = Load64(p + 40);
  const std::uint64_t pathLength = Load64(p + 48);
  if (out.newLength < out.oldLength || pathLength > size) return false;
  std::uint64_t at = kHeadSize;
  if (pathLength > size - kTailSize - at) return false;
  out.path.assign(reinterpret_cast<const char*>(p + at), static_cast<std::size_t>(pathLength));
  at += pathLength;

  for (std::uint64_t i = 0; i < spanCount; ++i) {
    if (size - kTailSize - at < kSpanHeadSize) return false;
    const std::uint64_t offset = Load64(p + at);
    const std::uint64_t spanSize = Load64(p + at + 8);
    at += kSpanHeadSize;
    // Only bytes the file had are journaled; growth is undone by cutting the file.
    if (spanSize > size - kTailSize - at || offset > out.oldLength ||
        spanSize > out.oldLength - offset) {
      return false;
    }
    out.spans.push_back({offset, p + at, static_cast<std::size_t>(spanSize)});
    at += spanSize;
  }
  if (size - at != kTailSize || std::memcmp(p + at, kTailMagic.data(), kTailMagic.size()) != 0) {
    return false;
  }
  Checksum sum;
  sum.Add(p, static_cast<std::size_t>(at + kTailMagic.size()));
  return sum.Value() == Load64(p + at + kTailMagic.size());
}

// Puts the file back as a journal says: the old bytes, then the old length, flushed. The same
// for a commit that fails and for one found cut short later.
bool PutBack(File& file, const std::vector<UndoSpan>& spans, std::uint64_t oldLength) {
  bool ok = true;
  for (const UndoSpan& span : spans) {
    if (!file.WriteAt(span.offset, span.bytes, span.size)) ok = false;
  }
  return ok && file.Truncate(oldLength) && file.Sync();
}

bool RemoveAndSync(const std::string& path) {
  if (!RemoveFile(path)) return false;
  SyncFolder(FolderOf(path));
  return true;
}

// One journal that may belong to the file at path, open as `file`.
Recovery RecoverFrom(const std::string& journalPath, File& file) {
  if (!FileExists(journalPath)) return Recovery::Nothing;
  File journal = File::OpenForReading(journalPath);
  if (!journal.IsOpen()) return Recovery::Nothing;
  if (journal.TryLockExclusive() == LockResult::Busy) return Recovery::Busy;
  Parsed parsed;
  if (!ReadJournal(journal, parsed)) {
    // Cut short while it was written: the file was never touched.
    RemoveAndSync(journalPath);
    return Recovery::Nothing;
  }
  auto identity = file.Identity();
  if (!identity || !identity->SameFile(parsed.identity)) return Recovery::Nothing;
  if (!PutBack(file, parsed.spans, parsed.oldLength)) return Recovery::Failed;
  return RemoveAndSync(journalPath) ? Recovery::Restored : Recovery::Failed;
}

// Of two outcomes for one file, the one the caller must hear about.
Recovery Worse(Recovery a, Recovery b) {
  auto rank = [](Recovery r) {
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
  };
  return rank(a) >= rank(b) ? a : b;
}

}  // namespace

std::string JournalBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  return (folder == "/" ? "" : folder) + "/." + NameOf(path) + kJournalSuffix;
}

std::string JournalInStateFolder(const FileIdentity& identity) {
  const std::string folder = StateFolder();
  if (folder.empty()) return {};
  char name[64];
  std::snprintf(name, sizeof name, "/%llx-%llx", static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode));
  return folder + name + kJournalSuffix;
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
                                               newLength,        spans.size(),    absolute.size()};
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
  Store64(tail.data() + kTailMagic.size(), sum.Value());
  pieces.push_back({tail.data(), tail.size()});

  // Beside the file first; where its folder takes no new file, in the state folder.
  for (int place = 0; place < 2; ++place) {
    std::string journalPath = JournalBeside(path);
    if (place == 1) {
      journalPath = JournalInStateFolder(*identity);
      if (journalPath.empty() || !MakeFolders(FolderOf(journalPath))) return false;
    }
    File journal = File::CreateNew(journalPath);
    if (!journal.IsOpen()) {
      errorText_ = journal.ErrorText();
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
    journal.Close();
    if (ours) RemoveFile(journalPath);
    return false;
  }
  return false;
}

bool UndoJournal::End() {
  if (!RemoveFile(path_)) {
    errorText_ = std::strerror(errno);
    return false;
  }
  // Should the removal itself not reach the disk, the journal comes back after a power loss and
  // rolls the file back to its old contents: still one whole version of it.
  SyncFolder(FolderOf(path_));
  journal_.Close();
  return true;
}

bool UndoJournal::RollBack(File& file) {
  const bool ok = PutBack(file, spans_, oldLength_) && RemoveAndSync(path_);
  journal_.Close();
  return ok;
}

Recovery RecoverFile(const std::string& path, File& file) {
  Recovery result = RecoverFrom(JournalBeside(path), file);
  if (result == Recovery::Busy) return result;
  if (auto identity = file.Identity()) {
    const std::string inState = JournalInStateFolder(*identity);
    if (!inState.empty()) result = Worse(result, RecoverFrom(inState, file));
  }
  return result;
}

Recovery RecoverFile(const std::string& path) {
  bool any = FileExists(JournalBeside(path));
  if (auto identity = IdentityByPath(path)) {
    const std::string inState = JournalInStateFolder(*identity);
    any = any || (!inState.empty() && FileExists(inState));
  }
  if (!any) return Recovery::Nothing;
  File file = File::OpenForUpdate(path);
  if (!file.IsOpen()) return Recovery::Failed;
  if (file.TryLockExclusive() == LockResult::Busy) return Recovery::Busy;
  return RecoverFile(path, file);
}

std::vector<std::string> RecoverStateFolder() {
  std::vector<std::string> restored;
  const std::string folder = StateFolder();
  if (folder.empty()) return restored;
  const std::string suffix = kJournalSuffix;
  for (const std::string& name : FilesIn(folder)) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string journalPath = folder + "/" + name;
    std::string romPath;
    {
      File journal = File::OpenForReading(journalPath);
      if (!journal.IsOpen() || journal.TryLockExclusive() == LockResult::Busy) continue;
      Parsed parsed;
      if (!ReadJournal(journal, parsed)) {
        RemoveAndSync(journalPath);
        continue;
      }
      romPath = parsed.path;
    }
    if (RecoverFile(romPath) == Recovery::Restored) restored.push_back(romPath);
  }
  return restored;
}

}  // namespace core
