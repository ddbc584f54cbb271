// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PatchPlan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace app {
namespace {

// Length of the leading stretch of [a, a + n) that equals (same) or differs from (!same) b,
// compared a word at a time where it can.
std::size_t Stretch(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, bool same) {
  std::size_t i = 0;
  if (same) {
    while (i + 8 <= n) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) break;
      i += 8;
    }
  } else {
    while (i + 8 <= n) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      // Every byte of the word differs: no byte of x ^ y is zero.
      const std::uint64_t d = x ^ y;
      if (((d - 0x0101010101010101ull) & ~d & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
  }
  while (i < n && (a[i] == b[i]) == same) ++i;
  return i;
}

}  // namespace

RecordPlanner::RecordPlanner(Sink sink) : sink_(std::move(sink)) {
  record_.reserve(kRecordDataMax);
  run_.reserve(kRecordDataMax + 1);
  block_.reserve(kBlockMax);
}

void RecordPlanner::Feed(std::uint64_t offset, const std::uint8_t* original,
                         const std::uint8_t* modified, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t same = Stretch(original + i, modified + i, n - i, true);
    if (same > 0) Unchanged(modified + i, same);
    i += same;
    if (i == n) break;
    const std::size_t changed = Stretch(original + i, modified + i, n - i, false);
    Changed(offset + i, modified + i, changed);
    i += changed;
  }
}

void RecordPlanner::FeedWritten(std::uint64_t offset, const std::uint8_t* modified, std::size_t n) {
  if (n > 0) Changed(offset, modified, n);
}

void RecordPlanner::Unchanged(const std::uint8_t* data, std::size_t n) {
  if (deciding_) Decide();
  if (!open_) return;
  // Only the first bytes of a gap can ever be bridged; one more closes the record.
  while (n > 0 && open_) {
    if (gapLength_ == kJoinGapMax) {
      CloseRecord();
      return;
    }
    gap_[gapLength_++] = *data++;
    --n;
  }
}

void RecordPlanner::Changed(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (deciding_) {
      // A run longer than a record is never joined: it would need as many records of its own.
      const std::size_t take = std::min(n, kRecordDataMax + 1 - run_.size());
      run_.insert(run_.end(), data, data + take);
      data += take;
      n -= take;
      offset += take;
      if (run_.size() > kRecordDataMax) {
        deciding_ = false;
        CloseRecord();
        StartRecord(runStart_);
        record_.assign(run_.begin(), run_.begin() + kRecordDataMax);
        CloseRecord();
        StartRecord(runStart_ + kRecordDataMax);
        record_.push_back(run_.back());
      }
    } else if (open_ && gapLength_ > 0) {
      deciding_ = true;
      runStart_ = offset;
      run_.clear();
    } else {
      if (!open_) StartRecord(offset);
      const std::size_t take = std::min(n, kRecordDataMax - record_.size());
      record_.insert(record_.end(), data, data + take);
      data += take;
      n -= take;
      offset += take;
      if (record_.size() == kRecordDataMax) CloseRecord();
    }
  }
}

void RecordPlanner::Decide() {
  deciding_ = false;
  if (record_.size() + gapLength_ + run_.size() <= kRecordDataMax) {
    record_.insert(record_.end(), gap_, gap_ + gapLength_);
    record_.insert(record_.end(), run_.begin(), run_.end());
    gapLength_ = 0;
  } else {
    CloseRecord();
    StartRecord(runStart_);
    record_ = run_;
  }
  if (record_.size() == kRecordDataMax) CloseRecord();
}

bool RecordPlanner::CheaperAsRecordThanDataBlock(std::uint64_t n) const {
  if (!open_) return false;
  // Bridged bytes: the gap behind the record, or (while deciding) the gap and the run, which
  // joining pays for anyway when the run is joined.
  const std::size_t gap = deciding_ ? 0 : gapLength_;
  const std::size_t held = record_.size() + (deciding_ ? gapLength_ + run_.size() : gapLength_);
  return gap < kBlockOverhead && n <= kRecordDataMax && held + n <= kRecordDataMax;
}

void RecordPlanner::StartRecord(std::uint64_t offset) {
  open_ = true;
  recordStart_ = offset;
  record_.clear();
  gapLength_ = 0;
}

void RecordPlanner::CloseRecord() {
  if (!open_) return;
  open_ = false;
  gapLength_ = 0;
  if (record_.empty()) return;
  if (block_.size() + kRecordOverhead + record_.size() > kBlockMax) FlushBlock();
  const std::size_t n = record_.size();
  patchfile::AppendDataRecord(block_, recordStart_, record_.data(), n);
  ++records_;
  recordBytes_ += n;
}

void RecordPlanner::FlushBlock() {
  if (block_.empty()) return;
  const auto head = patchfile::RecordBlockHead(block_.size());
  sink_(head.data(), head.size());
  sink_(block_.data(), block_.size());
  block_.clear();
  ++blocks_;
}

void RecordPlanner::Finish() {
  if (deciding_) Decide();
  CloseRecord();
  FlushBlock();
}

}  // namespace app
