// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "patchfile/BodyWriter.h"

namespace app {

// What a version-1 patch can say, and what each piece costs in bytes of the patch.
using patchfile::kBlockMax;
using patchfile::kBlockOverhead;
using patchfile::kRecordDataMax;
using patchfile::kRecordOverhead;
using patchfile::kRecordReach;

// Bridging a gap of unchanged bytes costs the gap's bytes; a new record costs kRecordOverhead.
inline constexpr std::size_t kJoinGapMax = kRecordOverhead - 1;

// Turns the bytes where two images differ, fed in offset order, into the record blocks of a
// version-1 body. It touches no file: each block goes to the sink once it is complete, and
// it holds no more than one block, one record and the run of changes it is deciding about.
//
// Each changed run costs at most what it costs alone, n + 5 * ceil(n / 510): a run is joined to
// the record before it (the unchanged bytes between them written as they are) only when the gap
// is under 5 bytes and the record then takes the whole run, which is always cheaper. A run longer
// than a record is never joined; it starts records of its own.
class RecordPlanner {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t n)>;

  explicit RecordPlanner(Sink sink);

  // The next n bytes of both images, starting at offset, which is where the bytes fed before
  // ended. Changed bytes must lie below kRecordReach.
  void Feed(std::uint64_t offset, const std::uint8_t* original, const std::uint8_t* modified,
            std::size_t n);
  // The next n bytes, all to be written as `modified` holds them (growth of the image).
  void FeedWritten(std::uint64_t offset, const std::uint8_t* modified, std::size_t n);
  // Whether n bytes to be written right behind the bytes fed so far cost less in the open record
  // than in a data block of their own (3 + n bytes).
  bool CheaperAsRecordThanDataBlock(std::uint64_t n) const;
  // Ends the open record and the last block.
  void Finish();

  std::uint64_t Records() const { return records_; }
  std::uint64_t Blocks() const { return blocks_; }
  // Bytes the records write: the changed ones and the unchanged ones bridged between them.
  std::uint64_t RecordBytes() const { return recordBytes_; }

 private:
  void Changed(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
  void Unchanged(const std::uint8_t* data, std::size_t n);
  void Decide();
  void StartRecord(std::uint64_t offset);
  void CloseRecord();
  void FlushBlock();

  Sink sink_;
  // The open record: its address and data; the unchanged bytes behind it, up to one more than
  // a join may bridge (then it is closed).
  bool open_ = false;
  std::uint64_t recordStart_ = 0;
  std::vector<std::uint8_t> record_;
  std::uint8_t gap_[kJoinGapMax];
  std::size_t gapLength_ = 0;
  // A run that follows a short gap, held until its length shows whether it joins the record.
  bool deciding_ = false;
  std::uint64_t runStart_ = 0;
  std::vector<std::uint8_t> run_;

  std::vector<std::uint8_t> block_;
  std::uint64_t records_ = 0;
  std::uint64_t blocks_ = 0;
  std::uint64_t recordBytes_ = 0;
};

}  // namespace app
