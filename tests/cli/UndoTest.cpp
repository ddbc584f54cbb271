// SPDX-License-Identifier: GPL-3.0-or-later
// Undo steps as zqv-patch users meet them: apply keeps one, undo puts the ROM back, history lists
// them; the real program each time.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/Fixtures.h"
#include "support/Program.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

// A record block: one record writing `data` at a 24-bit offset (its length split as 1 + rest).
Bytes RecordBlock(std::uint32_t offset, const Bytes& data) {
  Bytes record = {static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
                  static_cast<std::uint8_t>(offset),               // where
                  1, static_cast<std::uint8_t>(data.size() - 1)};  // how long: 1 + the rest
  record.insert(record.end(), data.begin(), data.end());
  return Join({Hex("80"),  // record block
               {static_cast<std::uint8_t>(record.size() >> 8),
                static_cast<std::uint8_t>(record.size())},  // its length
               record});
}

class UndoTest : public ::testing::Test {
 protected:
  UndoTest() { rom = dir.Write("game.bin", original); }

  ProgramRun Run(std::vector<std::string> arguments) {
    return RunProgram(ZQV_PATCH_BINARY, arguments,
                      {ScopedStateFolder::Assignment(dir.File("state"))});
  }
  std::string Write(const std::string& name, const Bytes& patch) { return dir.Write(name, patch); }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  const Bytes original = PatternRom(0x400);
  std::string rom;
};

TEST_F(UndoTest, EachKindOfRunIsUndoneToTheOriginalByteForByte) {
  const std::string insert = dir.Write("bank.bin", Bytes(0x300, 0x5C));
  const struct Case {
    const char* what;
    Bytes patch;
    std::string at;
    std::vector<std::string> extra;
  } cases[] = {
      {"records only",
       Patch1(Join({RecordBlock(0x10, Hex("AA BB CC")), RecordBlock(0x3FE, Hex("DD EE"))})),
       "0",
       {}},
      {"growth by a data block at the end", Patch1(Hex("81 00 04 01 02 03 04")), "eof", {}},
      {"growth behind a gap", Patch1(Hex("81 00 02 01 02")), "0x800", {}},
      {"a slot insert at the end",
       Patch1(Join({Hex("80 00 05"),        // a record block of one empty record,
                    Hex("00 04 00 00 00"),  // which moves the ROM's position to its end
                    Hex("40 00"), Text("Insert a bank"), Text("Binary files (*.bin)|*.bin")})),
       "eof",
       {"--insert", insert}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(rom, original);
    std::vector<std::string> apply = {"apply", Write("p.zqv", c.patch), rom, "--at", c.at};
    apply.insert(apply.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = Run(apply);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Undo step kept: 'zqv-patch undo " + rom + "' puts the ROM back.\n"),
              std::string::npos)
        << run.out;
    ASSERT_NE(ReadFile(rom), original);

    const ProgramRun undo = Run({"undo", rom});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(undo.out.rfind("Undone: ", 0), 0u) << undo.out;
    EXPECT_EQ(ReadFile(rom), original);
    EXPECT_EQ(Run({"history", rom}).out, "No undo steps are kept for " + rom + ".\n");
  }
}

TEST_F(UndoTest, ThreeRunsUndoneInTurnThroughAnyNameOfTheRom) {
  const std::string link = dir.File("link.bin");
  std::filesystem::create_hard_link(rom, link);
  const std::string renamed = dir.File("renamed.bin");
  const std::string a =
      Write("a.zqv", Patch1(RecordBlock(0x20, Hex("11 22")), {"First", "", "", ""}));
  const std::string b = Write("b.zqv", Patch1(Hex("81 00 03 33 44 55")));
  const std::string c = Write("c.zqv", Patch1(RecordBlock(0x21, Hex("66 77 88"))));
  ASSERT_EQ(Run({"apply", a, rom, "--at", "0"}).exitCode, 0);
  ASSERT_EQ(Run({"apply", b, link, "--at", "eof"}).exitCode, 0);
  ASSERT_EQ(Run({"apply", c, rom, "--at", "0"}).exitCode, 0);

  const ProgramRun history = Run({"history", link});
  EXPECT_EQ(history.exitCode, 0);
  // Newest first, each with its patch and address.
  const std::size_t third = history.out.find("(" + c + ") at 0x00000000: 3 bytes changed;");
  const std::size_t second =
      history.out.find("(" + b + ") at 0x00000400: 3 bytes changed, grown by 3 bytes;");
  const std::size_t first =
      history.out.find("\"First\" (" + a + ") at 0x00000000: 2 bytes changed;");
  EXPECT_TRUE(third < second && second < first && first != std::string::npos) << history.out;
  const ProgramRun json = Run({"history", rom, "--json"});
  EXPECT_NE(json.out.find("\"patchName\": \"First\""), std::string::npos) << json.out;

  // A dry run says what it would do and changes nothing.
  const Bytes patched = ReadFile(rom);
  const ProgramRun dry = Run({"undo", rom, "--steps", "3", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_NE(dry.out.find("Dry run: nothing was written.\n"), std::string::npos);
  EXPECT_EQ(ReadFile(rom), patched);

  std::filesystem::rename(rom, renamed);
  const ProgramRun undo = Run({"undo", renamed, "--steps", "3"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(ReadFile(renamed), original);
  const ProgramRun none = Run({"undo", link});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err,
            "zqv-patch: " + link + ": there is nothing to undo (no undo step is kept for it)\n");
}

TEST_F(UndoTest, AStepIsRefusedWhenTheRomChangedSinceItsRun) {
  const std::string patch = Write("p.zqv", Patch1(Hex("81 00 04 01 02 03 04")));
  const struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string why;
  } cases[] = {
      {"a byte the run wrote", [](Bytes& b) { b[0x401] = 0x77; },
       "the bytes 0x00000400 to 0x00000403 that run added are not those it wrote"},
      {"the length", [](Bytes& b) { b.push_back(0); },
       "the ROM is 1029 bytes long, while that run left it 1028 bytes long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(rom, original);
    std::filesystem::remove_all(dir.File("state"));
    ASSERT_EQ(Run({"apply", patch, rom, "--at", "eof"}).exitCode, 0);
    Bytes changed = ReadFile(rom);
    c.change(changed);
    WriteFile(rom, changed);
    const ProgramRun undo = Run({"undo", rom});
    EXPECT_EQ(undo.exitCode, 2);
    EXPECT_EQ(undo.err, "zqv-patch: " + rom +
                            ": the last step cannot be undone, since the ROM changed after it: " +
                            c.why + "; nothing was written\n");
    EXPECT_EQ(ReadFile(rom), changed);
  }
  // A record's bytes too, not only growth.
  WriteFile(rom, original);
  ASSERT_EQ(
      Run({"apply", Write("r.zqv", Patch1(RecordBlock(0x10, Hex("AA BB")))), rom, "--at", "0"})
          .exitCode,
      0);
  Bytes changed = ReadFile(rom);
  changed[0x11] = 0x00;
  WriteFile(rom, changed);
  EXPECT_NE(Run({"undo", rom})
                .err.find("the bytes 0x00000010 to 0x00000011 are not those that run wrote"),
            std::string::npos);
}

// A step's journal is read once, its spans laid into the image as they are checked: one damaged
// past its first span is found before anything is written, and the ROM and the step stay.
TEST_F(UndoTest, AStepWhoseJournalIsDamagedIsNotUndone) {
  const std::string patch = Write(
      "p.zqv", Patch1(Join({RecordBlock(0x10, Hex("AA BB")), RecordBlock(0x3F0, Hex("CC"))})));
  ASSERT_EQ(Run({"apply", patch, rom, "--at", "0"}).exitCode, 0);
  const Bytes applied = ReadFile(rom);
  std::filesystem::path journal;
  const auto undoFolder = std::filesystem::path(dir.File("state")) / "zqv-patcher" / "undo";
  for (const auto& entry : std::filesystem::directory_iterator(undoFolder)) {
    if (entry.path().extension() == ".zqv-undo") journal = entry.path();
  }
  ASSERT_FALSE(journal.empty());
  // The last span's old byte, just before the tail (its magic and checksum, 16 bytes).
  Bytes damaged = ReadFile(journal.string());
  damaged[damaged.size() - 17] ^= 0xFF;
  WriteFile(journal.string(), damaged);

  const ProgramRun undo = Run({"undo", rom});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_NE(undo.err.find(journal.filename().string() + ": it is damaged"), std::string::npos)
      << undo.err;
  EXPECT_EQ(ReadFile(rom), applied);
  EXPECT_NE(Run({"history", rom}).out.find(patch), std::string::npos);
}

// What the user reads when the newest step cannot be trusted, and when a run changed nothing.
TEST_F(UndoTest, ADamagedNewestStepIsRefusedAndNamedAndARunThatChangedNothingSaysSo) {
  const std::string a = Write("a.zqv", Patch1(RecordBlock(0x20, Hex("11 22"))));
  const std::string b = Write("b.zqv", Patch1(RecordBlock(0x30, Hex("33 44"))));
  ASSERT_EQ(Run({"apply", a, rom, "--at", "0"}).exitCode, 0);
  ASSERT_EQ(Run({"apply", b, rom, "--at", "0"}).exitCode, 0);
  const ProgramRun again = Run({"apply", b, rom, "--at", "0"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find("\nNo undo step: nothing changed.\n"), std::string::npos) << again.out;
  const ProgramRun againJson = Run({"apply", b, rom, "--at", "0", "--json"});
  EXPECT_NE(againJson.out.find("\"undoStep\": {\"kept\": false, \"why\": \"nothing changed\"}"),
            std::string::npos)
      << againJson.out;

  // The newest record, one bit off.
  std::string record;
  const auto undoFolder = std::filesystem::path(dir.File("state")) / "zqv-patcher" / "undo";
  for (const auto& entry : std::filesystem::directory_iterator(undoFolder)) {
    const std::string name = entry.path().string();
    if (entry.path().extension() == ".zqv-step" && name > record) record = name;
  }
  ASSERT_FALSE(record.empty());
  const std::string journal = record.substr(0, record.size() - 4) + "undo";
  Bytes damaged = ReadFile(record);
  damaged[30] ^= 0x04;
  WriteFile(record, damaged);
  const Bytes applied = ReadFile(rom);

  for (bool dry : {false, true}) {
    std::vector<std::string> arguments = {"undo", rom, "--steps", "2"};
    if (dry) arguments.push_back("--dry-run");
    const ProgramRun undo = Run(arguments);
    EXPECT_EQ(undo.exitCode, 1);
    // The two files as the program names them: the state folder's path, then each name.
    const std::string recordName = std::filesystem::path(record).filename().string();
    const std::string journalName = std::filesystem::path(journal).filename().string();
    const std::string start = "zqv-patch: " + rom +
                              ": its newest undo step is damaged: its record's checksum does not "
                              "hold; nothing was written. Its files are ";
    EXPECT_EQ(undo.err.rfind(start, 0), 0u) << undo.err;
    const std::size_t named = undo.err.find(recordName + " and ");
    EXPECT_NE(named, std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find(journalName + ": remove both to undo the steps before it\n", named),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(ReadFile(rom), applied);
  }
  const ProgramRun history = Run({"history", rom});
  EXPECT_NE(history.out.find("  damaged: its record's checksum does not hold; its files are "),
            std::string::npos)
      << history.out;
  EXPECT_NE(history.out.find(std::filesystem::path(journal).filename().string() + "\n"),
            std::string::npos)
      << history.out;
  EXPECT_NE(history.out.find("(" + a + ") at 0x00000000: 2 bytes changed;"), std::string::npos);
  EXPECT_NE(Run({"history", rom, "--json"}).out.find("{\"damaged\": \"its record's checksum"),
            std::string::npos);

  // Removed as the refusal says, the older step is undone once the ROM holds what it left: put
  // back by hand, the ROM no longer looks as that run left it, so only --force takes it back.
  std::filesystem::remove(record);
  std::filesystem::remove(journal);
  Bytes before = applied;
  before[0x30] = original[0x30];
  before[0x31] = original[0x31];
  WriteFile(rom, before);
  EXPECT_EQ(Run({"undo", rom}).exitCode, 2);
  EXPECT_EQ(ReadFile(rom), before);
  EXPECT_EQ(Run({"undo", rom, "--force"}).exitCode, 0);
  EXPECT_EQ(ReadFile(rom), original);
}

TEST_F(UndoTest, NoStepForNoUndoOrADryRunAndTheBudgetKeepsTheNewest) {
  const std::string patch = Write("p.zqv", Patch1(Hex("81 00 01 01")));
  ASSERT_EQ(Run({"apply", patch, rom, "--at", "eof", "--no-undo"}).exitCode, 0);
  ASSERT_EQ(Run({"apply", patch, rom, "--at", "eof", "--dry-run"}).exitCode, 0);
  EXPECT_EQ(Run({"undo", rom}).exitCode, 2);

  // Where no step can be kept (here a file stands where the folder should be), the run goes
  // through all the same and says why.
  std::filesystem::create_directories(dir.path() / "state" / "zqv-patcher");
  WriteFile(dir.File("state/zqv-patcher/undo"), Hex("00"));
  const ProgramRun unkept = Run({"apply", patch, rom, "--at", "eof", "--json"});
  EXPECT_EQ(unkept.exitCode, 0);
  EXPECT_NE(unkept.out.find("\"undoStep\": {\"kept\": false, \"why\": \"the folder "),
            std::string::npos)
      << unkept.out;
  std::filesystem::remove(dir.File("state/zqv-patcher/undo"));

  // Seventeen runs: only the newest sixteen are kept.
  WriteFile(rom, original);
  for (int i = 0; i < 17; ++i) ASSERT_EQ(Run({"apply", patch, rom, "--at", "eof"}).exitCode, 0);
  const ProgramRun json = Run({"history", rom, "--json"});
  std::size_t steps = 0;
  for (std::size_t at = 0; (at = json.out.find("\"kept\": true", at)) != std::string::npos; ++at)
    ++steps;
  EXPECT_EQ(steps, 16u);
  const ProgramRun undo = Run({"undo", rom, "--steps", "20"});
  EXPECT_EQ(undo.exitCode, 0);
  EXPECT_NE(undo.out.find("Only 16 steps were kept"), std::string::npos) << undo.out;
  Bytes expected = original;
  expected.push_back(0x01);  // the oldest run's byte, whose step was dropped
  EXPECT_EQ(ReadFile(rom), expected);
}

// A run that keeps no step of its own stops the undo of the step before it: undoing that step
// now would leave the first run's bytes out and the second's in, a ROM that never was. Only
// --force goes ahead, and then only where that step's own bytes still hold.
TEST_F(UndoTest, ARunWithoutAStepAfterTheLastStepIsNeverUndoneIntoAMix) {
  const std::string a = Write("a.zqv", Patch1(RecordBlock(0x20, Hex("11 22")), {"A", "", "", ""}));
  const std::string b = Write("b.zqv", Patch1(RecordBlock(0x300, Hex("33 44"))));
  const struct Case {
    const char* what;
    std::vector<std::string> run;
  } cases[] = {
      {"apply --no-undo", {"apply", b, rom, "--at", "0", "--no-undo"}},
      {"fix-checksum --no-undo", {"fix-checksum", rom, "--no-undo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(rom, original);
    std::filesystem::remove_all(dir.File("state"));
    ASSERT_EQ(Run({"apply", a, rom, "--at", "0"}).exitCode, 0);
    const Bytes afterA = ReadFile(rom);
    const ProgramRun second = Run(c.run);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const Bytes afterBoth = ReadFile(rom);
    ASSERT_NE(afterBoth, afterA);

    const ProgramRun undo = Run({"undo", rom});
    EXPECT_EQ(undo.exitCode, 2);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.err,
              "zqv-patch: " + rom +
                  ": the ROM was changed after its last undo step by something that kept no undo "
                  "step (a run with --no-undo, the window, another program): its modification "
                  "time is not the one that run left, although the bytes that run wrote are "
                  "still there. Undoing the step now would leave the ROM as it never was; "
                  "nothing was written. 'zqv-patch undo --force " +
                  rom +
                  "' undoes it all the same, as long as the bytes that step wrote are still "
                  "there\n");
    EXPECT_EQ(ReadFile(rom), afterBoth);
    EXPECT_NE(Run({"history", rom}).out.find("bytes kept; changed since\n"), std::string::npos);
    EXPECT_NE(Run({"history", rom, "--json"}).out.find("\"changedSince\": true"),
              std::string::npos);

    const ProgramRun forced = Run({"undo", rom, "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out.rfind("Undone: ", 0), 0u) << forced.out;
    Bytes expected = afterBoth;
    expected[0x20] = original[0x20];
    expected[0x21] = original[0x21];
    EXPECT_EQ(ReadFile(rom), expected);
  }
}

// An undo of several steps that stops after it has written some says which it undid, where it
// stopped and why, with the status of a run that changed the ROM.
TEST_F(UndoTest, AnUndoThatStopsAfterWritingSaysWhatItDid) {
  const std::string a = Write("a.zqv", Patch1(RecordBlock(0x20, Hex("11 22"))));
  const std::string b = Write("b.zqv", Patch1(RecordBlock(0x30, Hex("33 44"))));
  ASSERT_EQ(Run({"apply", a, rom, "--at", "0"}).exitCode, 0);
  const Bytes afterA = ReadFile(rom);
  ASSERT_EQ(Run({"apply", b, rom, "--at", "0"}).exitCode, 0);
  // The older step's record, one bit off.
  std::string record;
  const auto undoFolder = std::filesystem::path(dir.File("state")) / "zqv-patcher" / "undo";
  for (const auto& entry : std::filesystem::directory_iterator(undoFolder)) {
    const std::string name = entry.path().string();
    if (entry.path().extension() == ".zqv-step" && (record.empty() || name < record)) {
      record = name;
    }
  }
  Bytes damaged = ReadFile(record);
  damaged[30] ^= 0x04;
  WriteFile(record, damaged);

  const ProgramRun undo = Run({"undo", rom, "--steps", "2"});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_EQ(undo.out.rfind("Undone: ", 0), 0u) << undo.out;
  EXPECT_NE(undo.out.find("(" + b + ")"), std::string::npos) << undo.out;
  EXPECT_EQ(undo.err.find("nothing was written"), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find(": its newest undo step is damaged: its record's checksum does not "
                          "hold. Its files are "),
            std::string::npos)
      << undo.err;
  EXPECT_NE(undo.err.find("zqv-patch: " + rom +
                          ": the undo stopped after 1 step (listed above): the ROM is as it was "
                          "before that step, and no step before it was undone\n"),
            std::string::npos)
      << undo.err;
  EXPECT_EQ(ReadFile(rom), afterA);
}

}  // namespace
