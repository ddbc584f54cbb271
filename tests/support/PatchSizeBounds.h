// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// What a made patch may cost, worked out from the two images alone. Bytes from dataStart on are
// laid down by data blocks ([dataStart, dataEnd), unchanged bytes among them); below it, each
// maximal run of changed bytes (growth counts as changed) is written by records:
//   lower: every changed byte, plus per run the cheaper of a new record (5 bytes) and bridging
//          the gap from the run before, plus a record for every further 510 bytes, plus one
//          record block when there is any record: no record encoding can do with less;
//   upper: each run in records of its own, n + 5 * ceil(n / 510), plus 3 bytes per record block
//          actually written: never more than the runs cost alone.
struct SizeBounds {
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
};

inline SizeBounds PatchSizeBounds(const std::vector<std::uint8_t>& original,
                                  const std::vector<std::uint8_t>& modified,
                                  std::uint64_t headerSize, std::uint64_t dataStart,
                                  std::uint64_t dataEnd, std::uint64_t recordBlocks) {
  constexpr std::uint64_t kRecord = 5, kRecordData = 510, kBlock = 32767, kBlockHead = 3;
  auto changed = [&](std::uint64_t i) {
    return i >= original.size() || original[i] != modified[i];
  };
  SizeBounds bounds{headerSize, headerSize + kBlockHead * recordBlocks};
  const std::uint64_t recordsEnd = std::min<std::uint64_t>(dataStart, modified.size());
  std::uint64_t lastEnd = 0;
  bool any = false;
  for (std::uint64_t i = 0; i < recordsEnd;) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    std::uint64_t end = i;
    while (end < recordsEnd && changed(end)) ++end;
    const std::uint64_t n = end - i;
    const std::uint64_t records = (n + kRecordData - 1) / kRecordData;
    const std::uint64_t joining = any ? std::min(kRecord, i - lastEnd) : kRecord;
    bounds.lower += n + joining + kRecord * (records - 1);
    bounds.upper += n + kRecord * records;
    any = true;
    lastEnd = end;
    i = end;
  }
  if (any) bounds.lower += kBlockHead;
  if (dataEnd > dataStart) {
    const std::uint64_t data = dataEnd - dataStart;
    const std::uint64_t blocks = (data + kBlock - 1) / kBlock;
    bounds.lower += data + kBlockHead * blocks;
    bounds.upper += data + kBlockHead * blocks;
  }
  return bounds;
}

}  // namespace testing_support
