// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/WriteSink.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "journal/UndoStore.h"

namespace engine {

// The ROM as a run sees it: an in-memory image of the parts the run touches, written back in
// offset order only when the run ends. A run that is interrupted (killed, crashed, stuck in a
// dialog when the power goes) therefore leaves the ROM file exactly as it was. The write-back
// itself is all-or-nothing through an undo journal (journal/Journal.h): whatever happens during
// it, the file ends up as it was or as the run made it, never a mix. The file is updated in
// place: same name, same inode, owner, mode and hard links.
//
// The image is kept in pages. A page holds one span of valid bytes, [low, high): bytes the run
// wrote, and between them the file's old bytes (zeros past its end). The old bytes are read
// only when a write would leave a hole in that span, and then the whole rest of the page is read
// at once. So a page that is only ever written in one growing span (a data block, an inserted
// file, a lone pointer) is never read at all, and a page with scattered records costs one read.
// Only [low, high) goes back to the file, so bytes the run did not write are written back with
// exactly the values they had. A page whose old bytes were read keeps them aside as well: the
// journal needs the old values of the bytes the run changed, and comparing the page with its old
// copy finds them without reading the file again or marking every write.
class RomImage {
 public:
  // Offsets at or above this are refused; far beyond any cartridge, and it bounds the page table.
  static constexpr std::uint64_t kOffsetLimit = journal::kMaxJournaledLength;
  static constexpr std::size_t kPageSize = 64 * 1024;

  RomImage() = default;
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;
  ~RomImage();

  // Opens an existing file for reading and writing; never creates or truncates it. Opened for
  // reading only (a preview), the image takes writes as ever, and Commit fails.
  [[nodiscard]] bool Open(const std::string& path, bool writable = true);
  bool IsOpen() const { return file_.IsOpen(); }

  // The file actually opened, whatever its name leads to now.
  std::optional<fileio::FileIdentity> Identity() { return file_.Identity(); }
  // When the file's bytes last changed (fileio::File::ModifiedTime), as it is on disk now.
  std::optional<std::int64_t> ModifiedTime() { return file_.ModifiedTime(); }
  // The commit gives the file this modification time instead of the time of its writes: an
  // undo puts the ROM back as it looked before the run it takes back, so that the step before
  // that run still finds the ROM as its run left it.
  void KeepModifiedTime(std::int64_t time) { keptModifiedTime_ = time; }
  // Takes the ROM's exclusive lock for as long as it stays open.
  [[nodiscard]] fileio::LockResult Lock() { return file_.TryLockExclusive(); }
  // Rolls back a journal left by a cut-short write-back of this ROM. Call before any write, with
  // the ROM locked.
  [[nodiscard]] journal::RecoveryReport Recover();
  // Closes without writing anything back; every later step fails as on a ROM never opened.
  void Close() { Discard(); }

  // The current offset: 0 after opening, behind the last bytes written. Nothing when not open.
  std::optional<std::uint64_t> Position() const {
    if (!IsOpen()) return std::nullopt;
    return position_;
  }
  [[nodiscard]] bool Seek(std::uint64_t offset) {
    if (!IsOpen() || offset >= kOffsetLimit) return false;
    position_ = offset;
    return true;
  }

  // Writes at the current offset and moves it behind the bytes. Fails (and writes nothing)
  // when the ROM is not open, the range passes kOffsetLimit, the file's old bytes cannot be
  // read, or there is no memory left for the image.
  [[nodiscard]] bool Write(const std::uint8_t* data, std::size_t n) {
    // Records are small and mostly land in a page that can take them as it is: handle that here
    // without a call, the rest out of line.
    const std::uint64_t index = position_ / kPageSize;
    const auto low = static_cast<std::uint32_t>(position_ % kPageSize);
    if (n != 0 && n <= kPageSize - low && index < pages_.size()) {
      Page& page = PageAt(index);
      const auto high = static_cast<std::uint32_t>(low + n);
      if (page.low != page.high && (page.complete || (low <= page.high && high >= page.low))) {
        CopySmall(page.bytes + low, data, n);
        written_ += n;
        page.low = std::min(page.low, low);
        page.high = std::max(page.high, high);
        position_ += n;
        length_ = std::max(length_, position_);
        return true;
      }
    }
    return WriteSlow(data, n);
  }

  // What went wrong in the last Write or Commit that failed.
  struct Failure {
    std::string what;
    std::string system;  // the system's words, or empty
  };
  const Failure& LastFailure() const { return lastFailure_; }
  // What went wrong in the last Commit after its commit point, once the file held the run's
  // writes for good (flushed, and the journal ended or kept as the step): that Commit still
  // returned true, since nothing can take the writes back then. Empty `what` when nothing did.
  const Failure& AfterCommit() const { return afterCommit_; }

  // How many bytes the run's writes put into the image, each write counted whole.
  std::uint64_t BytesWritten() const { return written_; }

  // The length the file will have once written back.
  std::uint64_t Length() const { return length_; }

  // From now until the image is closed, every write that goes through is handed to sink, in the
  // order the run makes it, and the image keeps none of its bytes: memory does not grow with
  // what is written. Position, Length, BytesWritten and the failures of a write stay as ever;
  // Summarise no longer sees the writes, and Commit writes nothing and fails.
  void SendWritesTo(WriteSink* sink) { sink_ = sink; }

  // The ranges [start, end) where the run changes the file (bytes it wrote with a value the
  // file did not hold there, and every byte of growth), in offset order with neighbours joined,
  // and the file's length before and after. Only the first `kept` ranges are stored; `count`
  // and `changed` cover them all. Call before Commit. False when the file's old bytes could not
  // all be read for the comparison (those then count as changed).
  struct Changes {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t count = 0;    // ranges in all
    std::uint64_t changed = 0;  // bytes in all of them
  };
  [[nodiscard]] bool Summarise(Changes& changes, std::size_t kept, std::uint64_t& oldLength,
                               std::uint64_t& newLength);

  // Writes the changed bytes back, all or nothing, and closes: the old bytes go to the journal
  // first, then the file grows to its new length, the changed bytes are written in offset order
  // and flushed. On the first failure the file is put back as it was. Returns false when the
  // file does not hold the run's writes afterwards (or the ROM was never open); a failure once
  // it does (closing the file) is no failed commit, and AfterCommit says what it was. The image
  // is empty afterwards.
  //
  // With a step request, the journal is kept as the run's undo step (journal/UndoStore.h) once
  // the file holds the run's writes, pruned to `limits`; `kept` tells whether it was, and if
  // not why. Keeping it never makes the commit fail.
  using StepKept = journal::StepKept;
  [[nodiscard]] bool Commit(const journal::StepRequest* step = nullptr, StepKept* kept = nullptr,
                            const journal::UndoLimits& limits = {});

  // The file's length becomes `length`, shorter than it is, when the image is written back:
  // what an undo of growth does. False (and nothing changes) when the run wrote at or past it.
  [[nodiscard]] bool Cut(std::uint64_t length);

  // Reads the file's bytes as they are now, before any write-back.
  [[nodiscard]] std::optional<std::size_t> ReadFile(std::uint64_t offset, std::uint8_t* data,
                                                    std::size_t n) {
    if (!IsOpen()) return std::nullopt;
    return file_.ReadAt(offset, data, n);
  }

 private:
  // The page table holds each page's state next to the pointer to its bytes: the table is small
  // and stays in cache, while a header at the start of every 64 KiB buffer would not (those all
  // fall into the same few cache sets).
  struct Page {
    std::uint8_t* bytes = nullptr;  // null until the page is first written
    // Valid bytes: [low, high); empty when low == high. Only this span is written back.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Every byte of the page is valid, so any write may land anywhere in it.
    bool complete = false;
    // For a complete page: the file's bytes of the page as they were, [0, oldSize); the rest of
    // the page lay past the file's old end.
    std::uint8_t* old = nullptr;
    std::uint32_t oldSize = 0;
  };

  // memcpy for the few bytes of a record. Compilers tend to expand a memcpy of a bounded but
  // unknown length into a string instruction whose start-up cost dwarfs a 16-byte copy; two
  // overlapping fixed-size copies do it in a handful of moves.
  static void CopySmall(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 16 && n <= 32) {
      std::uint8_t head[16], tail[16];
      std::memcpy(head, from, 16);
      std::memcpy(tail, from + n - 16, 16);
      std::memcpy(to, head, 16);
      std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8 && n < 16) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      CopyLarge(to, from, n);
    }
  }
  static void CopyLarge(std::uint8_t* to, const std::uint8_t* from, std::size_t n);

  // Page indexes stay below kOffsetLimit / kPageSize (2^20), so they fit a 32-bit size_t too.
  Page& PageAt(std::uint64_t index) { return pages_[static_cast<std::size_t>(index)]; }
  const Page& PageAt(std::uint64_t index) const { return pages_[static_cast<std::size_t>(index)]; }

  [[nodiscard]] bool WriteSlow(const std::uint8_t* data, std::size_t n);
  WriteSink* sink_ = nullptr;
  // A gathered write of pieces[firstPiece...] at [start, end).
  struct Run {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t firstPiece;
  };
  // The journaled write-back of the runs; false (and the file as it was, or its journal left)
  // on the first failure.
  [[nodiscard]] bool WriteBack(const std::vector<Run>& runs,
                               const std::vector<fileio::File::Piece>& pieces,
                               const journal::StepRequest* step, StepKept* kept,
                               const journal::UndoLimits& limits);
  // Keeps the journal of a write-back that went through as the run's undo step.
  StepKept KeepStep(journal::UndoJournal& journal, const std::vector<journal::UndoSpan>& spans,
                    const fileio::FileIdentity& identity, const journal::StepRequest& step,
                    const journal::UndoLimits& limits);
  // A hash of the bytes [offset, offset + size) as the write-back leaves them.
  std::uint64_t HashNewBytes(std::uint64_t offset, std::uint64_t size);
  // Whether the file holds every byte the run wrote already, within its old length; false at the
  // first byte that differs, and when the file's old bytes could not be read.
  bool HoldsEveryWrite();
  // Makes page index ready to take a write of [low, high) within it; false when the file's old
  // bytes were needed and could not be read. Changes no valid byte.
  [[nodiscard]] bool Prepare(std::uint64_t index, std::uint32_t low, std::uint32_t high);
  // Reads the file's old bytes of page index aside and fills every byte of the page outside its
  // span from them (zeros past the old end), making the page complete.
  [[nodiscard]] bool Complete(std::uint64_t index);
  // The spans of a complete page below end whose bytes differ from the old ones, with their old
  // bytes.
  static void JournalChanged(std::uint64_t pageStart, const Page& page, std::uint32_t end,
                             std::vector<journal::UndoSpan>& spans);
  // Joins the changed ranges of a complete page into the spans its journal takes.
  class JournalSpans;
  // The old bytes of every changed span below the file's old length, for the journal.
  [[nodiscard]] bool CollectOldBytes(std::vector<journal::UndoSpan>& spans,
                                     std::vector<std::uint8_t>& read);
  // Memory for one more page, or nullptr when there is none.
  std::uint8_t* NewPage();
  void Discard();

  bool Fail(std::string what, std::string system = {}) {
    lastFailure_ = {std::move(what), std::move(system)};
    return false;
  }

  fileio::File file_;
  std::string path_;
  Failure lastFailure_;
  Failure afterCommit_;
  std::uint64_t position_ = 0;
  std::uint64_t fileLength_ = 0;  // length on disk when opened
  std::uint64_t length_ = 0;      // length after the run's writes
  std::uint64_t written_ = 0;
  std::optional<std::int64_t> keptModifiedTime_;
  // The journal's spans of the complete pages, found by the last Summarise's comparison: the
  // commit takes them instead of comparing the pages again, while no write came in between
  // (written_ still equals summarisedAt_).
  std::vector<journal::UndoSpan> summarisedSpans_;
  std::optional<std::uint64_t> summarisedAt_;
  // The last Summarise read every old byte it compared and found none changed.
  bool summarisedUnchanged_ = false;
  std::vector<Page> pages_;
  // Pages are carved out of large blocks, in the order they are first written.
  std::vector<fileio::MemoryBlock> blocks_;
  std::size_t blockUsed_ = fileio::MemoryBlock::kBlockSize;  // bytes taken of blocks_.back()
};

}  // namespace engine
