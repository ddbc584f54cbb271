// SPDX-License-Identifier: GPL-3.0-or-later
// Undo steps below the command line: an undo cut short at any step, and what the store keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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

const Bytes kOld = PatternRom(3 * engine::RomImage::kPageSize + 100);

class UndoStepTest : public ::testing::Test {
 protected:
  UndoStepTest() { path = dir.Write("rom.bin", kOld); }

  // A run that rewrites bytes in two pages and grows the ROM behind a gap, keeping its step.
  journal::StepKept Run(const std::string& rom, const journal::UndoLimits& limits = {}) {
    engine::RomImage image;
    EXPECT_TRUE(image.Open(rom));
    const Bytes a = Hex("A1 A2 A3"), b(300, 0xC4), c(40, 0xE7);
    EXPECT_TRUE(image.Seek(0x10));
    EXPECT_TRUE(image.Write(a.data(), a.size()));
    EXPECT_TRUE(image.Seek(engine::RomImage::kPageSize + 5));
    EXPECT_TRUE(image.Write(b.data(), b.size()));
    EXPECT_TRUE(image.Seek(kOld.size() + 1000));
    EXPECT_TRUE(image.Write(c.data(), c.size()));
    journal::StepRequest request;
    request.command = "apply";
    journal::StepKept kept;
    EXPECT_TRUE(image.Commit(&request, &kept, limits));
    return kept;
  }

  std::vector<journal::StepRecord> Steps(const std::string& rom) {
    return journal::StepsOf(*fileio::IdentityByPath(rom)).steps;
  }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  std::string path;
  ScriptedPrompts prompts;
};

TEST_F(UndoStepTest, AnUndoKilledAtAnyStepLeavesTheRomBeforeOrAfterItAndTheStepUntilItCommitted) {
  Bytes patched;
  std::set<std::string> outcomes;
  ForEachFaultStep(
      {fileio::FaultPlan::Mode::Crash},
      [&] {
        WriteFile(path, kOld);
        std::filesystem::remove_all(journal::UndoFolder());
        ASSERT_TRUE(Run(path).kept);
        if (patched.empty()) patched = ReadFile(path);
      },
      [&] { return app::UndoSteps(path, 1, false, prompts).outcome; },
      [&](const FaultRun& run, app::UndoOutcome outcome) {
        if (run.Counting()) {
          ASSERT_EQ(outcome, app::UndoOutcome::Undone);
          ASSERT_EQ(ReadFile(path), kOld);
          ASSERT_GE(run.steps, 8u);
          return;
        }
        (void)journal::RecoverFile(path);
        const Bytes now = ReadFile(path);
        ASSERT_TRUE(now == kOld || now == patched) << "a mix of the ROM before and after the undo";
        outcomes.insert(now == kOld ? "undone" : "patched");
        if (now == patched) {
          // Not undone: the step is still there, and a second try undoes it.
          ASSERT_EQ(Steps(path).size(), 1u);
          EXPECT_EQ(app::UndoSteps(path, 1, false, prompts).outcome, app::UndoOutcome::Undone);
          EXPECT_EQ(ReadFile(path), kOld);
        }
        // A step left behind by an undo that committed is spent, never undone twice: history lists
        // it as undone, and the dry run says what the undo then does, which says what it removed.
        // (A removal cut short after its record went is finished by any look at the folder.)
        const app::HistoryResult history = app::StepHistory(path);
        const bool leftBehind = !history.steps.empty();
        if (leftBehind) {
          ASSERT_EQ(history.steps.size(), 1u);
          EXPECT_TRUE(history.steps[0].undone);
          EXPECT_FALSE(history.steps[0].changedSince);
        }
        const app::UndoResult dry = app::UndoSteps(path, 1, true, prompts);
        EXPECT_EQ(dry.outcome, app::UndoOutcome::NothingToUndo);
        EXPECT_EQ(dry.spent.size(), leftBehind ? 1u : 0u);
        const app::UndoResult again = app::UndoSteps(path, 1, false, prompts);
        EXPECT_EQ(again.outcome, app::UndoOutcome::NothingToUndo);
        EXPECT_EQ(again.spent.size(), leftBehind ? 1u : 0u);
        EXPECT_EQ(ReadFile(path), kOld);
        EXPECT_TRUE(Steps(path).empty());
      });
  EXPECT_EQ(outcomes.size(), 2u);
}

// A run keeping a step writes its journal in the state folder, where the step will lie: no note,
// nothing in the ROM's folder, and the journal becomes the step by a rename. Each folder is
// flushed only where a power cut needs it: the state folder for the journal's name before the
// ROM changes, the undo folder for the record's name before the journal takes its own there
// (a journal without its record would be a damaged step), the undo folder again for that name
// and the state folder for the journal gone from it, before the step is said to be kept.
TEST_F(UndoStepTest, AStepsJournalIsWrittenWhereTheStepWillLieAndFlushedOnlyAsNeeded) {
  ASSERT_TRUE(Run(path).kept);  // the folders exist from now on
  WriteFile(path, kOld);
  std::vector<std::string> synced;
  {
    ScopedFaultPlan counting;
    EXPECT_TRUE(Run(path).kept);
    synced = fileio::FoldersSynced();
  }
  const std::string stateFolder = fileio::StateFolder();
  const std::string undoFolder = journal::UndoFolder();
  EXPECT_EQ(synced, (std::vector<std::string>{stateFolder, undoFolder, undoFolder, stateFolder}));
  EXPECT_EQ(Steps(path).size(), 2u);
}

TEST_F(UndoStepTest, AStepOfThousandsOfSpansIsListedFromItsHeadAndUndoneWhole) {
  // 5,000 one-byte writes far enough apart to be journaled each alone: a record of some 120 KiB,
  // more than listing reads of it.
  const Bytes original = PatternRom(2 * 1024 * 1024);
  const std::string rom = dir.Write("large.bin", original);
  {
    engine::RomImage image;
    ASSERT_TRUE(image.Open(rom));
    for (std::uint64_t i = 0; i < 5000; ++i) {
      const std::uint8_t byte = static_cast<std::uint8_t>(original[i * 400] ^ 0xFF);
      ASSERT_TRUE(image.Seek(i * 400) && image.Write(&byte, 1));
    }
    journal::StepRequest request;
    request.command = "apply";
    journal::StepKept kept;
    ASSERT_TRUE(image.Commit(&request, &kept));
    ASSERT_TRUE(kept.kept) << kept.why;
  }
  const std::vector<journal::StepRecord> listed = Steps(rom);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_GT(listed[0].size, 64u * 1024);
  EXPECT_TRUE(listed[0].spans.empty());
  EXPECT_EQ(journal::ReadStepRecord(listed[0].recordPath)->spans.size(), 5000u);
  // A bit flipped far past its head is found all the same: the listing checks the whole record.
  const Bytes record = ReadFile(listed[0].recordPath);
  Bytes flipped = record;
  flipped[record.size() - 100] ^= 0x10;
  WriteFile(listed[0].recordPath, flipped);
  EXPECT_FALSE(Steps(rom)[0].damaged.empty());
  WriteFile(listed[0].recordPath, record);
  EXPECT_EQ(app::UndoSteps(rom, 1, false, prompts).outcome, app::UndoOutcome::Undone);
  EXPECT_EQ(ReadFile(rom), original);
}

TEST_F(UndoStepTest, TheStoreKeepsWithinItsBudgetAndStepsOutliveTheirRomsNames) {
  // A step larger than the whole budget is not kept; the history says so.
  const journal::StepKept tooLarge = Run(path, {16, 100});
  EXPECT_FALSE(tooLarge.kept);
  EXPECT_NE(tooLarge.why.find("more than the 100 bytes kept for all undo steps"), std::string::npos)
      << tooLarge.why;
  ASSERT_EQ(Steps(path).size(), 1u);
  EXPECT_EQ(Steps(path)[0].notKept, tooLarge.why);
  EXPECT_EQ(app::UndoSteps(path, 1, false, prompts).outcome, app::UndoOutcome::NothingToUndo);

  // Three steps on two ROMs; a budget that takes two drops the oldest of all.
  std::filesystem::remove_all(journal::UndoFolder());
  WriteFile(path, kOld);
  const std::string other = dir.Write("other.bin", kOld);
  ASSERT_TRUE(Run(path).kept);
  ASSERT_TRUE(Run(other).kept);
  WriteFile(path, kOld);
  ASSERT_TRUE(Run(path).kept);
  const std::uint64_t each = Steps(other)[0].size;
  journal::PruneSteps({16, 2 * each + each / 2});
  EXPECT_EQ(Steps(path).size(), 1u);
  EXPECT_EQ(Steps(other).size(), 1u);

  // A name that no longer leads to the ROM says nothing of the file: renamed, or one of two hard
  // links removed, it keeps its steps. Only the budget drops them.
  const std::string renamed = dir.File("renamed.bin");
  std::filesystem::rename(other, renamed);
  journal::PruneSteps({});
  EXPECT_EQ(Steps(renamed).size(), 1u);
  EXPECT_EQ(Steps(path).size(), 1u);
  EXPECT_EQ(app::UndoSteps(renamed, 1, false, prompts).outcome, app::UndoOutcome::Undone);
  EXPECT_EQ(ReadFile(renamed), kOld);
}

}  // namespace
