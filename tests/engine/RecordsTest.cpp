// SPDX-License-Identifier: GPL-3.0-or-later
// Record runs and data blocks, in both format versions.
#include "support/EngineHarness.h"

namespace {

using namespace testing_support;

using RecordsTest = EngineTest;

TEST_F(RecordsTest, Version0PointerRecordWritesTheTargetAddress) {
  // Record area: one pointer record; no data block.
  const Bytes body = Hex("FF 01 02 03");
  Run(Patch0(12 + 4 + 2, 0, body), PatternRom(0x20000), "0x00123456");
  EXPECT_EQ(Rom(), With(PatternRom(0x20000), 0x010203, Hex("00 12 34 56")));
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(RecordsTest, DataRecordsTakeTheSumOfTheirLengthBytes) {
  struct Case {
    const char* record;
    std::size_t patchBytes;
    std::size_t dataBytes;
  } cases[] = {
      {"00 10 00 01 02 AA BB CC", 8, 3},  // 1 + 2
      {"00 10 00 01 00 AA", 6, 1},        // 01 00 is one byte, not 256
      {"00 10 00 00 FF", 5 + 255, 255},
      {"00 10 00 80 80", 5 + 256, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Bytes record = Hex(c.record);
    record.resize(c.patchBytes, 0x5A);
    // A record block, then a slot reservation to see where the ROM's current offset stands and
    // that the next opcode is read right behind the record.
    Bytes body =
        Join({Hex("80 00"), {static_cast<std::uint8_t>(record.size())}, record, Hex("40 00")});
    if (record.size() > 255) body = Join({Hex("80 01 00"), record, Hex("40 00")});
    Run(Patch1(body), PatternRom(0x2000), "0x00000000");
    Bytes data(record.begin() + 5, record.end());
    EXPECT_EQ(Rom(), With(PatternRom(0x2000), 0x1000, data));
    EXPECT_EQ(session.PointerSlots[1], 0x1000 + static_cast<long>(c.dataBytes));
    EXPECT_FALSE(session.ErrorPending);
  }
}

TEST_F(RecordsTest, ZeroLengthRecordWritesNothingButMovesTheRom) {
  Run(Patch1(Hex("80 00 05 00 30 00 00 00 40 00")), PatternRom(0x100), "0x00000000");
  EXPECT_EQ(Rom(), PatternRom(0x100));
  EXPECT_EQ(session.PointerSlots[1], 0x3000);
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(RecordsTest, ByteFFIsANoOpRecordInVersion1) {
  Run(Patch1(Hex("80 00 01 FF 40 00")), PatternRom(0x40), "0x00000010");
  EXPECT_EQ(Rom(), PatternRom(0x40));
  EXPECT_EQ(session.PointerSlots[1], 0);  // the ROM never moved
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(RecordsTest, TheFirstRecordIsAlwaysReadAndAlwaysWhole) {
  // Length 0 still applies one record; length 6 with an 8-byte record applies just that record
  // and the next opcode is read behind it (81 00 01 EE).
  for (const char* length : {"00 00", "00 06"}) {
    SCOPED_TRACE(length);
    Run(Patch1(Join({Hex("80"), Hex(length), Hex("00 00 10 01 02 AA BB CC 81 00 01 EE 00")})),
        PatternRom(0x40), "0x00000030");
    EXPECT_EQ(Rom(), With(With(PatternRom(0x40), 0x10, Hex("AA BB CC")), 0x30, Hex("EE")));
    EXPECT_FALSE(session.ErrorPending);
  }
}

TEST_F(RecordsTest, OverlappingRecordsKeepTheLaterBytes) {
  Run(Patch1(Hex("80 00 0E 00 00 04 00 03 11 22 33 00 00 05 01 00 44 00")), PatternRom(0x10),
      "0x00000000");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 4, Hex("11 44 33")));
}

TEST_F(RecordsTest, RecordPastTheEndOfTheRomGrowsItWithZeros) {
  Run(Patch1(Hex("80 00 07 20 00 00 01 01 AB CD 00")), PatternRom(0x100000), "0x00000000");
  EXPECT_EQ(Rom(), With(PatternRom(0x100000), 0x200000, Hex("AB CD")));
}

TEST_F(RecordsTest, DataBlocksAreLaidOneBehindTheOther) {
  Run(Patch1(Hex("81 00 04 01 02 03 04 81 00 02 05 06 00")), PatternRom(0x3000), "0x00002000");
  EXPECT_EQ(Rom(), With(PatternRom(0x3000), 0x2000, Hex("01 02 03 04 05 06")));
  EXPECT_EQ(session.InsertPos, 0x2006);
}

TEST_F(RecordsTest, ZeroLengthDataBlockIsNoFailure) {
  Run(Patch1(Hex("81 00 00 40 00")), PatternRom(0x100), "0x00000020");
  EXPECT_EQ(Rom(), PatternRom(0x100));
  EXPECT_EQ(session.PointerSlots[1], 0x20);  // the ROM still moved to InsertPos
  EXPECT_FALSE(session.ErrorPending);
}

// Runs whose patch ends inside a record or block: what was cut short is never written and never
// executed as instructions; what came before stays written.
TEST_F(RecordsTest, PatchCutShortInsideRecordsAndBlocks) {
  struct Case {
    const char* body;
    const char* name;
    std::size_t writtenAt;  // where the one complete record wrote 11, or 0 for nothing
  } cases[] = {
      {"81 00 05 AA BB 3F 3F", "data block cut short", 0},
      {"80 00 20 00 00 10 00 01 11 00 00", "record run reaching past the end", 0x10},
      {"80 00 20 00 00 10 00 01 11 00 00 20 00 02 AA", "record data cut short", 0x10},
      {"80 00 20 00 00 10 00 01 11 00 00 20", "record address cut short", 0x10},
      {"80 00 08 00 00 10 00 01 11 FF 01", "v1 pointer marks then end", 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = {};
    Run(Patch1(Hex(c.body)), PatternRom(0x40), "0x00000030");
    Bytes expected = PatternRom(0x40);
    if (c.writtenAt) expected[c.writtenAt] = 0x11;
    EXPECT_EQ(Rom(), expected);
    EXPECT_TRUE(session.ErrorPending);
    EXPECT_TRUE(prompts.shown.empty()) << "cut-short bytes were read as instructions";
  }
}

TEST_F(RecordsTest, Version0RunReadsRecordsUpToRecordAreaEndThenTheDataBlock) {
  // BodyStart 12; records at 12..19 and 20..27; data block at 28..31.
  const Bytes body = Hex("00 01 00 00 03 A1 A2 A3  00 02 00 02 01 B1 B2 B3  D1 D2 D3 D4");
  Run(Patch0(30, 4, body), PatternRom(0x400), "0x00000300");
  ASSERT_EQ(session.BodyStart, 12);
  Bytes expected = With(PatternRom(0x400), 0x100, Hex("A1 A2 A3"));
  expected = With(expected, 0x200, Hex("B1 B2 B3"));
  EXPECT_EQ(Rom(), With(expected, 0x300, Hex("D1 D2 D3 D4")));
  EXPECT_EQ(session.InsertPos, 0x304);

  // RecordAreaEnd 14: only the first record; the data block is read from offset 20.
  Run(Patch0(14, 4, body), PatternRom(0x400), "0x00000300");
  EXPECT_EQ(Rom(),
            With(With(PatternRom(0x400), 0x100, Hex("A1 A2 A3")), 0x300, Hex("00 02 00 02")));
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(RecordsTest, Version0PointerRecordCutShortWritesNothing) {
  Run(Patch0(100, 0, Hex("FF 00 01")), PatternRom(0x200), "0x00000010");
  EXPECT_EQ(Rom(), PatternRom(0x200));
  EXPECT_TRUE(session.ErrorPending);
}

}  // namespace
