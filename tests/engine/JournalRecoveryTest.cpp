// SPDX-License-Identifier: GPL-3.0-or-later
// A journal left by a run cut short holds the only way back to the ROM as it was: it is removed
// only when it is provably broken, applied only to a file that a cut-short commit could have
// left, and while it stays, nothing writes the ROM.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/OpenRom.h"
#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
#include "support/EngineHarness.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

constexpr std::uint64_t kLength = 0x1000;
const Bytes kOld = PatternRom(kLength);

class JournalRecoveryTest : public ::testing::Test {
 protected:
  JournalRecoveryTest() { path = dir.Write("rom.bin", kOld); }

  // A whole journal for the ROM with these lengths and spans, left as by a process that died
  // right after writing it.
  void LeaveJournal(std::uint64_t oldLength, std::uint64_t newLength,
                    const std::vector<journal::UndoSpan>& spans) {
    fileio::File file = fileio::File::OpenForUpdate(path);
    journal::UndoJournal journal;
    ASSERT_TRUE(journal.Begin(path, file, oldLength, newLength, spans));
  }

  engine::RomOpenResult OpenForWriting() {
    engine::RomImage rom;
    return engine::OpenRomForWriting(rom, path, {}, prompts);
  }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  ScriptedPrompts prompts;
  std::string path;
};

TEST_F(JournalRecoveryTest, AJournalThatCannotBeReadStaysAndNothingWritesTheRom) {
  ASSERT_TRUE(LeaveACutShortCommit(path, 0x100, Bytes(0x2000, 0xEE)));
  const Bytes torn = ReadFile(path);
  const std::string journal = journal::JournalBeside(path);

  // The disk fails every read of the journal: it may still be whole, so it stays.
  journal::RecoveryReport report;
  engine::RomOpenResult open;
  {
    ScopedFaultPlan unreadable({0, fileio::FaultPlan::Mode::Fail, true});
    report = journal::RecoverFile(path);
    open = OpenForWriting();
    EXPECT_TRUE(journal::RecoverStateFolder().empty());
  }
  EXPECT_EQ(report.outcome, journal::Recovery::Failed);
  EXPECT_EQ(report.why, "its undo journal " + journal + " could not be read");
  EXPECT_FALSE(report.system.empty());
  EXPECT_EQ(open.outcome, engine::RomOpen::Blocked);
  EXPECT_EQ(engine::BlockedText(open.recovery),
            "its undo journal " + journal + " could not be read, so nothing was written");
  EXPECT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(ReadFile(path), torn);

  // Once it can be read, it puts the ROM back.
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(JournalRecoveryTest, AJournalThatDoesNotFitTheRomIsNeverApplied) {
  const std::uint8_t old[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;
  struct Case {
    const char* name;
    std::uint64_t oldLength;
    std::uint64_t newLength;
    std::uint64_t spanAt;
    const char* why;  // after "its undo journal PATH "
  } cases[] = {
      {"the ROM is shorter than both lengths", kLength + 10, kLength + 20, 0,
       "does not fit the ROM: the ROM is 4096 bytes long, while the journal says 4106 bytes "
       "before that run and 4116 after it"},
      {"the ROM is longer than both lengths", kLength - 20, kLength - 10, 0,
       "does not fit the ROM: the ROM is 4096 bytes long, while the journal says 4076 bytes "
       "before that run and 4086 after it"},
      {"an old length of 2^40", kHuge, kLength, 0,
       "says the ROM was 1099511627776 bytes before that run and 4096 after it, more than a ROM "
       "can be"},
      {"a new length of 2^40", kLength, kHuge, 0, nullptr},
      {"an old length of 2^62", std::uint64_t{1} << 62, kLength, 0, nullptr},
      {"a span at 2^40", kLength, kLength + 16, kHuge,
       "holds old bytes for 0x10000000000 to 0x10000000008, past the ROM's length before and "
       "after that run (4096 bytes before that run and 4112 after it)"},
      {"a span past the larger length", kLength, kLength + 16, kLength + 10, nullptr},
      {"a span whose end wraps around", kLength, kLength + 16, ~std::uint64_t{0} - 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string journal = journal::JournalBeside(path);
    LeaveJournal(c.oldLength, c.newLength, {{c.spanAt, old, sizeof old}});
    const journal::RecoveryReport report = journal::RecoverFile(path);
    EXPECT_EQ(report.outcome, journal::Recovery::Failed);
    EXPECT_EQ(report.journal, journal);
    if (c.why) {
      EXPECT_EQ(report.why, "its undo journal " + journal + " " + c.why);
    }
    EXPECT_EQ(OpenForWriting().outcome, engine::RomOpen::Blocked);
    EXPECT_EQ(journal::RecoverStateFolder(), std::vector<std::string>{});
    // Untouched, to the byte and in length, and the journal is still there for a person to see.
    EXPECT_EQ(std::filesystem::file_size(path), kLength);
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_TRUE(std::filesystem::exists(journal));
    std::filesystem::remove(journal);
  }
}

TEST_F(JournalRecoveryTest, AJournalThatShrankTheRomIsRolledBackToo) {
  // A commit that cuts the ROM (the old length the larger) is put back to its old length.
  const std::uint8_t old[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  LeaveJournal(kLength + 8, kLength, {{kLength + 2, old, sizeof old}, {0, old, 1}});
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
  Bytes expected = kOld;
  expected[0] = 0xA1;
  for (auto b : Hex("00 00 A1 A2 A3 A4 00 00")) expected.push_back(b);
  EXPECT_EQ(ReadFile(path), expected);
}

class GoOverAJournalTest : public EngineTest {
 protected:
  ScopedStateFolder state{dir.File("state")};
};

TEST_F(GoOverAJournalTest, GoRefusesToWriteOverAJournalItCannotRollBackAndSaysWhere) {
  Prepare(Patch1(Hex("81 00 02 AA BB")), PatternRom(0x40));
  {
    fileio::File file = fileio::File::OpenForUpdate(romPath);
    journal::UndoJournal journal;
    ASSERT_TRUE(journal.Begin(romPath, file, 0x80, 0x90, {}));
  }
  RunAgain("0x00000010");
  EXPECT_EQ(result, engine::RunResult::Ran);
  EXPECT_TRUE(session.ErrorPending);
  ASSERT_FALSE(session.Failures.empty());
  EXPECT_EQ(engine::Describe(session.Failures[0]),
            "undoing a run cut short on the ROM: its undo journal " +
                journal::JournalBeside(romPath) +
                " does not fit the ROM: the ROM is 64 bytes long, while the journal says 128 "
                "bytes before that run and 144 after it, so nothing was written");
  EXPECT_EQ(Rom(), PatternRom(0x40));
  EXPECT_TRUE(std::filesystem::exists(journal::JournalBeside(romPath)));
}

}  // namespace
