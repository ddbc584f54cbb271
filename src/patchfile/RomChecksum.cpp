// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/RomChecksum.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/Hex.h"
#include "base/Text.h"
#include "patchfile/Format.h"
#include "patchfile/InfoJson.h"

namespace patchfile {
namespace {

// ROMs run to tens of megabytes: they are summed a chunk at a time. Even, so that a word never
// straddles two chunks.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// A build with an odd chunk size fails here, since the word loop below steps two bytes at a time
// within each chunk.
static_assert(kChunkSize % 2 == 0);

// Reads exactly n bytes at offset, however the system splits the read.
bool ReadFully(fileio::File& file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    auto got = file.ReadAt(offset + done, out + done, n - done);
    // A read that fails or returns no bytes means the file ended or broke before n bytes, so the
    // loop stops instead of spinning.
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

// The sum of the words of [kRomChecksumStart, length), a last odd byte left out.
std::optional<std::uint16_t> SumWords(fileio::File& rom, std::uint64_t length) {
  // A file no longer than the checksum start has no words to sum; it gets a sum of 0, not a
  // failure.
  if (length <= kRomChecksumStart) return std::uint16_t{0};
  // Drops a trailing odd byte so that only whole words are summed: with 5 bytes past the start,
  // end lies 1 byte before length and two words are summed.
  const std::uint64_t end = length - (length - kRomChecksumStart) % 2;
  // The buffer is no larger than the bytes to sum, so a small ROM does not allocate a whole chunk;
  // when exactly one byte follows the start, it is empty and the loop never runs.
  std::vector<std::uint8_t> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end - kRomChecksumStart)));
  // Unsigned sums wrap modulo 2^32, a multiple of 2^16: the low 16 bits stay exact without
  // reducing after every word.
  std::uint32_t sum = 0;
  for (std::uint64_t offset = kRomChecksumStart; offset < end;) {
    // Both the chunk size and end minus start are even, so n is even and chunk[i + 1] is always in
    // range.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
    if (!ReadFully(rom, offset, chunk.data(), n)) return std::nullopt;
    for (std::size_t i = 0; i < n; i += 2) {
      // Words are big-endian: the bytes 0x12 0x34 add 0x1234.
      sum += static_cast<std::uint32_t>(chunk[i] << 8 | chunk[i + 1]);
    }
    offset += n;
  }
  return static_cast<std::uint16_t>(sum);
}

std::string Hex16(std::uint16_t value) {
  return base::Hex(value, 4);
}

std::string TooLongText() {
  // Shifting right by 20 turns the byte limit into whole MiB.
  return "the file is longer than " + std::to_string(kLongestSummedRom >> 20) +
         " MiB, more than any cartridge holds, so it is not summed";
}

void OptionalString(JsonWriter& json, std::string_view key,
                    const std::optional<std::string>& text) {
  json.Key(key);
  if (text) {
    json.String(*text);
  } else {
    json.Null();
  }
}

}  // namespace

std::optional<std::uint16_t> ComputeChecksum(fileio::File& rom) {
  auto length = rom.Length();
  // A length that cannot be read gives no checksum rather than a sum of 0.
  if (!length) return std::nullopt;
  return SumWords(rom, *length);
}

std::optional<std::uint16_t> ComputeChecksum(const std::string& path) {
  fileio::File rom = fileio::File::OpenForReading(path);
  if (!rom.IsOpen()) return std::nullopt;
  return ComputeChecksum(rom);
}

std::optional<RomSummary> SummariseRom(const std::string& path, std::uint64_t longestSummed) {
  fileio::File rom = fileio::File::OpenForReading(path);
  if (!rom.IsOpen()) return std::nullopt;
  auto length = rom.Length();
  if (!length) return std::nullopt;

  RomSummary summary;
  summary.length = *length;
  // The header fields all lie in the first 0x200 bytes: one read serves them all.
  std::vector<std::uint8_t> header(
      static_cast<std::size_t>(std::min<std::uint64_t>(*length, kRomChecksumStart)));
  if (!ReadFully(rom, 0, header.data(), header.size())) return std::nullopt;
  auto field = [&header](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
    // Nothing means the file ends inside the field; the text line shows this as "none (the file
    // ends before it)".
    if (header.size() < offset + size) return std::nullopt;
    std::string_view bytes(reinterpret_cast<const char*>(header.data() + offset), size);
    return base::DecodeWindows1252(base::TrimSpaces(bytes));
  };
  summary.title = field(kRomTitleOffset, kRomTitleLength);
  summary.productCode = field(kRomCodeOffset, kRomCodeLength);
  // The stored checksum is read big-endian, as SumWords reads words, so the two compare directly.
  if (header.size() >= kRomChecksumOffset + 2) {
    summary.storedChecksum = static_cast<std::uint16_t>(header[kRomChecksumOffset] << 8 |
                                                        header[kRomChecksumOffset + 1]);
  }

  // A file over the limit keeps its header fields but is not summed; computedChecksum keeps its
  // default and both renderers check tooLongToSum before showing it.
  if (*length > longestSummed) {
    summary.tooLongToSum = true;
    return summary;
  }
  auto computed = SumWords(rom, *length);
  if (!computed) return std::nullopt;
  summary.computedChecksum = *computed;
  // Set by the same rule SumWords uses to leave the last byte out, so the note appears exactly
  // when a byte was skipped.
  summary.oddByteLeftOut = *length > kRomChecksumStart && (*length - kRomChecksumStart) % 2 == 1;
  return summary;
}

std::string RomSummaryText(const RomSummary& summary) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + '\n'; };
  auto text = [](const std::optional<std::string>& field) {
    return field ? JsonString(*field) : std::string("none (the file ends before it)");
  };
  line("title: " + text(summary.title));
  line("product code: " + text(summary.productCode));
  line("length: " + std::to_string(summary.length) + " bytes (" + base::Hex(summary.length, 1) +
       ")");
  line("stored checksum: " + (summary.storedChecksum
                                  ? Hex16(*summary.storedChecksum)
                                  : std::string("none (the file ends before it)")));
  if (summary.tooLongToSum) {
    line("computed checksum: none (" + TooLongText() + ")");
    return out;
  }
  std::string computed = "computed checksum: " + Hex16(summary.computedChecksum);
  // Whether the sums match is only said when a stored checksum was read.
  if (summary.storedChecksum) {
    computed += summary.ChecksumMatches() ? " (matches)" : " (does not match)";
  }
  line(computed);
  if (summary.oddByteLeftOut) line("note: the last byte is odd and left out of the checksum");
  return out;
}

std::string RomSummaryJson(const RomSummary& summary) {
  JsonWriter json;
  json.BeginObject();
  OptionalString(json, "title", summary.title);
  OptionalString(json, "productCode", summary.productCode);
  json.Key("length").UInt(summary.length);
  json.Key("storedChecksum");
  if (summary.storedChecksum) {
    json.UInt(*summary.storedChecksum);
  } else {
    json.Null();
  }
  json.Key("computedChecksum");
  // JSON gives null for the sum and, in noChecksumWhy, the same reason that the text line shows.
  if (summary.tooLongToSum) {
    json.Null();
    json.Key("noChecksumWhy").String(TooLongText());
  } else {
    json.UInt(summary.computedChecksum);
  }
  json.Key("oddByteLeftOut").Bool(summary.oddByteLeftOut);
  json.Key("checksumMatches").Bool(summary.ChecksumMatches());
  json.EndObject();
  return json.Text();
}

}  // namespace patchfile
