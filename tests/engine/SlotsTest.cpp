// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer slots, file insertion and pointer tables.
#include "support/EngineHarness.h"

namespace {

using namespace testing_support;
using Kind = ScriptedPrompts::Kind;

// An insert-file instruction with its two texts.
Bytes Insert(std::string_view title = "Pick", std::string_view filter = "Data|*.dat") {
  return Join({Hex("00"), Text(title), Text(filter)});
}

// A one-record block that leaves the ROM's current offset at `end` (writes one byte before it).
Bytes MoveRomTo(std::uint32_t end) {
  std::uint32_t a = end - 1;
  return Join({Hex("80 00 06"),
               {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a), 0x00, 0x01, 0xEE}});
}

class SlotsTest : public EngineTest {
 protected:
  std::string File(std::string_view name, const Bytes& bytes) { return dir.Write(name, bytes); }
};

TEST_F(SlotsTest, ReserveThenInsertWritesTheFileAndItsPointer) {
  prompts.files = {File("six.dat", Hex("01 02 03 04 05 06"))};
  // The trailing 41 reserves slot 2, showing where the ROM's current offset stands after the
  // insert.
  Run(Patch1(Join({MoveRomTo(0x1000), Hex("40"), Insert(), Hex("41 00")})), PatternRom(0x2000),
      "0x00000000");
  Bytes expected = With(PatternRom(0x2000), 0xFFF, Hex("EE"));
  expected = With(expected, 0x1004, Hex("01 02 03 04 05 06"));
  expected = With(expected, 0x1000, Hex("00 00 10 04"));
  EXPECT_EQ(Rom(), expected);
  EXPECT_EQ(session.PointerSlots[1], 0x1000);
  EXPECT_EQ(session.PointerSlots[2], 0x1004);
  EXPECT_EQ(session.InsertPos, 0x1008);  // behind the slot-2 reservation
  EXPECT_EQ(session.PointerSlots[0], 1);
  EXPECT_FALSE(session.ErrorPending);
  ASSERT_EQ(prompts.Dialogs().size(), 1u);
  EXPECT_EQ(prompts.Dialogs()[0].title, "Pick");
  EXPECT_EQ(prompts.Dialogs()[0].filter, "Data|*.dat");
  EXPECT_EQ(prompts.Dialogs()[0].dialogName, "Load_File");
}

TEST_F(SlotsTest, FirstReservationTakesOffsetZeroWhateverTheTarget) {
  Run(Patch1(Hex("40")), PatternRom(0x10), "0x00000800");
  EXPECT_EQ(session.PointerSlots[1], 0);
  EXPECT_EQ(session.InsertPos, 4);
  EXPECT_EQ(Rom(), PatternRom(0x10));
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(SlotsTest, DataBlockThenReservationThenInsert) {
  prompts.files = {File("two.dat", Hex("AB CD"))};
  Run(Patch1(Join({Hex("81 00 08 01 02 03 04 05 06 07 08 4F"), Insert(), Hex("00")})),
      PatternRom(0x2100), "0x00002000");
  Bytes expected = With(PatternRom(0x2100), 0x2000, Hex("01 02 03 04 05 06 07 08"));
  expected = With(expected, 0x200C, Hex("AB CD"));
  // The reservation was for slot 16, but the run's first insert fills slot 1, which this run
  // did not reserve: no pointer is written anywhere.
  EXPECT_EQ(session.PointerSlots[16], 0x2008);
  EXPECT_EQ(Rom(), expected);
  EXPECT_TRUE(session.ErrorPending);
}

TEST_F(SlotsTest, DataBlockReservationInsertUseTheSameSlot) {
  prompts.files = {File("two.dat", Hex("AB CD"))};
  Run(Patch1(Join({Hex("81 00 08 01 02 03 04 05 06 07 08 40"), Insert(), Hex("00")})),
      PatternRom(0x2100), "0x00002000");
  Bytes expected = With(PatternRom(0x2100), 0x2000, Hex("01 02 03 04 05 06 07 08"));
  expected = With(expected, 0x200C, Hex("AB CD"));
  expected = With(expected, 0x2008, Hex("00 00 20 0C"));
  EXPECT_EQ(Rom(), expected);
  EXPECT_EQ(session.InsertPos, 0x200E);
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(SlotsTest, CancelledChoiceUsesUpItsSlotAndSaysFileSkipped) {
  prompts.files = {File("a.dat", Hex("AA")), std::nullopt, File("c.dat", Hex("CC"))};
  // Slots 1..3 at 0x10, 0x14, 0x18 (each reservation moves InsertPos, then a data block moves the
  // ROM on by four).
  Bytes body = Join({MoveRomTo(0x10), Hex("40"), MoveRomTo(0x14), Hex("41"), MoveRomTo(0x18),
                     Hex("42 81 00 00"), Insert(), Insert(), Insert(), Hex("00")});
  Run(Patch1(body), PatternRom(0x40), "0x00000000");
  const Bytes rom = Rom();
  const Bytes original = PatternRom(0x40);
  EXPECT_EQ(Bytes(rom.begin() + 0x10, rom.begin() + 0x14), Hex("00 00 00 1C"));
  // Slot 2 (0x14..0x17; 0x17 holds the EE that moved the ROM on) keeps its old bytes.
  EXPECT_EQ(Bytes(rom.begin() + 0x14, rom.begin() + 0x17),
            Bytes(original.begin() + 0x14, original.begin() + 0x17));
  EXPECT_EQ(Bytes(rom.begin() + 0x18, rom.begin() + 0x1C), Hex("00 00 00 1D"));
  EXPECT_EQ(rom[0x1C], 0xAA);
  EXPECT_EQ(rom[0x1D], 0xCC);
  auto messages = prompts.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "File skipped.");
  EXPECT_EQ(messages[0].title, "Information");
  EXPECT_EQ(messages[0].icon, engine::Icon::Information);
  EXPECT_EQ(session.PointerSlots[0], 3);
  EXPECT_FALSE(session.ErrorPending);  // a cancel is no failure
}

TEST_F(SlotsTest, SeventeenthInsertFillsSlotOneAgain) {
  Bytes body = Hex("40");
  for (int i = 0; i < 16; ++i) body = Join({body, Insert()});  // all cancelled
  body = Join({body, Insert(), Hex("00")});
  for (int i = 0; i < 16; ++i) prompts.files.push_back(std::nullopt);
  prompts.files.push_back(File("x.dat", Hex("77")));
  Run(Patch1(body), PatternRom(0x10), "0x00000008");
  // Slot 1 at 0, file at InsertPos 4.
  EXPECT_EQ(Rom(), With(With(PatternRom(0x10), 4, Hex("77")), 0, Hex("00 00 00 04")));
  EXPECT_EQ(session.PointerSlots[0], 1);
}

TEST_F(SlotsTest, FilterGetsAnAllFilesEntryOnlyWhenItEndsInStarDotStar) {
  struct Case {
    const char* filter;
    const char* shown;
  } cases[] = {
      {"*.*", "All files|*.*"},
      {"Text|*.txt", "Text|*.txt"},
      {"", ""},
      {"**", "**"},
      {"Any|x*.*", "Any|xAll files|*.*"},
      {"Data|*.dat|*.*", "Data|*.dat|All files|*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    prompts = {};
    Run(Patch1(Join({Insert("T", c.filter), Hex("00")})), PatternRom(0x10), "0x00000000");
    ASSERT_EQ(prompts.Dialogs().size(), 1u);
    EXPECT_EQ(prompts.Dialogs()[0].filter, c.shown);
  }
}

TEST_F(SlotsTest, PatchEndingInsideTheTextsKeepsWhatTheDialogHadBefore) {
  Run(Patch1(Join({Insert("First", "Data|*.*"), Hex("00")})), PatternRom(0x10), "0x00000000");
  EXPECT_FALSE(session.ErrorPending);

  // Ends inside the filter: the title changes, the filter is kept (and gets its entry again,
  // since it still ends in *.*).
  prompts = {};
  Run(Patch1(Join({Hex("00"), Text("Second"), Hex("41 42")})), PatternRom(0x10), "0x00000000");
  ASSERT_EQ(prompts.Dialogs().size(), 1u);
  EXPECT_EQ(prompts.Dialogs()[0].title, "Second");
  EXPECT_EQ(prompts.Dialogs()[0].filter, "Data|All files|All files|*.*");
  EXPECT_TRUE(session.ErrorPending);

  // Ends inside the title: both are kept, and a chosen file is still inserted.
  prompts = {};
  prompts.files = {File("k.dat", Hex("99"))};
  Run(Patch1(Hex("00 41 42")), PatternRom(0x10), "0x00000008");
  ASSERT_EQ(prompts.Dialogs().size(), 1u);
  EXPECT_EQ(prompts.Dialogs()[0].title, "Second");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 8, Hex("99")));
  EXPECT_TRUE(session.ErrorPending);
}

TEST_F(SlotsTest, InsertWithoutAReservationInThisRunWritesNoPointer) {
  // An earlier run reserves slot 1 at 0x20 on this ROM.
  Run(Patch1(Join({MoveRomTo(0x20), Hex("40 00")})), PatternRom(0x40), "0x00000000");
  ASSERT_EQ(session.PointerSlots[1], 0x20);
  const Bytes before = Rom();

  // This run only inserts: the file goes in, the stale slot is not written through.
  prompts.files = {File("f.dat", Hex("F1 F2"))};
  Run(Patch1(Join({Insert(), Hex("00")})), before, "0x00000030");
  EXPECT_EQ(Rom(), With(before, 0x30, Hex("F1 F2")));
  EXPECT_EQ(session.InsertPos, 0x32);
  EXPECT_EQ(session.PointerSlots[1], 0x20);  // kept across runs
  EXPECT_EQ(session.PointerSlots[0], 1);     // the counter starts again each run
  EXPECT_TRUE(session.ErrorPending);
}

TEST_F(SlotsTest, UnreadableOrEmptyChosenFile) {
  // A missing file: nothing written, the slot points at the unchanged insertion position.
  prompts.files = {dir.File("missing.dat")};
  Run(Patch1(Join({Hex("40"), Insert(), Hex("00")})), PatternRom(0x20), "0x00000010");
  EXPECT_EQ(Rom(), With(PatternRom(0x20), 0, Hex("00 00 00 04")));
  EXPECT_EQ(session.InsertPos, 4);
  EXPECT_TRUE(session.ErrorPending);

  // An empty file is no failure: the pointer is written, InsertPos does not move.
  prompts = {};
  prompts.files = {File("empty.dat", {})};
  Run(Patch1(Join({Hex("40"), Insert(), Hex("00")})), PatternRom(0x20), "0x00000010");
  EXPECT_EQ(Rom(), With(PatternRom(0x20), 0, Hex("00 00 00 04")));
  EXPECT_EQ(session.InsertPos, 4);
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(SlotsTest, InsertingTheRomItselfInsertsItAsItWasBeforeTheRun) {
  const Bytes rom = PatternRom(0x10);
  Prepare(Patch1(Join({Hex("81 00 02 AA BB 40"), Insert(), Hex("00")})), rom);
  prompts.files = {romPath};
  RunAgain("0x00000000");
  // Data block at 0..1, slot 1 at 2 (InsertPos 6), the old ROM copied to 6.., pointer 00000006.
  Bytes expected = With(rom, 0, Hex("AA BB"));
  expected = With(expected, 6, rom);
  expected = With(expected, 2, Hex("00 00 00 06"));
  EXPECT_EQ(Rom(), expected);
  EXPECT_FALSE(session.ErrorPending);
}

TEST_F(SlotsTest, FileBeyondTheEndOfTheRomGrowsIt) {
  prompts.files = {File("f.dat", Hex("01 02"))};
  Run(Patch1(Join({Hex("40"), Insert(), Hex("00")})), PatternRom(0x10), "0x00000040");
  // Slot 1 at 0 (InsertPos 4): the file lands at 4, inside the ROM.
  EXPECT_EQ(Rom(), With(With(PatternRom(0x10), 4, Hex("01 02")), 0, Hex("00 00 00 04")));

  prompts = {};
  prompts.files = {File("f.dat", Hex("01 02"))};
  Run(Patch1(Join({MoveRomTo(0x30), Hex("40"), Insert(), Hex("00")})), PatternRom(0x10),
      "0x00000040");
  Bytes expected = With(PatternRom(0x10), 0x2F, Hex("EE"));
  expected = With(expected, 0x34, Hex("01 02"));
  EXPECT_EQ(Rom(), With(expected, 0x30, Hex("00 00 00 34")));
}

TEST_F(SlotsTest, PointerTableWritesTheTargetAddressAtEachEntry) {
  Run(Patch1(Hex("F0 00 12 34 40 00")), PatternRom(0x2000), "0x00001000");
  EXPECT_EQ(Rom(), With(PatternRom(0x2000), 0x1234, Hex("00 00 10 00")));
  EXPECT_EQ(session.PointerSlots[1], 0x1238);
  EXPECT_EQ(session.InsertPos, 0x1238 + 4);  // only the reservation moved it
}

TEST_F(SlotsTest, PointerTableEntriesOverlapAndCountUpToSixteen) {
  Run(Patch1(Hex("F1 00 01 00 00 01 02 00")), PatternRom(0x200), "0xA1B2C3D4");
  EXPECT_EQ(Rom(), With(With(PatternRom(0x200), 0x100, Hex("A1 B2")), 0x102, Hex("A1 B2 C3 D4")));

  Bytes table = Hex("FF");
  for (int i = 0; i < 16; ++i)
    table = Join({table, Hex("00 00"), {static_cast<std::uint8_t>(i * 4)}});
  Run(Patch1(Join({table, Hex("3F 00")})), PatternRom(0x80), "0x01020304");
  Bytes expected = PatternRom(0x80);
  for (int i = 0; i < 16; ++i) expected = With(expected, i * 4, Hex("01 02 03 04"));
  EXPECT_EQ(Rom(), expected);
  // The 3F right behind the 48 address bytes is read as the next (unknown) instruction.
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Unknown instruction: 0x3F at 0x00000039");
}

TEST_F(SlotsTest, PointerTableAtTheHighestAddressGrowsTheRom) {
  Run(Patch1(Hex("F0 FF FF FF 00")), PatternRom(0x10), "0x00000010");
  Bytes rom = Rom();
  ASSERT_EQ(rom.size(), 16777219u);
  EXPECT_EQ(Bytes(rom.end() - 4, rom.end()), Hex("00 00 00 10"));
}

TEST_F(SlotsTest, PointerTableAfterAnInsertStillPointsAtTheTarget) {
  prompts.files = {File("f.dat", Hex("01 02 03"))};
  Run(Patch1(Join({Hex("40"), Insert(), Hex("F0 00 00 20 00")})), PatternRom(0x40), "0x00000010");
  const Bytes rom = Rom();
  EXPECT_EQ(Bytes(rom.begin() + 0x20, rom.begin() + 0x24), Hex("00 00 00 10"));
}

TEST_F(SlotsTest, PointerTableCutShortStopsAtTheBrokenEntry) {
  Run(Patch1(Hex("F2 00 00 04 00 00")), PatternRom(0x10), "0x0A0B0C0D");
  EXPECT_EQ(Rom(), With(PatternRom(0x10), 4, Hex("0A 0B 0C 0D")));
  EXPECT_TRUE(session.ErrorPending);
}

}  // namespace
