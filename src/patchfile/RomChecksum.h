// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fileio/File.h"

// The cartridge header checksum of a Mega Drive ROM and what `zqv-patch info` shows of a ROM.
namespace patchfile {

// Where the header keeps the checksum: 16 bits, big-endian.
inline constexpr std::uint64_t kRomChecksumOffset = 0x18E;
// The checksum sums the 16-bit big-endian words from here to the end of the file.
inline constexpr std::uint64_t kRomChecksumStart = 0x200;
// No cartridge holds more (the largest mappers address 64 MiB): a longer file is no ROM image
// worth summing, and summing a huge one would take minutes.
inline constexpr std::uint64_t kLongestSummedRom = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kSumAnyLength = UINT64_MAX;

struct RomSummary {
  std::uint64_t length = 0;
  // As the window shows them: trimmed of 0x20 at both ends, as UTF-8. Absent when the file ends
  // before the field does.
  std::optional<std::string> title;
  std::optional<std::string> productCode;
  std::optional<std::uint16_t> storedChecksum;  // absent when the file ends before 0x190
  // 0 when the file is too long to sum (tooLongToSum).
  std::uint16_t computedChecksum = 0;
  // The words from 0x200 leave one byte over at the end; the checksum leaves it out.
  bool oddByteLeftOut = false;
  // Longer than the summary was allowed to sum: no checksum was computed.
  bool tooLongToSum = false;

  bool ChecksumMatches() const {
    return !tooLongToSum && storedChecksum && *storedChecksum == computedChecksum;
  }
};

// The summary of the ROM at path, or nothing when it cannot be opened or read. A file longer
// than longestSummed gets no checksum (tooLongToSum), so that the summary takes no longer than
// reading its header.
std::optional<RomSummary> SummariseRom(const std::string& path,
                                       std::uint64_t longestSummed = kSumAnyLength);

// The checksum of the ROM at path, or of the open file rom (read with positioned reads, so its
// offset stays where it was). Nothing when the file cannot be read to the end it had when the
// sum started.
std::optional<std::uint16_t> ComputeChecksum(const std::string& path);
std::optional<std::uint16_t> ComputeChecksum(fileio::File& rom);

// Human-readable lines: title, product code, length, stored and computed checksum.
std::string RomSummaryText(const RomSummary& summary);

// The same as one JSON object; absent fields are null, numbers are numbers.
std::string RomSummaryJson(const RomSummary& summary);

}  // namespace patchfile
