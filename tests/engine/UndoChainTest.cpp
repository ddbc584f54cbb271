// SPDX-License-Identifier: GPL-3.0-or-later
// A ROM's undo steps as one chain: an undo takes back only a state the ROM had, whatever else
// wrote it in between, however the clock moved, and whatever the undo folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Patcher.h"
#include "app/UndoSteps.h"
#include "engine/RomImage.h"
#include "journal/Journal.h"
#include "journal/UndoStore.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

const Bytes kOld = PatternRom(0x1000);

// The clock a test sets for the steps it makes, in microseconds.
std::int64_t clockNow = 0;
std::int64_t TestClock() {
  return clockNow;
}

class UndoChainTest : public ::testing::Test {
 public:
  UndoChainTest() { path = dir.Write("rom.bin", kOld); }
  ~UndoChainTest() override { journal::SetStepClockForTesting(nullptr); }

  // A run that writes `byte` at `offset`, keeping its step when `keep`.
  journal::StepKept Write(std::uint64_t offset, std::uint8_t byte, bool keep = true,
                          const journal::UndoLimits& limits = {}) {
    engine::RomImage image;
    EXPECT_TRUE(image.Open(path));
    EXPECT_TRUE(image.Seek(offset));
    EXPECT_TRUE(image.Write(&byte, 1));
    journal::StepRequest request;
    request.command = "apply";
    journal::StepKept kept;
    const bool committed = image.Commit(keep ? &request : nullptr, &kept, limits);
    if (!faulting) {
      EXPECT_TRUE(committed);
    }
    return kept;
  }

  std::vector<journal::StepRecord> Steps() {
    return journal::StepsOf(*fileio::IdentityByPath(path)).steps;
  }

  app::UndoResult Undo(std::size_t steps = 1, bool force = false) {
    return app::UndoSteps(path, steps, false, prompts, force);
  }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  std::string path;
  ScriptedPrompts prompts;
  bool faulting = false;  // a fault is injected: the commit may fail
};

// Whatever changed the ROM after its newest step without keeping one of its own, the undo of
// that step would leave a ROM that never was: it is refused, the history says so, and --force
// takes the step back only where its own bytes still hold.
TEST_F(UndoChainTest, AChangeThatKeptNoStepStopsTheUndoUnlessForced) {
  const struct Case {
    const char* what;
    std::function<void(UndoChainTest&)> change;
  } cases[] = {
      {"a run of ours without a step",
       [](UndoChainTest& t) { ASSERT_FALSE(t.Write(0x800, 0x77, false).asked); }},
      {"the window's Go, through the app",
       [](UndoChainTest& t) {
         const std::string patch = t.dir.Write("p.zqv", Patch1(Hex("80 00 06 00 08 00 01 00 77")));
         app::Patcher patcher(t.prompts);
         ASSERT_TRUE(patcher.ChoosePatch(patch));
         ASSERT_TRUE(patcher.ChooseRom(t.path));
         patcher.Model().OffsetT = "0";
         patcher.Go();
         ASSERT_EQ(ReadFile(t.path)[0x800], 0x77);
       }},
      {"another program, same length",
       [](UndoChainTest& t) {
         std::fstream file(t.path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(0x800);
         file.put(0x77);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, kOld);
    std::filesystem::remove_all(journal::UndoFolder());
    ASSERT_TRUE(Write(0x10, 0xA1).kept);
    c.change(*this);
    const Bytes changed = ReadFile(path);

    EXPECT_EQ(app::UndoSteps(path, 1, true, prompts).outcome, app::UndoOutcome::ChangedSince);
    const app::UndoResult refused = Undo();
    EXPECT_EQ(refused.outcome, app::UndoOutcome::ChangedSince);
    EXPECT_EQ(refused.stoppedAt.sequence, 1u);
    EXPECT_EQ(ReadFile(path), changed) << "nothing may be written";
    const app::HistoryResult history = app::StepHistory(path);
    ASSERT_EQ(history.steps.size(), 1u);
    EXPECT_TRUE(history.steps[0].changedSince);

    const app::UndoResult forced = Undo(1, true);
    EXPECT_EQ(forced.outcome, app::UndoOutcome::Undone) << forced.what;
    Bytes expected = kOld;
    expected[0x800] = 0x77;  // the change that kept no step stays
    EXPECT_EQ(ReadFile(path), expected);
  }

  // Forced, a step whose own bytes were written over is still refused.
  WriteFile(path, kOld);
  std::filesystem::remove_all(journal::UndoFolder());
  ASSERT_TRUE(Write(0x10, 0xA1).kept);
  ASSERT_FALSE(Write(0x10, 0xB2, false).asked);
  EXPECT_EQ(Undo(1, true).outcome, app::UndoOutcome::Refused);
  EXPECT_EQ(ReadFile(path)[0x10], 0xB2);
}

// Each undo gives the ROM back the look it had before the step's run, so the step before still
// matches and a chain undoes to the start; a run cut short and rolled back does the same, and
// that roll-back is the undo asked for.
TEST_F(UndoChainTest, UndoAndRollBackPutBackTheLookTheRomHadSoTheChainWalks) {
  ASSERT_TRUE(Write(0x10, 0xA1).kept);
  ASSERT_TRUE(Write(0x20, 0xA2).kept);
  const Bytes afterTwo = ReadFile(path);

  // A third run dies while it writes the ROM: its journal stays beside it.
  bool cutShort = false;
  ForEachFaultStep(
      {fileio::FaultPlan::Mode::Crash}, [] {}, [&] { return Write(0x30, 0xA3); },
      [&](FaultRun& run, const journal::StepKept& kept) {
        if (run.Counting()) {
          ASSERT_TRUE(kept.kept);
          ASSERT_EQ(Undo().outcome, app::UndoOutcome::Undone);
          ASSERT_EQ(ReadFile(path), afterTwo);
          faulting = true;
          return;
        }
        // Died while it wrote the ROM: its journal is what the next use rolls back.
        cutShort =
            ReadFile(path) != afterTwo &&
            (fileio::FileExists(journal::JournalBeside(path)) ||
             fileio::FileExists(journal::JournalInStateFolder(*fileio::IdentityByPath(path))));
        if (cutShort) {
          run.Stop();
          return;
        }
        (void)journal::RecoverFile(path);
        if (ReadFile(path) != afterTwo) {
          ASSERT_EQ(Undo().outcome, app::UndoOutcome::Undone);
        }
        ASSERT_EQ(ReadFile(path), afterTwo);
        ASSERT_EQ(Steps().size(), 2u);
      });
  faulting = false;
  ASSERT_TRUE(cutShort) << "no step of the run left its journal behind";

  const app::UndoResult rolledBack = Undo(3);
  EXPECT_EQ(rolledBack.outcome, app::UndoOutcome::RolledBack);
  EXPECT_TRUE(rolledBack.undone.empty());
  EXPECT_EQ(ReadFile(path), afterTwo);
  EXPECT_EQ(Steps().size(), 2u);

  const app::UndoResult both = Undo(2);
  EXPECT_EQ(both.outcome, app::UndoOutcome::Undone) << both.what;
  EXPECT_EQ(both.undone.size(), 2u);
  EXPECT_EQ(ReadFile(path), kOld);
}

// A ROM put back by hand holds what it held before the step but does not look it: the step is
// not taken for one an undo already wrote, and nothing of it is removed.
TEST_F(UndoChainTest, ARomPutBackByHandIsNotTakenForAnUndoneStep) {
  ASSERT_TRUE(Write(0x10, 0xA1).kept);
  ASSERT_TRUE(Write(0x20, 0xA2).kept);
  WriteFile(path, kOld);
  const app::UndoResult undo = Undo(2);
  EXPECT_EQ(undo.outcome, app::UndoOutcome::Refused);
  EXPECT_TRUE(undo.spent.empty());
  EXPECT_EQ(Steps().size(), 2u);
  EXPECT_TRUE(app::StepHistory(path).steps[0].changedSince);
}

// Steps are a chain by their sequence: a clock set back, or one step stamped far in the past,
// changes nothing of which steps the budget drops, and the chain left undoes to a state the ROM
// had.
TEST_F(UndoChainTest, TheBudgetDropsTheOldestStepsBySequenceWhateverTheClockSays) {
  journal::SetStepClockForTesting(TestClock);
  const struct Case {
    const char* what;
    std::int64_t (*stamp)(int run);  // the clock at run 1 to 17
  } cases[] = {
      {"set back an hour before the last run",
       [](int run) -> std::int64_t { return run < 17 ? 1'000'000'000'000 + run : 1; }},
      {"a middle step stamped far in the past",
       [](int run) -> std::int64_t { return run == 9 ? 5 : 1'000'000'000'000 + run; }},
      {"running backwards", [](int run) -> std::int64_t { return 1'000'000'000'000 - run; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, kOld);
    std::filesystem::remove_all(journal::UndoFolder());
    Bytes afterFirst;
    for (int run = 1; run <= 17; ++run) {
      clockNow = c.stamp(run);
      ASSERT_TRUE(Write(static_cast<std::uint64_t>(run), static_cast<std::uint8_t>(run)).kept);
      if (run == 1) afterFirst = ReadFile(path);
    }
    const std::vector<journal::StepRecord> steps = Steps();
    ASSERT_EQ(steps.size(), 16u);
    EXPECT_EQ(steps.front().sequence, 17u);
    EXPECT_EQ(steps.back().sequence, 2u);
    const app::UndoResult undo = Undo(17);
    EXPECT_EQ(undo.outcome, app::UndoOutcome::Undone) << undo.what;
    EXPECT_EQ(undo.undone.size(), 16u);
    EXPECT_EQ(ReadFile(path), afterFirst);
  }

  // Over the space of all steps, the oldest step of a file goes first, never the step just made,
  // however old the clock says it is.
  WriteFile(path, kOld);
  std::filesystem::remove_all(journal::UndoFolder());
  const std::string rom = path;
  path = dir.Write("other.bin", kOld);
  clockNow = 1000;
  ASSERT_TRUE(Write(1, 1).kept);
  ASSERT_TRUE(Write(2, 2).kept);
  const std::uint64_t each = Steps().front().size;
  const auto read = journal::ReadStepRecord(Steps().front().recordPath);
  ASSERT_TRUE(read);
  EXPECT_EQ(journal::StepRecordSize(*read), read->size);
  const std::string other = path;
  path = rom;
  clockNow = 1;
  ASSERT_TRUE(Write(3, 3, true, {16, 2 * each + each / 2}).kept);
  ASSERT_EQ(Steps().size(), 1u);
  path = other;
  ASSERT_EQ(Steps().size(), 1u);
  EXPECT_EQ(Steps().front().sequence, 2u);
}

// An undo folder that cannot be read whole tells nothing of the steps in it: no step is kept on
// a number guessed from part of it, none is written over, and undo and history refuse.
TEST_F(UndoChainTest, AnUndoFolderThatCannotBeListedKeepsNoStepAndIsNeverTakenForEmpty) {
  ASSERT_TRUE(Write(0x10, 0xA1).kept);
  const journal::StepRecord first = Steps().at(0);
  const Bytes record = ReadFile(first.recordPath);
  fileio::FaultPlan plan;
  plan.listingFailsIn = journal::UndoFolder();

  journal::StepKept kept;
  app::UndoResult undo;
  app::HistoryResult history;
  {
    ScopedFaultPlan unlistable(plan);
    kept = Write(0x20, 0xA2);
    undo = Undo();
    history = app::StepHistory(path);
  }

  EXPECT_FALSE(kept.kept);
  EXPECT_NE(kept.why.find("the undo folder " + journal::UndoFolder() + " could not be read"),
            std::string::npos)
      << kept.why;
  EXPECT_EQ(undo.outcome, app::UndoOutcome::Unreadable);
  EXPECT_FALSE(history.unreadable.empty());
  EXPECT_TRUE(history.steps.empty());
  ASSERT_EQ(Steps().size(), 1u) << "no record of the run may be written";
  EXPECT_EQ(ReadFile(first.recordPath), record);
  // The run kept no step, so the one before it no longer matches the ROM.
  EXPECT_EQ(Undo().outcome, app::UndoOutcome::ChangedSince);
}

// Only names of ours count: a stray name cannot push the numbers past what a name can carry, and
// history lists it as not ours; numbers that are used up are an error, never a longer name.
TEST_F(UndoChainTest, StepNumbersAreBoundedAndStrayNamesAreNotOurs) {
  ASSERT_TRUE(Write(0x10, 0xA1).kept);
  const std::string prefix = fileio::IdentityName(*fileio::IdentityByPath(path)) + "-";
  const std::string stray = prefix + "999999999999.old";
  WriteFile(journal::UndoFolder() + "/" + stray, Hex("00"));

  ASSERT_TRUE(Write(0x20, 0xA2).kept);
  ASSERT_EQ(Steps().size(), 2u);
  EXPECT_EQ(Steps().at(0).sequence, 2u);
  const app::HistoryResult history = app::StepHistory(path);
  ASSERT_EQ(history.notOurs.size(), 1u);
  EXPECT_EQ(history.notOurs[0], stray);
  EXPECT_EQ(Undo().outcome, app::UndoOutcome::Undone);
  EXPECT_EQ(ReadFile(path)[0x20], kOld[0x20]);

  WriteFile(journal::UndoFolder() + "/" + prefix + "999999999999.zqv-undo", Hex("00"));
  const journal::StepKept full = Write(0x30, 0xA3);
  EXPECT_FALSE(full.kept);
  EXPECT_NE(full.why.find("the last number a step can have"), std::string::npos) << full.why;
}

// Making room for a new step costs no flush of its own, so its removals ride on the new step's:
// killed at any call of a run that drops its file's oldest step, the store holds no damaged step,
// and what it holds undoes back to a state the ROM had.
TEST_F(UndoChainTest, ARunThatDropsTheOldestStepKilledAnywhereLeavesNoDamagedStep) {
  const journal::UndoLimits limits{3, std::uint64_t{1} << 30};
  auto threeRuns = [&] {
    WriteFile(path, kOld);
    std::filesystem::remove_all(journal::UndoFolder());
    for (std::uint8_t run = 1; run <= 3; ++run) ASSERT_TRUE(Write(run, run, true, limits).kept);
  };
  Bytes afterFirst = kOld;
  afterFirst[1] = 1;

  ForEachFaultStep(
      {fileio::FaultPlan::Mode::Crash}, threeRuns, [&] { return Write(4, 4, true, limits); },
      [&](const FaultRun& run, const journal::StepKept& kept) {
        if (run.Counting()) {
          ASSERT_TRUE(kept.kept);
          ASSERT_EQ(Steps().size(), 3u);
          EXPECT_EQ(Steps().back().sequence, 2u);
          faulting = true;
          return;
        }
        (void)journal::RecoverFile(path);
        const app::HistoryResult history = app::StepHistory(path);
        for (const app::ListedStep& listed : history.steps) {
          EXPECT_TRUE(listed.step.damaged.empty()) << listed.step.damaged;
        }
        const app::UndoResult undo = Undo(10);
        EXPECT_EQ(undo.outcome, app::UndoOutcome::Undone) << undo.what;
        const Bytes now = ReadFile(path);
        EXPECT_TRUE(now == kOld || now == afterFirst);
      });
  faulting = false;
}

}  // namespace
