// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch apply's action: the checks made before anything is opened, the ROM it refuses, and
// the rules its text and JSON results share.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/Apply.h"
#include "app/FixChecksum.h"
#include "fileio/File.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

// The ROM's layout is read before its name is looked at: an interleaved image named .bin is
// refused as one.
TEST(ApplyTest, NamesAreCheckedBeforeAnythingIsOpened) {
  TempDir dir;
  Bytes smd(512 + 16 * 1024);
  smd[8] = 0xAA;
  smd[9] = 0xBB;
  // "SEGA" at 0x100 of the plain image: the odd bytes of its first 16 KiB come first.
  smd[512 + 0x80] = 'E';
  smd[512 + 0x81] = 'A';
  smd[512 + 8 * 1024 + 0x80] = 'S';
  smd[512 + 8 * 1024 + 0x81] = 'G';
  const std::string interleaved = dir.Write("game.bin", smd);
  struct Case {
    std::string patch;
    std::string rom;
    std::optional<app::ApplyOutcome> outcome;
  } cases[] = {
      {"p.zqv", "missing.bin", std::nullopt},
      {"p.ZQV", "missing.GEN", std::nullopt},
      {"p.txt", interleaved, app::ApplyOutcome::NotPatchName},
      {"p.ZQV", interleaved, app::ApplyOutcome::InterleavedRom},
      {"p.ZQV", "game.rom", app::ApplyOutcome::NotRomName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch + " " + c.rom);
    app::ApplyRequest request;
    request.patch = c.patch;
    request.rom = c.rom;
    EXPECT_EQ(app::CheckApplyNames(request), c.outcome);
  }
}

TEST(ApplyTest, ARomThatCannotBeUsedIsNamedForWhy) {
  TempDir dir;
  const std::string rom = dir.Write("game.bin", PatternRom(0x400));
  std::filesystem::create_directory(dir.File("folder.bin"));
  using Kind = app::RomProblem::Kind;
  struct Case {
    std::string path;
    bool writing;
    std::optional<Kind> problem;
  } cases[] = {
    {rom, true, std::nullopt},
    {rom, false, std::nullopt},
    {dir.File("missing.bin"), false, Kind::CannotOpen},
    {dir.File("missing.bin"), true, Kind::CannotOpen},
    {dir.File("folder.bin"), true, Kind::CannotOpen},
#if !defined(_WIN32)
    // A device opens, and is then no plain file.
    {"/dev/null", false, Kind::NotPlainFile},
    {"/dev/null", true, Kind::NotPlainFile},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.writing ? " writing" : " reading"));
    const auto problem = app::CheckRom(c.path, c.writing);
    ASSERT_EQ(problem.has_value(), c.problem.has_value());
    if (!problem) continue;
    EXPECT_EQ(problem->kind, *c.problem);
    EXPECT_EQ(problem->writing, c.writing);
    if (problem->kind == Kind::CannotOpen) {
      EXPECT_FALSE(problem->system.empty());
    }
  }
}

// Only what the run could do says anything about the ROM.
TEST(ApplyTest, AppliedBeforeOnlyWhenNothingWasLeftUntried) {
  struct Case {
    bool alreadyApplied;
    bool errorPending;
    int insertsSkipped;
    app::AppliedBefore answer;
  } cases[] = {
      {false, false, 0, app::AppliedBefore::No},      {false, true, 1, app::AppliedBefore::No},
      {true, false, 0, app::AppliedBefore::Yes},      {true, true, 0, app::AppliedBefore::NotKnown},
      {true, false, 2, app::AppliedBefore::NotKnown},
  };
  for (const Case& c : cases) {
    app::ApplyResult result;
    result.summary.alreadyApplied = c.alreadyApplied;
    result.errorPending = c.errorPending;
    EXPECT_EQ(app::WasAppliedBefore(result, c.insertsSkipped), c.answer)
        << c.alreadyApplied << c.errorPending << c.insertsSkipped;
  }
}

// A run that wrote nothing left the ROM its old length; a dry run says what a run would leave.
TEST(ApplyTest, TheLengthAfterIsWhatTheFileHoldsOrWouldHold) {
  struct Case {
    bool dryRun;
    bool written;
    std::uint64_t length;
  } cases[] = {
      {true, false, 300},
      {false, true, 300},
      {false, false, 200},
  };
  for (const Case& c : cases) {
    app::ApplyResult result;
    result.dryRun = c.dryRun;
    result.summary.written = c.written;
    result.summary.oldLength = 200;
    result.summary.newLength = 300;
    EXPECT_EQ(app::LengthAfter(result), c.length) << c.dryRun << c.written;
  }
}

// The whole action: a patch applied twice is applied before the second time, and a dry run
// writes nothing.
TEST(ApplyTest, ARunThenADryRunFindsThePatchApplied) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const std::string patch = dir.Write("p.ZQV", Patch1(Hex("80 00 06 00 03 00 00 01 AA")));
  const std::string rom = dir.Write("game.bin", PatternRom(0x400));
  app::ApplyRequest request;
  request.patch = patch;
  request.rom = rom;
  request.at = "0x100";
  ScriptedPrompts prompts;
  const app::ApplyResult first = app::Apply(request, prompts);
  EXPECT_EQ(first.outcome, app::ApplyOutcome::Complete);
  EXPECT_TRUE(first.summary.written);
  EXPECT_EQ(app::WasAppliedBefore(first, 0), app::AppliedBefore::No);
  EXPECT_EQ(ReadFile(rom)[0x300], 0xAA);  // records write where they say

  request.dryRun = true;
  const app::ApplyResult again = app::Apply(request, prompts);
  EXPECT_EQ(again.outcome, app::ApplyOutcome::Complete);
  EXPECT_FALSE(again.summary.written);
  EXPECT_EQ(app::WasAppliedBefore(again, 0), app::AppliedBefore::Yes);
  EXPECT_EQ(app::LengthAfter(again), 0x400u);
}

// A failure once the run's changes are in the ROM (a close that tells of a late error) ends the
// run with errors that say the ROM is patched, and the step stays kept: never "left as it was"
// with nothing written, which would have the user append the data of an EOF patch twice.
// fix-checksum says the same of its checksum.
TEST(ApplyTest, AFailureAfterTheChangesAreInTheRomSaysTheyAre) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const Bytes old = PatternRom(0x400);
  const std::string patch = dir.Write("p.ZQV", Patch1(Hex("81 00 02 AA BB")));
  const std::string rom = dir.Write("game.bin", old);
  app::ApplyRequest request;
  request.patch = patch;
  request.rom = rom;
  request.at = "eof";
  request.keepStep = true;
  ScriptedPrompts prompts;
  const app::ApplyResult result = [&] {
    ScopedFaultPlan closesFail{ScopedFaultPlan::FailingCloses{}};
    return app::Apply(request, prompts);
  }();
  EXPECT_EQ(result.outcome, app::ApplyOutcome::CompleteWithErrors);
  EXPECT_TRUE(result.summary.written);
  EXPECT_EQ(result.summary.bytesWritten, 2u);
  EXPECT_EQ(app::LengthAfter(result), 0x402u);
  EXPECT_TRUE(result.summary.step.kept) << result.summary.step.why;
  EXPECT_EQ(ReadFile(rom), Join({old, Hex("AA BB")}));
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, "Patching complete. There were errors.");
  const std::vector<std::string>& details = prompts.shown.back().details;
  const std::string said =
      "closing the ROM: the ROM is patched, its changes flushed to disk, but the ROM could not be "
      "closed (";
  EXPECT_TRUE(std::any_of(details.begin(), details.end(), [&](const std::string& line) {
    return line.rfind(said, 0) == 0;
  })) << ::testing::PrintToString(details);
  for (const std::string& line : details) {
    EXPECT_EQ(line.find("as it was"), std::string::npos) << line;
  }

  const app::ChecksumResult fix = [&] {
    ScopedFaultPlan closesFail{ScopedFaultPlan::FailingCloses{}};
    return app::FixRomChecksum(rom, prompts);
  }();
  ASSERT_EQ(fix.outcome, app::ChecksumOutcome::Written) << fix.what;
  EXPECT_EQ(fix.afterWhat, "the ROM could not be closed");
  const Bytes fixed = ReadFile(rom);
  EXPECT_EQ(fixed[0x18E] << 8 | fixed[0x18F], fix.checksum);
}

TEST(ApplyTest, NothingRunsOnAPatchOrRomThatCannotBeUsed) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const std::string patch = dir.Write("p.ZQV", Patch1(Hex("80 00 06 00 03 00 00 01 AA")));
  const std::string rom = dir.Write("game.bin", PatternRom(0x400));
  struct Case {
    std::string patch;
    std::string rom;
    std::string at;
    app::ApplyOutcome outcome;
  } cases[] = {
      {dir.File("missing.ZQV"), rom, "0", app::ApplyOutcome::PatchUnreadable},
      {dir.Write("bad.ZQV", Hex("48 45 4C 4C 4F")), rom, "0", app::ApplyOutcome::PatchRefused},
      {patch, dir.File("missing.bin"), "0", app::ApplyOutcome::RomUnusable},
      {patch, dir.File("missing.bin"), "eof", app::ApplyOutcome::RomUnusable},
      {patch, rom, "zz", app::ApplyOutcome::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch + " " + c.rom + " " + c.at);
    app::ApplyRequest request;
    request.patch = c.patch;
    request.rom = c.rom;
    request.at = c.at;
    ScriptedPrompts prompts;
    const app::ApplyResult result = app::Apply(request, prompts);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(result.Ran());
    EXPECT_FALSE(result.summary.romOpened);
  }
  EXPECT_EQ(ReadFile(rom), PatternRom(0x400));
}

}  // namespace
