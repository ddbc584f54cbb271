// SPDX-License-Identifier: GPL-3.0-or-later
// Each failed step of a run says why: the step, where it stood in the patch and the ROM, and the
// system's words where there are any.
#include "fileio/File.h"
#include "support/EngineHarness.h"
#include "support/FaultSteps.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

using FailureReasonsTest = EngineTest;

std::vector<std::string> Reasons(const engine::PatchSession& session) {
  std::vector<std::string> lines;
  for (const auto& failure : session.Failures) lines.push_back(engine::Describe(failure));
  return lines;
}

TEST_F(FailureReasonsTest, EachKindOfFailureSaysWhatWhereAndWhy) {
  // Version-1 bodies start at offset 8 (four empty texts).
  struct Case {
    const char* name;
    Bytes body;
    std::vector<std::optional<std::string>> files;
    std::string reason;
  } cases[] = {
      {"empty body",
       {},
       {},
       "instruction at patch offset 0x00000008: the patch ends where an "
       "instruction should begin"},
      {"data block cut short",
       Hex("81 00 05  AA BB"),  // 5 bytes announced, 2 there
       {},
       "data block at patch offset 0x0000000B, ROM offset 0x00000010: the patch ends before its "
       "5 bytes do"},
      {"length out of range",
       Hex("80 80 00  40 40"),
       {},
       "record block at patch offset 0x00000008: its length 0x8000 is out of range"},
      {"record cut short",
       Hex("80 00 05  00 10 00"),  // a record of which only A2 A1 A0 are there
       {},
       "data record at patch offset 0x0000000B: the patch ends inside it"},
      {"record data cut short",
       Hex("80 00 05  00 10 00 02 01  AA"),  // 3 bytes announced, 1 there
       {},
       "data record at patch offset 0x0000000B, ROM offset 0x00001000: the patch ends inside its "
       "3 bytes of data"},
      {"pointer table cut short",
       Hex("F1  00 00 10  00 00"),  // two entries announced, the second cut
       {},
       "pointer table at patch offset 0x0000000C: the patch ends inside entry 2 of 2"},
      {"insert without a reservation",
       Join({Hex("00"), Text("T"), Text("F"), Hex("00")}),
       {"@data"},
       "insert-file instruction at patch offset 0x00000009: pointer slot 1 was not reserved in "
       "this run, so no pointer to the file was written"},
      {"insert file missing",
       Join({Hex("40 00"), Text("T"), Text("F"), Hex("00")}),
       {"@missing"},
       "inserted file at patch offset 0x0000000A, ROM offset 0x00000004: missing.dat could not "
       "be read (No such file or directory)"},
  };
  const std::string data = dir.Write("data.dat", Hex("01 02"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = {};
    for (const auto& file : c.files) {
      prompts.files.push_back(*file == "@data" ? data : dir.File("missing.dat"));
    }
    Run(Patch1(c.body), PatternRom(0x20), "0x00000010");
    EXPECT_TRUE(session.ErrorPending);
    EXPECT_EQ(session.FailureCount, 1u);
    EXPECT_EQ(Reasons(session), std::vector<std::string>{c.reason});
  }
}

TEST_F(FailureReasonsTest, FilesThatCannotBeOpenedOrWrittenBackSayWhatTheSystemSaid) {
  ScopedStateFolder state(dir.File("state"));
  std::filesystem::create_directories(dir.path() / "state" / "zqv-patcher");
  Prepare(Patch1(Hex("81 00 02 AA BB")), PatternRom(0x20));

  session.RomPath = dir.File("gone.bin");
  RunAgain("0x00000010");
  // Then every step that needs the ROM fails too.
  EXPECT_EQ(Reasons(session),
            (std::vector<std::string>{
                "opening the ROM: the ROM could not be opened for writing (No such file or "
                "directory)",
                "data block at patch offset 0x0000000B, ROM offset 0x00000010: the ROM could not "
                "be opened for writing"}));

  // The journal's note cannot be written in the state folder: nothing of the ROM is touched, and
  // the folder to look at is named, since the ROM's own disk may have room.
  session.RomPath = romPath;
  {
    ScopedFaultPlan fails({2, fileio::FaultPlan::Mode::Fail});
    RunAgain("0x00000010");
  }
  EXPECT_EQ(Reasons(session),
            std::vector<std::string>{"writing the ROM back: the undo journal could not be written "
                                     "in the state folder " +
                                     fileio::StateFolder() +
                                     ", so the ROM was left as it was (Input/output error)"});
  EXPECT_EQ(Rom(), PatternRom(0x20));

  // After the four steps of the journal's note and the journal's own four (create, write,
  // flush, flush the folder), the ninth is the write of the changed bytes: they are undone.
  {
    ScopedFaultPlan fails({9, fileio::FaultPlan::Mode::Fail});
    RunAgain("0x00000010");
  }
  EXPECT_EQ(Reasons(session),
            std::vector<std::string>{"writing the ROM back: the changed bytes could not be "
                                     "written, so the ROM was put back as it was (Input/output "
                                     "error)"});
  EXPECT_EQ(Rom(), PatternRom(0x20));

  // A run that fails nothing says nothing, and forgets the last run's reasons.
  RunAgain("0x00000010");
  EXPECT_FALSE(session.ErrorPending);
  EXPECT_TRUE(session.Failures.empty());
  EXPECT_EQ(session.FailureCount, 0u);
}

TEST_F(FailureReasonsTest, ARunKeepsTheFirstHundredReasonsAndCountsTheRest) {
  // 150 record blocks whose length is out of range, each one failure.
  Bytes body;
  for (int i = 0; i < 150; ++i) {
    for (auto b : Hex("80 FF FF")) body.push_back(b);
  }
  body.push_back(0x40);  // keeps the last block from being the last lone byte
  Run(Patch1(body), PatternRom(0x20), "0x00000000");
  EXPECT_EQ(session.FailureCount, 150u);
  ASSERT_EQ(session.Failures.size(), engine::kMaxKeptFailures);
  EXPECT_EQ(engine::Describe(session.Failures.back()),
            "record block at patch offset 0x00000131: its length 0xFFFF is out of range");
}

}  // namespace
