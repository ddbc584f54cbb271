// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RomImage.h"

#include <bit>

#include "base/Checksum.h"

namespace engine {
namespace {
constexpr const char* kNoMemory = "no memory is left for the ROM's image";
}  // namespace

RomImage::~RomImage() {
  Discard();
}

// Out of line on purpose: a call to the library's memcpy, not an inline expansion.
void RomImage::CopyLarge(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::memcpy(to, from, n);
}

static_assert(fileio::MemoryBlock::kBlockSize % RomImage::kPageSize == 0);

void RomImage::Discard() {
  keptModifiedTime_.reset();
  pages_.clear();
  pages_.shrink_to_fit();
  blocks_.clear();
  blockUsed_ = fileio::MemoryBlock::kBlockSize;
  // Nothing reaches the file but through Commit, which closes it first and tells a failure.
  (void)file_.Close();
  path_.clear();
  position_ = fileLength_ = length_ = written_ = 0;
  summarisedSpans_.clear();
  summarisedAt_.reset();
  sink_ = nullptr;
}

bool RomImage::Open(const std::string& path, bool writable) {
  Discard();
  file_ = writable ? fileio::File::OpenForUpdate(path) : fileio::File::OpenForReading(path);
  if (!file_.IsOpen()) {
    return Fail(writable ? "the ROM could not be opened for writing"
                         : "the ROM could not be opened for reading",
                file_.ErrorText());
  }
  auto length = file_.Length();
  if (!length) {
    const std::string system = file_.ErrorText();
    // Nothing was written: the failure to tell is the length's.
    (void)file_.Close();
    return Fail("the ROM's length could not be read", system);
  }
  path_ = path;
  fileLength_ = length_ = *length;
  return true;
}

journal::RecoveryReport RomImage::Recover() {
  if (!IsOpen()) return {};
  journal::RecoveryReport result = journal::RecoverFile(path_, file_);
  // A restored ROM may be shorter than the one opened.
  if (auto length = file_.Length()) fileLength_ = length_ = *length;
  return result;
}

std::uint8_t* RomImage::NewPage() {
  if (blockUsed_ == fileio::MemoryBlock::kBlockSize) {
    fileio::MemoryBlock block = fileio::MemoryBlock::Allocate();
    if (!block.data()) return nullptr;
    blocks_.push_back(std::move(block));
    blockUsed_ = 0;
  }
  std::uint8_t* page = blocks_.back().data() + blockUsed_;
  blockUsed_ += kPageSize;
  return page;
}

bool RomImage::Complete(std::uint64_t index) {
  Page& page = PageAt(index);
  const std::uint64_t pageStart = index * kPageSize;
  std::uint32_t oldSize = 0;
  std::uint8_t* old = nullptr;
  if (pageStart < fileLength_) {
    old = NewPage();
    if (!old) return Fail(kNoMemory);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, fileLength_ - pageStart));
    auto read = file_.ReadAt(pageStart, old, want);
    if (!read) return Fail("the ROM's old bytes could not be read", file_.ErrorText());
    oldSize = static_cast<std::uint32_t>(*read);
  }
  // Around the span the page takes the old bytes; past the file's old end the ROM grows with
  // zeros, as the file system fills a gap.
  auto fill = [&](std::uint32_t from, std::uint32_t to) {
    const std::uint32_t known = std::clamp(oldSize, from, to);
    std::memcpy(page.bytes + from, old + from, known - from);
    std::memset(page.bytes + known, 0, to - known);
  };
  if (!old) {
    std::memset(page.bytes, 0, page.low);
    std::memset(page.bytes + page.high, 0, kPageSize - page.high);
  } else {
    fill(0, page.low);
    fill(page.high, kPageSize);
  }
  page.old = old;
  page.oldSize = oldSize;
  page.complete = true;
  return true;
}

bool RomImage::Prepare(std::uint64_t index, std::uint32_t low, std::uint32_t high) {
  if (index >= pages_.size()) pages_.resize(static_cast<std::size_t>(index) + 1);
  Page& page = PageAt(index);
  if (!page.bytes) {
    // Not read now: a page written in one span never needs its old bytes.
    page.bytes = NewPage();
    return page.bytes != nullptr || Fail(kNoMemory);
  }
  if (page.low == page.high || page.complete) return true;
  if (low <= page.high && high >= page.low) return true;  // the span stays one span
  // The write would leave a hole of unknown bytes: read everything around the span, once.
  return Complete(index);
}
bool RomImage::WriteSlow(const std::uint8_t* data, std::size_t n) {
  if (!IsOpen()) return Fail("the ROM could not be opened for writing");
  if (n == 0) return true;
  if (position_ >= kOffsetLimit || n > kOffsetLimit - position_) {
    return Fail("the bytes would reach beyond what a ROM can hold here (64 GiB)");
  }

  const std::uint64_t begin = position_;
  const std::uint64_t end = begin + n;
  if (sink_) {
    sink_->Take(begin, data, n);
    position_ = end;
    length_ = std::max(length_, end);
    written_ += n;
    return true;
  }
  const std::uint64_t firstPage = begin / kPageSize;
  const std::uint64_t lastPage = (end - 1) / kPageSize;
  auto span = [&](std::uint64_t index, std::uint32_t& low, std::uint32_t& high) {
    const std::uint64_t pageStart = index * kPageSize;
    low = static_cast<std::uint32_t>(std::max(begin, pageStart) - pageStart);
    high = static_cast<std::uint32_t>(std::min(end, pageStart + kPageSize) - pageStart);
  };

  // Make every page ready first, so that a failed read leaves the image as it was.
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    std::uint32_t low, high;
    span(index, low, high);
    if (!Prepare(index, low, high)) return false;
  }
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    std::uint32_t low, high;
    span(index, low, high);
    Page& page = PageAt(index);
    std::memcpy(page.bytes + low, data + (index * kPageSize + low - begin), high - low);
    if (page.low == page.high) {
      page.low = low;
      page.high = high;
    } else {
      page.low = std::min(page.low, low);
      page.high = std::max(page.high, high);
    }
  }
  position_ = end;
  length_ = std::max(length_, end);
  written_ += n;
  return true;
}

namespace {
// A byte written with the value it had needs no undoing, so only what changed is journaled. A
// short run of unchanged bytes between changed ones goes in with them: a few hundred bytes more
// in the journal cost less than another piece in its gathered write.
constexpr std::uint32_t kJournalChunk = 64;
constexpr std::uint32_t kJournalGap = 4 * kJournalChunk;
}  // namespace

class RomImage::JournalSpans {
 public:
  JournalSpans(std::uint64_t pageStart, const Page& page, std::vector<journal::UndoSpan>& spans)
      : pageStart_(pageStart), page_(page), spans_(spans) {}
  JournalSpans(const JournalSpans&) = delete;
  JournalSpans& operator=(const JournalSpans&) = delete;
  ~JournalSpans() { Flush(); }

  // The next changed range [from, to) of the page, in offset order.
  void Add(std::uint32_t from, std::uint32_t to) {
    if (open_ && from - end_ < kJournalGap) {
      end_ = to;
      return;
    }
    Flush();
    open_ = true;
    start_ = from;
    end_ = to;
  }

 private:
  void Flush() {
    if (open_) spans_.push_back({pageStart_ + start_, page_.old + start_, end_ - start_});
    open_ = false;
  }

  std::uint64_t pageStart_;
  const Page& page_;
  std::vector<journal::UndoSpan>& spans_;
  bool open_ = false;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
};

void RomImage::JournalChanged(std::uint64_t pageStart, const Page& page, std::uint32_t end,
                              std::vector<journal::UndoSpan>& spans) {
  constexpr std::uint32_t kChunk = kJournalChunk;
  constexpr std::uint32_t kGap = kJournalGap;
  auto changed = [&](std::uint32_t from) {
    const std::uint32_t to = std::min(end, (from / kChunk + 1) * kChunk);
    if (to - from != kChunk) return std::memcmp(page.bytes + from, page.old + from, to - from) != 0;
    // A whole chunk, inline: a library call per 64 bytes would cost more than the comparison.
    std::uint64_t now[kChunk / 8], old[kChunk / 8];
    std::memcpy(now, page.bytes + from, kChunk);
    std::memcpy(old, page.old + from, kChunk);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kChunk / 8; ++i) differ |= now[i] ^ old[i];
    return differ != 0;
  };
  auto next = [&](std::uint32_t from) { return std::min(end, (from / kChunk + 1) * kChunk); };
  std::uint32_t at = page.low;
  while (at < end && !changed(at)) at = next(at);
  while (at < end) {
    const std::uint32_t start = at;
    std::uint32_t stop = next(at);  // behind the last changed chunk
    for (at = stop; at < end && at - stop < kGap; at = next(at)) {
      if (changed(at)) stop = next(at);
    }
    spans.push_back({pageStart + start, page.old + start, stop - start});
    at = stop;
    while (at < end && !changed(at)) at = next(at);
  }
}

bool RomImage::CollectOldBytes(std::vector<journal::UndoSpan>& spans,
                               std::vector<std::uint8_t>& read) {
  // A complete page has its old bytes aside already; the others are read here, all into one
  // buffer, neighbours with one read.
  struct ToRead {
    std::uint64_t offset;
    std::size_t size;
  };
  std::vector<ToRead> reads;
  std::size_t total = 0;
  const bool summarised = summarisedAt_ == written_;
  if (summarised) spans = summarisedSpans_;
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    const Page& page = PageAt(index);
    const std::uint64_t pageStart = index * kPageSize;
    if (page.low == page.high || pageStart + page.low >= fileLength_) continue;
    const auto end =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(page.high, fileLength_ - pageStart));
    if (page.complete) {
      // A short read when the page became complete: the file had shrunk behind our back; the
      // journal then holds what it had.
      if (!summarised) JournalChanged(pageStart, page, std::min(end, page.oldSize), spans);
      continue;
    }
    const std::uint64_t offset = pageStart + page.low;
    const std::size_t size = end - page.low;
    if (!reads.empty() && reads.back().offset + reads.back().size == offset) {
      reads.back().size += size;
    } else {
      reads.push_back({offset, size});
    }
    total += size;
  }
  // Bytes an undo cuts off go into the journal too, so that the cut can be rolled back.
  if (length_ < fileLength_) {
    reads.push_back({length_, static_cast<std::size_t>(fileLength_ - length_)});
    total += static_cast<std::size_t>(fileLength_ - length_);
  }
  try {
    read.resize(total);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t at = 0;
  for (const ToRead& r : reads) {
    auto got = file_.ReadAt(r.offset, read.data() + at, r.size);
    if (!got) return false;
    spans.push_back({r.offset, read.data() + at, *got});
    at += r.size;
  }
  return true;
}

namespace {

// The bytes of a word that differ between two words, as 0x80 in each such byte.
std::uint64_t Load(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The byte lanes of `x` that are zero, as 0x80 in each; no false ones (the exact form).
std::uint64_t ZeroBytes(std::uint64_t x) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Index of the lowest marked byte lane in memory order.
unsigned FirstLane(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(marks)) / 8;
  }
}

// The first offset in [at, end) where a and b differ, or end; a word at a time.
std::uint32_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t at,
                              std::uint32_t end) {
  // Most of a page a run touches is unchanged: skip it four words at a time.
  for (; at + 32 <= end; at += 32) {
    const std::uint64_t differ =
        (Load(a + at) ^ Load(b + at)) | (Load(a + at + 8) ^ Load(b + at + 8)) |
        (Load(a + at + 16) ^ Load(b + at + 16)) | (Load(a + at + 24) ^ Load(b + at + 24));
    if (differ != 0) break;
  }
  for (; at + 8 <= end; at += 8) {
    const std::uint64_t differ = Load(a + at) ^ Load(b + at);
    if (differ != 0) return at + FirstLane(~ZeroBytes(differ) & 0x8080808080808080ull);
  }
  while (at < end && a[at] == b[at]) ++at;
  return at;
}

// The first offset in [at, end) where a and b agree, or end; a word at a time.
std::uint32_t FirstSameByte(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t at,
                            std::uint32_t end) {
  for (; at + 8 <= end; at += 8) {
    const std::uint64_t same = ZeroBytes(Load(a + at) ^ Load(b + at));
    if (same != 0) return at + FirstLane(same);
  }
  while (at < end && a[at] != b[at]) ++at;
  return at;
}

}  // namespace

bool RomImage::Summarise(Changes& changes, std::size_t kept, std::uint64_t& oldLength,
                         std::uint64_t& newLength) {
  changes = {};
  // A dense patch changes hundreds of thousands of ranges; those not kept cost no memory.
  std::uint64_t lastEnd = 0;
  auto add = [&](std::uint64_t start, std::uint64_t end) {
    changes.changed += end - start;
    if (changes.count != 0 && lastEnd == start) {
      if (changes.count <= kept) changes.ranges.back().second = end;
    } else {
      ++changes.count;
      if (changes.count <= kept) changes.ranges.emplace_back(start, end);
    }
    lastEnd = end;
  };
  bool complete = true;
  std::vector<std::uint8_t> onDisk(kPageSize);
  summarisedSpans_.clear();
  summarisedAt_.reset();
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    const Page& page = PageAt(index);
    if (page.low == page.high) continue;
    const std::uint64_t pageStart = index * kPageSize;
    // The changes of a complete page are what its journal takes, so the commit need not find
    // them again.
    std::optional<JournalSpans> journal;
    if (page.complete) journal.emplace(pageStart, page, summarisedSpans_);
    // The file's bytes under the span: aside already, or read now.
    const std::uint8_t* old = page.old;
    std::uint32_t known = page.oldSize;
    if (!page.complete) {
      known = 0;
      if (pageStart + page.low < fileLength_) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(page.high, fileLength_ - pageStart) - page.low);
        auto got = file_.ReadAt(pageStart + page.low, onDisk.data() + page.low, want);
        if (!got) complete = false;
        known = page.low + static_cast<std::uint32_t>(got.value_or(0));
      }
      old = onDisk.data();
    }
    // Equal bytes are skipped a word at a time: most of what a run writes over is either all
    // new or rewritten with the bytes it had.
    const std::uint32_t limit = std::max(page.low, std::min(page.high, known));
    std::uint32_t at = page.low;
    while (at < limit) {
      at = FirstDifference(page.bytes, old, at, limit);
      if (at == limit) break;
      const std::uint32_t from = at;
      at = FirstSameByte(page.bytes, old, at, limit);
      add(pageStart + from, pageStart + at);
      if (journal) journal->Add(from, at);
    }
    // Past the file's old end every byte is new, zeros of a gap included.
    if (limit < page.high) add(pageStart + limit, pageStart + page.high);
  }
  oldLength = fileLength_;
  newLength = length_;
  summarisedAt_ = written_;
  summarisedUnchanged_ = complete && changes.count == 0;
  return complete;
}

bool RomImage::Cut(std::uint64_t length) {
  if (!IsOpen() || length > length_) return false;
  for (std::uint64_t index = length / kPageSize; index < pages_.size(); ++index) {
    const Page& page = PageAt(index);
    if (page.low != page.high && index * kPageSize + page.high > length) return false;
  }
  length_ = length;
  return true;
}

bool RomImage::HoldsEveryWrite() {
  std::vector<std::uint8_t> onDisk;
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    const Page& page = PageAt(index);
    if (page.low == page.high) continue;
    const std::uint64_t pageStart = index * kPageSize;
    const std::size_t size = page.high - page.low;
    if (pageStart + page.high > fileLength_) return false;
    if (page.complete) {
      // A page read short (the file shrank behind our back) has fewer old bytes than it spans.
      if (page.high > page.oldSize ||
          std::memcmp(page.bytes + page.low, page.old + page.low, size) != 0) {
        return false;
      }
      continue;
    }
    onDisk.resize(size);
    const auto got = file_.ReadAt(pageStart + page.low, onDisk.data(), size);
    if (!got || *got != size || std::memcmp(page.bytes + page.low, onDisk.data(), size) != 0) {
      return false;
    }
  }
  return true;
}

std::uint64_t RomImage::HashNewBytes(std::uint64_t offset, std::uint64_t size) {
  static constexpr std::uint8_t kZeros[4096] = {};
  base::Checksum sum;
  std::vector<std::uint8_t> onDisk;
  const std::uint64_t end = offset + size;
  while (offset < end) {
    const std::uint64_t index = offset / kPageSize;
    const auto at = static_cast<std::uint32_t>(offset % kPageSize);
    std::uint64_t piece = std::min<std::uint64_t>(end - offset, kPageSize - at);
    const Page* page = index < pages_.size() ? &PageAt(index) : nullptr;
    if (page && page->bytes && (page->complete || (at >= page->low && at < page->high))) {
      if (!page->complete) piece = std::min<std::uint64_t>(piece, page->high - at);
      sum.Add(page->bytes + at, static_cast<std::size_t>(piece));
    } else {
      // Not written by the run: a gap past the old end (zeros), or the file's own bytes.
      if (page && page->bytes && at < page->low)
        piece = std::min<std::uint64_t>(piece, page->low - at);
      if (offset >= fileLength_) {
        piece = std::min<std::uint64_t>(piece, sizeof kZeros);
        sum.Add(kZeros, static_cast<std::size_t>(piece));
      } else {
        piece = std::min<std::uint64_t>(piece, fileLength_ - offset);
        onDisk.resize(static_cast<std::size_t>(piece));
        const auto got = file_.ReadAt(offset, onDisk.data(), onDisk.size());
        if (got) onDisk.resize(*got);
        if (onDisk.empty()) onDisk.assign(1, 0);  // the file shrank behind our back
        piece = onDisk.size();
        sum.Add(onDisk.data(), onDisk.size());
      }
    }
    offset += piece;
  }
  return sum.Value();
}

RomImage::StepKept RomImage::KeepStep(journal::UndoJournal& journal,
                                      const std::vector<journal::UndoSpan>& spans,
                                      const fileio::FileIdentity& identity,
                                      const journal::StepRequest& step,
                                      const journal::UndoLimits& limits) {
  StepKept out;
  out.asked = true;
  journal::StepRecord record;
  record.identity = identity;
  record.madeAtMicroseconds = journal::MicrosecondsNow();
  record.romPath = fileio::AbsolutePath(path_);
  record.request = step;
  record.oldLength = fileLength_;
  record.newLength = length_;
  // What the ROM looked like before and after, so that an undo sees a change made since by
  // anything that keeps no step: a run without one, a window, another program.
  record.modifiedBefore = journal.ModifiedBefore();
  record.modifiedAfter = file_.ModifiedTime().value_or(0);
  const std::string folder = journal::UndoFolder();
  if (folder.empty()) {
    out.why = "there is no state folder to keep it in";
    return out;
  }
  // A folder that was made but could not be flushed still takes the record of a step not kept.
  const bool made = fileio::MakeFolders(folder);
  const std::string notMade =
      "the folder " + folder + " could not be made (" + fileio::SystemErrorText() + ")";
  std::string why;
  const auto paths = journal::NextStepPaths(identity, why);
  if (!paths) {
    out.why = made ? why : notMade;
    return out;
  }
  record.sequence = paths->sequence;
  // The record names its own journal, so that no other step's journal is ever taken for it, and
  // so that a recovery that rolls this run back knows the step for this run's.
  record.journalKnown = true;
  record.journalChecksum = journal.JournalChecksum();
  record.journalSize = journal.JournalBytes();
  std::string system;
  bool recordWritten = false;
  // The history still tells of a run whose step could not be kept, wherever a record fits: the
  // undo of the steps before it stops there instead of leaving this run's changes in a mix.
  // Only this run's own record is ever replaced by it; the name is one no step had.
  auto notKept = [&](std::string reason) {
    out.why = std::move(reason);
    record.notKept = out.why;
    record.spans.clear();
    record.spans.shrink_to_fit();
    std::string ignored;
    if (recordWritten && !fileio::RemoveFile(paths->record)) return out;
    if (journal::WriteStepRecord(record, paths->record, ignored)) {
      journal::PruneSteps(limits, paths->record);
    }
    return out;
  };
  if (!made) return notKept(notMade);
  const std::uint64_t size = journal::JournalSize(path_, spans);
  if (size > limits.totalBytes) {
    return notKept("it would take " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(limits.totalBytes) + " bytes kept for all undo steps");
  }
  record.spans.reserve(spans.size());
  for (const journal::UndoSpan& span : spans) {
    record.spans.push_back({span.offset, span.size, HashNewBytes(span.offset, span.size)});
  }
  if (length_ > fileLength_) record.growthHash = HashNewBytes(fileLength_, length_ - fileLength_);
  // Room is made first, riding on the flushes that name the step: the oldest steps over the
  // limits have their records set aside now, made durable by the flush that names the new
  // record, and the rest of them goes before the flush that names its journal.
  record.recordPath = paths->record;
  record.size = journal::StepRecordSize(record) + record.journalSize;
  const std::vector<journal::StepRecord> setAside = journal::PruneStepsBefore(limits, record);
  if (!journal::WriteStepRecord(record, paths->record, system)) {
    // The removals go on whether or not the folder could be flushed.
    (void)fileio::SyncFolder(folder);
    journal::FinishRemovals(setAside);
    return notKept("its record could not be written in " + folder + " (" + system + ")");
  }
  recordWritten = true;
  journal::FinishRemovals(setAside);
  if (!journal.EndKeeping(paths->journal)) {
    return notKept("the journal could not be moved to " + folder + " (" + journal.ErrorText() +
                   ")");
  }
  out.kept = true;
  return out;
}

bool RomImage::Commit(const journal::StepRequest* step, StepKept* kept,
                      const journal::UndoLimits& limits) {
  afterCommit_ = {};
  if (!IsOpen()) {
    Discard();
    return false;
  }
  if (sink_) {
    Discard();
    return Fail("the run's writes were handed on, not kept, so there is nothing to write back");
  }

  // The write-back as runs of gathered writes. Spans that meet at a page border go out together.
  // A page whose bytes are all valid may widen its span to the border it shares with a
  // neighbour that is written too: that rewrites a few unchanged bytes with their own values and
  // saves a system call per page for dense patches.
  auto dirty = [&](std::uint64_t index) {
    return index < pages_.size() && PageAt(index).low != PageAt(index).high;
  };
  auto reachesEnd = [&](std::uint64_t index) {
    return PageAt(index).high == kPageSize || PageAt(index).complete;
  };
  auto reachesStart = [&](std::uint64_t index) {
    return PageAt(index).low == 0 || PageAt(index).complete;
  };
  std::vector<fileio::File::Piece> pieces;
  std::vector<Run> runs;
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    if (!dirty(index)) continue;
    const Page& page = PageAt(index);
    std::uint32_t low = page.low;
    std::uint32_t high = page.high;
    if (index > 0 && dirty(index - 1) && reachesEnd(index - 1) && reachesStart(index)) low = 0;
    if (dirty(index + 1) && reachesEnd(index) && reachesStart(index + 1)) high = kPageSize;
    const std::uint64_t start = index * kPageSize + low;
    if (runs.empty() || start != runs.back().end) runs.push_back({start, start, pieces.size()});
    pieces.push_back({page.bytes + low, static_cast<std::size_t>(high - low)});
    runs.back().end = index * kPageSize + high;
  }

  bool ok = true;
  if (!runs.empty() || length_ != fileLength_) ok = WriteBack(runs, pieces, step, kept, limits);
  // Past the commit point: the file holds the run's writes, flushed, and its journal is gone or
  // kept as the step. A close that fails now (a network file system telling of a late error)
  // takes none of that back, so it is said beside a commit that went through: called a failed
  // write, it would have the user apply the patch again on a ROM that holds it already.
  if (!file_.Close() && ok) afterCommit_ = {"the ROM could not be closed", file_.ErrorText()};
  Discard();
  return ok;
}

bool RomImage::WriteBack(const std::vector<Run>& runs,
                         const std::vector<fileio::File::Piece>& pieces,
                         const journal::StepRequest* step, StepKept* kept,
                         const journal::UndoLimits& limits) {
  // Only a plain file can be journaled and cut back; a device or a FIFO named like a ROM is
  // never written.
  auto identity = file_.Identity();
  if (!identity || !identity->regular) return Fail("the ROM is no plain file");
  // Where the file takes all of its changes at once when flushed, or none, a failure anywhere
  // leaves it as it was and there is nothing to journal.
  const bool journaled = !fileio::FlushesAllOrNothing();
  // A run that changed no byte and no length has nothing to write back and nothing to undo:
  // with or without a step, it writes no journal and no note, and the file is left alone, its
  // times too (a step of it would only push real steps out of the budget). Known from the
  // comparison the run's summary made, or made now. Where the file takes its changes all at
  // once (the page), writing it is what hands the patched file on, so it is written as ever.
  // Without a summary (the windows' Go asks for none) the check stops at the first changed
  // byte, so a run that does change the file pays next to nothing for it.
  bool unchanged = false;
  if (journaled && length_ == fileLength_) {
    unchanged = summarisedAt_ == written_ ? summarisedUnchanged_ : HoldsEveryWrite();
  }
  if (unchanged) {
    if (step && kept) *kept = {true, false, journal::kNothingChanged, true};
    return true;
  }
  std::vector<journal::UndoSpan> spans;
  std::vector<std::uint8_t> oldBytes;
  journal::UndoJournal journal;
  if (journaled) {
    if (!CollectOldBytes(spans, oldBytes)) {
      return Fail("the ROM's old bytes could not be read", file_.ErrorText());
    }
    if (!journal.Begin(path_, file_, fileLength_, length_, spans, step != nullptr)) {
      // Where the ROM's own disk has room, a full or locked state folder is what to look at.
      if (journal.FailedInStateFolder()) {
        return Fail("the undo journal could not be written in the state folder " +
                        fileio::StateFolder() + ", so the ROM was left as it was",
                    journal.ErrorText());
      }
      return Fail("the undo journal could not be written, so the ROM was left as it was",
                  journal.ErrorText());
    }
  }

  // Room for the growth first, so that a full disk shows before any old byte is gone.
  std::string what;
  for (const Run& run : runs) {
    if (run.end > fileLength_) {
      const std::uint64_t from = std::max(run.start, fileLength_);
      if (!file_.Allocate(from, run.end - from)) {
        what = "there is no room for the ROM to grow";
        break;
      }
    }
  }
  for (std::size_t i = 0; what.empty() && i < runs.size(); ++i) {
    const std::size_t end = i + 1 < runs.size() ? runs[i + 1].firstPiece : pieces.size();
    if (!file_.WriteGatherAt(runs[i].start, pieces.data() + runs[i].firstPiece,
                             end - runs[i].firstPiece)) {
      what = "the changed bytes could not be written";
    }
  }
  // An undo of growth cuts the file back.
  if (what.empty() && length_ < fileLength_ && !file_.Truncate(length_)) {
    what = "the ROM could not be cut back to its old length";
  }
  // An undo step is believed only while the ROM still looks as its run left it, down to its
  // modification time; an undo puts back the time of the state it restores. Only the bytes
  // decide whether the commit holds, so a time that cannot be set is no failure: the step
  // before then asks before it is undone.
  if (what.empty() && journaled) {
    if (keptModifiedTime_) {
      (void)file_.SetModifiedTime(*keptModifiedTime_);
    } else if (journal.ModifiedBefore() != 0 &&
               file_.ModifiedTime().value_or(0) == journal.ModifiedBefore()) {
      // A clock too coarse to tell this write from the one before: the change must still show.
      (void)file_.SetModifiedTime(journal.ModifiedBefore() + 1);
    }
  }
  if (what.empty() && !file_.Sync()) what = "the ROM could not be flushed to disk";
  if (!journaled) {
    // Closing the file drops whatever did reach it unflushed.
    if (what.empty()) return true;
    return Fail(what + ", so the ROM was left as it was", file_.ErrorText());
  }
  if (what.empty() && step) {
    // The file holds the run's writes: the journal becomes the run's undo step, or goes.
    const StepKept done = KeepStep(journal, spans, *identity, *step, limits);
    if (kept) *kept = done;
    if (done.kept) return true;
  }
  if (what.empty() && !journal.End()) what = "the undo journal could not be removed";
  if (what.empty()) return true;

  // The first failure puts the old file back; should that fail too, the journal stays and the
  // next use of the ROM rolls it back.
  const std::string system = file_.ErrorText().empty() ? journal.ErrorText() : file_.ErrorText();
  if (journal.RollBack(file_)) return Fail(what + ", so the ROM was put back as it was", system);
  return Fail(what + ", and the ROM could not be put back yet: it will be when it is next used",
              system);
}

}  // namespace engine
