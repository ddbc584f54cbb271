// SPDX-License-Identifier: GPL-3.0-or-later
// The run as a whole: set-up, dispatch, the end of the instruction stream and its messages.
#include "support/EngineHarness.h"

namespace {

using namespace testing_support;

using PatchRunTest = EngineTest;

TEST_F(PatchRunTest, TheLastSingleByteIsNeverExecuted) {
  Run(Patch1(Hex("81 00 03 11 22 33 81 00 02 44 55 00")), PatternRom(0x10), "0x00200000");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 0x200000, Hex("11 22 33 44 55")));
  EXPECT_TRUE(prompts.shown.empty());  // the trailing 00 asked for no file
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(PatchRunTest, ABodyOfOneByteIsExecuted) {
  Run(Patch1(Hex("40")), PatternRom(0x10), "0x00000100");
  EXPECT_EQ(session.PointerSlots[1], 0);
  EXPECT_EQ(session.InsertPos, 4);

  // 40 40: the second byte is the single last byte and is never read.
  session.PointerSlots[2] = engine::kNoPosition;
  Run(Patch1(Hex("41 41 42")), PatternRom(0x10), "0x00000100");
  EXPECT_EQ(session.PointerSlots[2], 0);
  EXPECT_EQ(session.PointerSlots[3], engine::kNoPosition);
}

TEST_F(PatchRunTest, AnEmptyBodyIsAFailure) {
  Run(Patch1({}), PatternRom(0x10), "0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_EQ(Rom(), PatternRom(0x10));
}

TEST_F(PatchRunTest, UnknownInstructionsAreReportedAndSkipped) {
  for (int opcode : {0x3F, 0x50, 0x7F, 0x82, 0xEF, 0x01}) {
    SCOPED_TRACE(opcode);
    prompts = {};
    // 8 header bytes + 3 + 17 put the opcode at 0x1C.
    Run(Patch1(Join({Hex("81 00 11 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"),
                     {static_cast<std::uint8_t>(opcode)},
                     Hex("81 00 01 AA 00")})),
        PatternRom(0x10), "0x00000000");
    auto messages = prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Unknown instruction: 0x%02X at 0x0000001C", opcode);
    EXPECT_EQ(messages[0].text, expected);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_EQ(messages[0].icon, engine::Icon::Warning);
    EXPECT_EQ(Rom()[0x11], 0xAA);  // the run went on with the next byte
    EXPECT_FALSE(session.ErrorPending);
  }
}

TEST_F(PatchRunTest, OutOfRangeBlockLengthIsAFailureAndItsBytesAreReadAsInstructions) {
  // 80 80 00: out of range; then 81 00 01 BB is a data block at the target.
  Run(Patch1(Hex("80 80 00 81 00 01 BB 00")), PatternRom(0x10), "0x00000004");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 4, Hex("BB")));
  EXPECT_TRUE(session.ErrorPending);

  Run(Patch1(Hex("81 FF FF 81 00 01 CC 00")), PatternRom(0x10), "0x00000004");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 4, Hex("CC")));
  EXPECT_TRUE(session.ErrorPending);
}

TEST_F(PatchRunTest, TargetAddressesAreUnsigned) {
  struct Case {
    const char* address;
    std::size_t offset;
  } cases[] = {{"0x00008000", 32768}, {"0x0000FFFF", 65535}, {"0x0000abcd", 0xABCD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    Run(Patch1(Hex("81 00 01 5A 00")), PatternRom(0x10), c.address);
    EXPECT_EQ(Rom(), With(PatternRom(0x10), c.offset, Hex("5A")));
  }
}

TEST_F(PatchRunTest, SlotsOutliveARunButTheCounterStartsAgain) {
  Run(Patch1(Join({Hex("80 00 06 00 00 0F 00 01 EE 42 00")})), PatternRom(0x20), "0x00000000");
  ASSERT_EQ(session.PointerSlots[3], 0x10);
  session.PointerSlots[0] = 9;
  Run(Patch1(Hex("81 00 01 AA 00")), PatternRom(0x20), "0x00000000");
  EXPECT_EQ(session.PointerSlots[3], 0x10);
  EXPECT_EQ(session.PointerSlots[0], 0);
}

TEST_F(PatchRunTest, AnEarlyFailureIsRememberedToTheEnd) {
  Run(Patch1(Hex("80 80 00 81 00 01 AA 81 00 01 BB 00")), PatternRom(0x10), "0x00000000");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 0, Hex("AA BB")));
  EXPECT_TRUE(session.ErrorPending);

  // The next run starts clean.
  Run(Patch1(Hex("81 00 01 AA 00")), PatternRom(0x10), "0x00000000");
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(PatchRunTest, UnsupportedFormatReadsAndWritesNothing) {
  Prepare(Patch1(Hex("81 00 01 AA 00")), PatternRom(0x10));
  session.FormatVersion = 7;
  RunAgain("0x00000000");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Unsupported format: 0x07");
  EXPECT_EQ(prompts.Messages()[0].title, "Error");
  EXPECT_EQ(prompts.Messages()[0].icon, engine::Icon::Warning);
  EXPECT_EQ(Rom(), PatternRom(0x10));
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(PatchRunTest, RunningTwiceAppliesThePatchAgain) {
  Run(Patch1(Hex("81 00 02 AA BB 00")), PatternRom(0x10), "0x00000010");
  RunAgain("0x00000012");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 0x10, Hex("AA BB AA BB")));
}

TEST_F(PatchRunTest, PatchOrRomMissingAtRunTimeFailsWithoutCreatingFiles) {
  // The ROM is gone: the patch is still read through, with its dialogs and messages.
  Prepare(Patch1(Join({Hex("81 00 01 AA 40 00"), Text("Pick"), Text("*.*"), Hex("3F 00")})),
          PatternRom(0x10));
  std::filesystem::remove(romPath);
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_FALSE(std::filesystem::exists(romPath));
  EXPECT_EQ(prompts.Dialogs().size(), 1u);
  EXPECT_EQ(prompts.Messages().size(), 2u);                 // File skipped, unknown instruction
  EXPECT_EQ(session.PointerSlots[1], engine::kNoPosition);  // no current offset to take

  // The patch is gone: nothing is written.
  Prepare(Patch1(Hex("81 00 01 AA 00")), PatternRom(0x10));
  std::filesystem::remove(patchPath);
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_FALSE(std::filesystem::exists(patchPath));
  EXPECT_EQ(Rom(), PatternRom(0x10));
}

TEST_F(PatchRunTest, AddressesPast4GiBNeverWrapAndPointersThatCannotHoldThemAreNotWritten) {
  // Data at 0xFFFFFFFC runs past 4 GiB; the slot behind it lies past 4 GiB as well, and the file
  // inserted behind that cannot be pointed at with 32 bits.
  prompts.files = {dir.Write("f.dat", Hex("F0 0D"))};
  Run(Patch1(
          Join({Hex("81 00 08 01 02 03 04 05 06 07 08 40 00"), Text("t"), Text("f"), Hex("00")})),
      PatternRom(0x10), "0xFFFFFFFC");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_EQ(session.PointerSlots[1], 0x100000004LL);
  EXPECT_EQ(session.InsertPos, 0x10000000ALL);
  EXPECT_EQ(std::filesystem::file_size(romPath), 0x10000000AULL);
  // The first bytes of the ROM are untouched (no wrap to offset 0).
  fileio::File rom = fileio::File::OpenForReading(romPath);
  Bytes head(16);
  ASSERT_TRUE(rom.ReadExact(head.data(), head.size()));
  EXPECT_EQ(head, PatternRom(0x10));
  Bytes tail(14);
  ASSERT_TRUE(rom.Seek(0xFFFFFFFC));
  ASSERT_TRUE(rom.ReadExact(tail.data(), tail.size()));
  EXPECT_EQ(tail, Hex("01 02 03 04 05 06 07 08 00 00 00 00 F0 0D"));
}

}  // namespace
