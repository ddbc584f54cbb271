// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM summary of `info` and the header checksum `fix-checksum` writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "patchfile/RomChecksum.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

// PatternRom's first 0x200 bytes are no zeros, so a sum that took in the header would show.
Bytes RomWithWords(const Bytes& fromOffset0x200) {
  return Join({PatternRom(0x200), fromOffset0x200});
}

TEST(RomChecksum, SumsBigEndianWordsFrom0x200) {
  struct Case {
    const char* name;
    Bytes rom;
    std::uint16_t sum;
    bool oddByteLeftOut;
  } cases[] = {
      {"exactly 0x200 bytes", PatternRom(0x200), 0x0000, false},
      {"shorter than 0x190", PatternRom(0x100), 0x0000, false},
      {"words, not bytes", RomWithWords(Hex("12 34  00 01")), 0x1235, false},
      {"carry into the high byte", RomWithWords(Hex("00 FF  00 01")), 0x0100, false},
      {"wraps past 0xFFFF", RomWithWords(Hex("FF FF  00 02")), 0x0001, false},
      {"odd length", RomWithWords(Hex("12 34  56")), 0x1234, true},  // 56 is left over
      {"one byte past 0x200", RomWithWords(Hex("56")), 0x0000, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("rom.bin", c.rom);
    EXPECT_EQ(patchfile::ComputeChecksum(path), c.sum);
    auto summary = patchfile::SummariseRom(path);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->computedChecksum, c.sum);
    EXPECT_EQ(summary->oddByteLeftOut, c.oddByteLeftOut);
    EXPECT_EQ(summary->length, c.rom.size());
  }
}

TEST(RomChecksum, LargeRomSumsTheSameAcrossReadChunks) {
  // A few megabytes and an odd tail: every chunk border falls somewhere in the words.
  const Bytes rom = PatternRom((std::size_t{3} << 20) + 0x1235);
  std::uint32_t expected = 0;
  for (std::size_t i = 0x200; i + 1 < rom.size(); i += 2) {
    expected += static_cast<std::uint32_t>(rom[i] << 8 | rom[i + 1]);
  }
  TempDir dir;
  EXPECT_EQ(patchfile::ComputeChecksum(dir.Write("big.bin", rom)),
            static_cast<std::uint16_t>(expected));
}

TEST(RomChecksum, OpenHandleKeepsItsOffset) {
  TempDir dir;
  const std::string path = dir.Write("rom.bin", RomWithWords(Hex("00 FF 00 01")));
  fileio::File rom = fileio::File::OpenForUpdate(path);
  ASSERT_TRUE(rom.Seek(patchfile::kRomChecksumOffset));
  EXPECT_EQ(patchfile::ComputeChecksum(rom), 0x0100);
  EXPECT_EQ(rom.Tell(), patchfile::kRomChecksumOffset);
}

TEST(RomChecksum, MissingFileHasNoSumAndNoSummary) {
  TempDir dir;
  EXPECT_FALSE(patchfile::ComputeChecksum(dir.File("gone.bin")));
  EXPECT_FALSE(patchfile::SummariseRom(dir.File("gone.bin")));
}

// A ROM of n bytes (0x20-filled up to 0x200) with the header fields written in.
Bytes Rom(std::size_t n, std::string_view title, std::string_view code, std::uint16_t stored) {
  Bytes rom(std::max<std::size_t>(n, 0x200), ' ');
  std::copy(title.begin(), title.end(), rom.begin() + 0x120);
  std::copy(code.begin(), code.end(), rom.begin() + 0x180);
  rom[0x18E] = static_cast<std::uint8_t>(stored >> 8);
  rom[0x18F] = static_cast<std::uint8_t>(stored);
  rom.resize(n);
  return rom;
}

TEST(RomChecksumSummary, ShortRomsGiveOnlyTheFieldsTheyHold) {
  struct Case {
    std::size_t size;
    bool title;   // 0x120..0x14F
    bool code;    // 0x180..0x18D
    bool stored;  // 0x18E..0x18F
  } cases[] = {{0, false, false, false},    {0x14F, false, false, false},
               {0x150, true, false, false}, {0x18D, true, false, false},
               {0x18E, true, true, false},  {0x18F, true, true, false},
               {0x190, true, true, true}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto summary = patchfile::SummariseRom(dir.Write("rom.bin", Rom(c.size, "T", "C", 0x1234)));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title.has_value(), c.title);
    EXPECT_EQ(summary->productCode.has_value(), c.code);
    EXPECT_EQ(summary->storedChecksum,
              c.stored ? std::optional<std::uint16_t>(0x1234) : std::nullopt);
    EXPECT_FALSE(summary->ChecksumMatches());
  }
}

TEST(RomChecksumSummary, TextAndJson) {
  using namespace std::string_literals;
  TempDir dir;
  // The title keeps the spaces inside it and the NUL at its end; 0x80 reads as U+20AC. The
  // words sum to 0x0100, the stored checksum.
  Bytes rom = Join({Rom(0x200, "  MY \"GAME\"\x80", "GM 00001234-00", 0x0100), Hex("00 FF 00 01")});
  rom[0x12F] = 0x00;
  auto matching = patchfile::SummariseRom(dir.Write("rom.bin", rom));
  ASSERT_TRUE(matching);
  EXPECT_EQ(matching->title, "MY \"GAME\"\xE2\x82\xAC   "s + '\0');
  EXPECT_TRUE(matching->ChecksumMatches());
  EXPECT_EQ(RomSummaryText(*matching),
            "title: \"MY \\\"GAME\\\"\xE2\x82\xAC   \\u0000\"\n"
            "product code: \"GM 00001234-00\"\n"
            "length: 516 bytes (0x204)\n"
            "stored checksum: 0x0100\n"
            "computed checksum: 0x0100 (matches)\n");
  EXPECT_EQ(RomSummaryJson(*matching), R"({
  "title": "MY \"GAME\"€   \u0000",
  "productCode": "GM 00001234-00",
  "length": 516,
  "storedChecksum": 256,
  "computedChecksum": 256,
  "oddByteLeftOut": false,
  "checksumMatches": true
}
)");

  // An odd last byte is left out: the sum still matches, and the summary says why.
  auto odd = patchfile::SummariseRom(dir.Write("odd.bin", Join({rom, Hex("77")})));
  ASSERT_TRUE(odd);
  const std::string oddText = RomSummaryText(*odd);
  EXPECT_EQ(oddText.substr(oddText.find("length")),
            "length: 517 bytes (0x205)\n"
            "stored checksum: 0x0100\n"
            "computed checksum: 0x0100 (matches)\n"
            "note: the last byte is odd and left out of the checksum\n");

  // Another stored value.
  rom[0x18F] = 0x01;
  auto differs = patchfile::SummariseRom(dir.Write("differs.bin", rom));
  ASSERT_TRUE(differs);
  EXPECT_NE(RomSummaryText(*differs).find("computed checksum: 0x0100 (does not match)\n"),
            std::string::npos);

  // Too short for the product code and the stored checksum.
  auto shortRom = patchfile::SummariseRom(dir.Write("short.bin", Rom(0x150, "T", "C", 0)));
  ASSERT_TRUE(shortRom);
  EXPECT_EQ(RomSummaryText(*shortRom),
            "title: \"T\"\n"
            "product code: none (the file ends before it)\n"
            "length: 336 bytes (0x150)\n"
            "stored checksum: none (the file ends before it)\n"
            "computed checksum: 0x0000\n");
  EXPECT_EQ(RomSummaryJson(*shortRom), R"({
  "title": "T",
  "productCode": null,
  "length": 336,
  "storedChecksum": null,
  "computedChecksum": 0,
  "oddByteLeftOut": false,
  "checksumMatches": false
}
)");
}

// A file longer than any cartridge gets no checksum, and says why; one exactly that long is
// summed. Both are sparse: only their headers take room.
TEST(RomChecksumSummary, AFileTooLongToSumGetsNoChecksum) {
  TempDir dir;
  const Bytes header = Join({Rom(0x200, "T", "C", 0x0100), Hex("00 FF 00 01")});
  const std::string exactPath = dir.Write("exact.bin", header);
  std::filesystem::resize_file(exactPath, patchfile::kLongestSummedRom);
  auto exact = patchfile::SummariseRom(exactPath, patchfile::kLongestSummedRom);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->tooLongToSum);
  EXPECT_TRUE(exact->ChecksumMatches());

  const std::string longerPath = dir.Write("longer.bin", header);
  std::filesystem::resize_file(longerPath, patchfile::kLongestSummedRom + 2);
  auto longer = patchfile::SummariseRom(longerPath, patchfile::kLongestSummedRom);
  ASSERT_TRUE(longer);
  EXPECT_TRUE(longer->tooLongToSum);
  EXPECT_FALSE(longer->ChecksumMatches());
  EXPECT_EQ(longer->storedChecksum, 0x0100);
  const std::string text = RomSummaryText(*longer);
  EXPECT_EQ(text.substr(text.find("stored")),
            "stored checksum: 0x0100\n"
            "computed checksum: none (the file is longer than 64 MiB, more than any cartridge "
            "holds, so it is not summed)\n");
  const std::string json = RomSummaryJson(*longer);
  EXPECT_EQ(json.substr(json.find("  \"computedChecksum\"")),
            R"(  "computedChecksum": null,
  "noChecksumWhy": "the file is longer than 64 MiB, more than any cartridge holds, so it is not summed",
  "oddByteLeftOut": false,
  "checksumMatches": false
}
)");
}

}  // namespace
