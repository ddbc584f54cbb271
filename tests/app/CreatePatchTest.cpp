// SPDX-License-Identifier: GPL-3.0-or-later
// Making a patch from two images: each made patch is applied by the engine as Go applies it and
// must give the modified image, within the size bounds; every refusal writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "app/CreatePatch.h"
#include "app/PatchPlan.h"
#include "app/Patcher.h"
#include "engine/TargetAddress.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/PatchSizeBounds.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

constexpr std::size_t kMiB = 1024 * 1024;

// Applies the patch to a copy of the original as Go does, at `at` or at the end of the ROM.
Bytes ApplyToCopy(const TempDir& dir, const std::string& patch, const Bytes& original,
                  std::optional<std::uint64_t> at) {
  const std::string rom = dir.Write("copy.bin", original);
  ScriptedPrompts prompts;
  app::Patcher patcher(prompts);
  EXPECT_TRUE(patcher.ChoosePatch(patch));
  EXPECT_TRUE(patcher.ChooseRom(rom));
  if (at) {
    patcher.Model().OffsetT = engine::FormatAddress(*at);
  } else {
    EXPECT_TRUE(patcher.TakeEof());
  }
  EXPECT_EQ(patcher.Go(), app::GoOutcome::Complete);
  return ReadFile(rom);
}

// The original with `bytes` written over it (and past its end) at each offset.
Bytes Edit(Bytes image, std::initializer_list<std::pair<std::size_t, Bytes>> edits) {
  for (const auto& [offset, bytes] : edits) {
    if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return image;
}

// n bytes that differ from the pattern of PatternRom everywhere.
Bytes Changed(std::size_t n) {
  return Bytes(n, 0x00);
}
Bytes Flipped(const Bytes& rom, std::size_t from, std::size_t n) {
  Bytes out(rom.begin() + static_cast<std::ptrdiff_t>(from),
            rom.begin() + static_cast<std::ptrdiff_t>(from + n));
  for (auto& b : out) b ^= 0xA5;
  return out;
}

TEST(CreatePatchTest, EveryMadePatchGivesTheModifiedImageWithinTheSizeBounds) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const Bytes small = PatternRom(0x10000);
  const Bytes big = PatternRom(0x1000000);  // 16 MiB: offsets at and above 0xFF0000 exist
  const Bytes huge = PatternRom(24 * kMiB);
  ScriptedPrompts prompts;
  struct Case {
    const char* name;
    const Bytes* original;
    std::function<Bytes()> modified;
    std::optional<std::uint64_t> applyAt;  // nothing: eof
    std::uint64_t records;                 // expected number of records
  } cases[] = {
      {"one byte changed",
       &small,
       [&] {
         return Edit(small, {{0x200, Flipped(small, 0x200, 1)}});
       },
       {},
       1},
      {"the first and the last byte",
       &small,
       [&] {
         return Edit(small, {{0, Flipped(small, 0, 1)}, {0xFFFF, Flipped(small, 0xFFFF, 1)}});
       },
       {},
       2},
      {"a run of 511 bytes takes two records",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 511)}});
       },
       {},
       2},
      {"a run of 40000 bytes takes two record blocks",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 40000)}});
       },
       {},
       79},
      {"gap of 1: joined",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x103, Flipped(small, 0x103, 2)}});
       },
       {},
       1},
      {"gap of 2: joined",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x104, Flipped(small, 0x104, 2)}});
       },
       {},
       1},
      {"gap of 3: joined",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x105, Flipped(small, 0x105, 2)}});
       },
       {},
       1},
      {"gap of 4: joined",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x106, Flipped(small, 0x106, 2)}});
       },
       {},
       1},
      {"gap of 5: two records",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x107, Flipped(small, 0x107, 2)}});
       },
       {},
       2},
      {"gap of 6: two records",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 2)}, {0x108, Flipped(small, 0x108, 2)}});
       },
       {},
       2},
      {"changes every third byte over 2000 bytes",
       &small,
       [&] {
         Bytes m = small;
         for (std::size_t i = 0x100; i < 0x100 + 2000; i += 3) m[i] ^= 0x5A;
         return m;
       },
       {},
       4},
      {"a gap of 2 joins a run only where the record takes it whole",
       &small,
       [&] {
         return Edit(small, {{0x100, Flipped(small, 0x100, 300)},
                             {0x100 + 302, Flipped(small, 0x100 + 302, 300)}});
       },
       {},
       2},
      {"growth by one byte",
       &small,
       [&] {
         return Edit(small, {{0x10000, Changed(1)}});
       },
       {},
       0},
      {"growth by one byte right behind a change goes into its record",
       &small,
       [&] {
         return Edit(small, {{0xFFFF, Flipped(small, 0xFFFF, 1)}, {0x10000, Changed(1)}});
       },
       {},
       1},
      {"growth by 3 MiB",
       &small,
       [&] {
         return Edit(small, {{0x10000, PatternRom(3 * kMiB)}, {0x20, Flipped(small, 0x20, 4)}});
       },
       {},
       1},
      {"a change at 0xFEFFFF is a record",
       &big,
       [&] {
         return Edit(big, {{0xFEFFFF, Flipped(big, 0xFEFFFF, 1)}});
       },
       {},
       1},
      {"a change at 0xFF0000 needs data blocks at its address", &big,
       [&] {
         return Edit(big, {{0xFEFFFF, Flipped(big, 0xFEFFFF, 2)}});
       },
       0xFF0000, 1},
      {"changes above 0xFF0000 and growth", &big,
       [&] {
         return Edit(big, {{0xFF1234, Flipped(big, 0xFF1234, 1)},
                           {0xFF8000, Flipped(big, 0xFF8000, 9)},
                           {0x1000000, Changed(100)}});
       },
       0xFF1234, 0},
      {"24 MiB changed at both ends", &huge,
       [&] {
         return Edit(huge, {{0, Flipped(huge, 0, 16)},
                            {huge.size() - 16, Flipped(huge, huge.size() - 16, 16)}});
       },
       huge.size() - 16, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes modified = c.modified();
    const std::string original = dir.Write("original" + std::to_string(n) + ".bin", *c.original);
    const std::string changed = dir.Write("modified" + std::to_string(n) + ".bin", modified);
    const std::string patch = dir.File("made" + std::to_string(n++) + ".zqv");
    const app::CreateResult result = app::CreatePatch(original, changed, patch, {}, prompts);
    ASSERT_EQ(result.outcome, app::CreateOutcome::Written) << result.what;
    EXPECT_EQ(result.applyAt, c.applyAt);
    EXPECT_EQ(result.records, c.records);
    const Bytes made = ReadFile(patch);
    EXPECT_EQ(made.size(), result.patchSize);
    // A patch bound to an address says so in its comments.
    const Bytes header =
        Patch1({}, {"", "", "", c.applyAt ? app::ApplyAtComment(*c.applyAt) : std::string()});
    ASSERT_GE(made.size(), header.size());
    EXPECT_EQ(Bytes(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(header.size())),
              header);
    EXPECT_EQ(ApplyToCopy(dir, patch, *c.original, result.applyAt), modified);

    const std::uint64_t dataStart =
        result.applyAt ? *result.applyAt
                       : (result.dataBlocks > 0 ? c.original->size() : modified.size());
    std::uint64_t dataEnd = dataStart;
    if (result.dataBlocks > 0) {
      dataEnd = modified.size();
      if (modified.size() == c.original->size()) {
        while ((*c.original)[dataEnd - 1] == modified[dataEnd - 1]) --dataEnd;
      }
    }
    const SizeBounds bounds = PatchSizeBounds(*c.original, modified, header.size(), dataStart,
                                              dataEnd, result.recordBlocks);
    EXPECT_GE(made.size(), bounds.lower);
    EXPECT_LE(made.size(), bounds.upper);
    std::filesystem::remove(original);
    std::filesystem::remove(changed);
  }
}

TEST(CreatePatchTest, TextsAreStoredInWindows1252OrRefused) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  ScriptedPrompts prompts;
  const std::string original = dir.Write("a.bin", PatternRom(0x400));
  const std::string modified = dir.Write("b.bin", Edit(PatternRom(0x400), {{0x10, Changed(1)}}));
  const std::string patch = dir.File("p.zqv");
  struct Case {
    const char* name;
    std::array<std::string, 4> texts;
    app::CreateOutcome outcome;
    Bytes header;  // for a written patch: behind "ZQV" and the version byte
    std::size_t text;
    std::string character;
    bool endsText;
  } cases[] = {
      {"accents and the euro sign",
       {"Caf\xC3\xA9", "1.0 \xE2\x82\xAC", "Ren\xC3\xA9", ""},
       app::CreateOutcome::Written,
       Join({Text("Caf\xE9"), Text("1.0 \x80"), Text("Ren\xE9"), Text("")}),
       0,
       "",
       false},
      {"a y with diaeresis is stored as 0xFF",
       {"", "", "Zo\xC3\xBF", ""},
       app::CreateOutcome::TextRefused,
       {},
       2,
       "\xC3\xBF",
       true},
      {"a character Windows-1252 lacks",
       {"", "", "", "\xE2\x86\x92 here"},
       app::CreateOutcome::TextRefused,
       {},
       3,
       "\xE2\x86\x92",
       false},
      {"bytes that are no UTF-8",
       {"\xE9t\xE9", "", "", ""},
       app::CreateOutcome::TextRefused,
       {},
       0,
       "\xE9",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(patch);
    app::CreateOptions options;
    options.texts = c.texts;
    options.commentsGiven = true;
    const app::CreateResult result = app::CreatePatch(original, modified, patch, options, prompts);
    ASSERT_EQ(result.outcome, c.outcome);
    if (c.outcome == app::CreateOutcome::Written) {
      const Bytes made = ReadFile(patch);
      EXPECT_EQ(
          Bytes(made.begin() + 4, made.begin() + 4 + static_cast<std::ptrdiff_t>(c.header.size())),
          c.header);
    } else {
      EXPECT_EQ(result.text, c.text);
      EXPECT_EQ(result.character, c.character);
      EXPECT_EQ(result.endsText, c.endsText);
      EXPECT_FALSE(fileio::FileExists(patch));
    }
  }
}

// The check before a patch is named finds the first difference between the engine's result and
// the modified image, wherever it lies: in a write, in a stretch the patch leaves alone, in the
// zeros of growth, in the length, or in a write that goes back behind an earlier one.
TEST(CreatePatchTest, TheCheckNamesTheFirstDifferenceOfAWrongPatch) {
  TempDir dir;
  const Bytes rom = PatternRom(0x100);
  const std::string original = dir.Write("original.bin", rom);
  const std::uint64_t bodyStart = Patch1({}).size();
  const Bytes aaAt10 = Edit(rom, {{0x10, Hex("AA")}});
  struct Case {
    const char* name;
    Bytes modified;
    Bytes body;  // records and data blocks, then the one byte a body ends with
    std::uint64_t target;
    const char* difference;  // empty: the patch gives the modified image
  };
  const Case cases[] = {
      // Record block: 80, length (2), then records: address (3), N1, N2, data.
      {"right", aaAt10, Hex("80 00 06 00 00 10 01 00 AA 00"), 0, ""},
      {"a wrong byte written", aaAt10, Hex("80 00 06 00 00 10 01 00 BB 00"), 0,
       "it gives another byte at 0x00000010"},
      {"a change left out", Edit(aaAt10, {{0x20, Hex("CC")}}), Hex("80 00 06 00 00 10 01 00 AA 00"),
       0, "it gives another byte at 0x00000020"},
      // Refused even where it rewrites a byte with its own value (0x73 at 0x10): the check
      // holds nothing of what was written, so it cannot look back.
      {"a write behind another", Edit(rom, {{0x20, Hex("CC")}}),
       Hex("80 00 0C 00 00 20 01 00 CC 00 00 10 01 00 73 00"), 0,
       "it writes at 0x00000010, behind what it wrote before"},
      // Data block: 81, length (2), data, laid down from the target on.
      {"growth right, with a gap of zeros", Join({rom, Hex("00 00 00 00 55")}),
       Hex("81 00 01 55 00"), 0x104, ""},
      {"growth whose gap is not zeros", Join({rom, Hex("00 01 00 00 55")}), Hex("81 00 01 55 00"),
       0x104, "it gives another byte at 0x00000101"},
      {"growth cut short", Join({rom, Hex("11 22 33 44")}), Hex("81 00 03 11 22 33 00"), 0x100,
       "it gives 259 bytes, not 260"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string patch = dir.Write("p.zqv", Patch1(c.body));
    const std::string modified = dir.Write("modified.bin", c.modified);
    const auto failed = app::CheckMadePatch(patch, bodyStart, original, modified, c.target);
    if (*c.difference == 0) {
      EXPECT_FALSE(failed.has_value()) << (failed ? failed->what : "");
      continue;
    }
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->outcome, app::CreateOutcome::CheckFailed);
    EXPECT_EQ(failed->what,
              std::string("the made patch does not give the modified image: ") + c.difference);
  }
  EXPECT_EQ(ReadFile(original), rom);
}

TEST(CreatePatchTest, RefusalsWriteNothingAndAnExistingPatchIsReplacedOnlyWhenForced) {
  TempDir dir;
  ScriptedPrompts prompts;
  const Bytes rom = PatternRom(0x400);
  const std::string original = dir.Write("a.bin", rom);
  const std::string same = dir.Write("same.bin", rom);
  const std::string shorter = dir.Write("short.bin", Bytes(rom.begin(), rom.end() - 1));
  const std::string changed = dir.Write("b.bin", Edit(rom, {{0x10, Changed(1)}}));
  const std::string patch = dir.File("p.zqv");

  EXPECT_EQ(app::CreatePatch(original, shorter, patch, {}, prompts).outcome,
            app::CreateOutcome::Shorter);
  EXPECT_EQ(app::CreatePatch(original, same, patch, {}, prompts).outcome,
            app::CreateOutcome::Identical);
  EXPECT_EQ(app::CreatePatch(original, dir.File("missing.bin"), patch, {}, prompts).outcome,
            app::CreateOutcome::Failed);
  EXPECT_FALSE(fileio::FileExists(patch));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4)
      << "no hidden file left behind";

  // An empty patch, when asked for, changes nothing and runs without a failure.
  app::CreateOptions empty;
  empty.allowEmpty = true;
  ASSERT_EQ(app::CreatePatch(original, same, patch, empty, prompts).outcome,
            app::CreateOutcome::Written);
  EXPECT_EQ(ReadFile(patch), Patch1(Hex("80 00 01 FF")));
  {
    ScopedStateFolder state(dir.File("state"));
    EXPECT_EQ(ApplyToCopy(dir, patch, rom, {}), rom);
  }

  const Bytes before = ReadFile(patch);
  EXPECT_EQ(app::CreatePatch(original, changed, patch, {}, prompts).outcome,
            app::CreateOutcome::TargetExists);
  EXPECT_EQ(ReadFile(patch), before);
  app::CreateOptions force;
  force.force = true;
  ASSERT_EQ(app::CreatePatch(original, changed, patch, force, prompts).outcome,
            app::CreateOutcome::Written);
  // 00 00 10 01 00 and the one changed byte, in a record block of 6.
  EXPECT_EQ(ReadFile(patch), Patch1(Hex("80 00 06  00 00 10 01 00 00")));
}

// A run cut short on either image left it half written, with the journal that puts it back: the
// patch is made from the image as it was, not from the mix.
TEST(CreatePatchTest, ARunCutShortOnAnImageIsUndoneBeforeThePatchIsMade) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const Bytes rom = PatternRom(0x2000);
  const Bytes modified = Edit(rom, {{0x10, Flipped(rom, 0x10, 4)}, {0x2000, Changed(8)}});
  for (const bool onOriginal : {true, false}) {
    SCOPED_TRACE(onOriginal ? "on the original" : "on the modified image");
    const std::string original = dir.Write("original.bin", rom);
    const std::string changed = dir.Write("modified.bin", modified);
    const std::string cut = onOriginal ? original : changed;
    ASSERT_TRUE(LeaveACutShortCommit(cut, 0x800, Bytes(0x1000, 0xEE)));
    const std::string patch = dir.File("made.zqv");
    std::filesystem::remove(patch);
    ScriptedPrompts prompts;
    const app::CreateResult result = app::CreatePatch(original, changed, patch, {}, prompts);
    ASSERT_EQ(result.outcome, app::CreateOutcome::Written) << result.what;
    EXPECT_EQ(ReadFile(cut), onOriginal ? rom : modified);
    EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(cut)));
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text,
              "The last patch run on " + fileio::NameOf(cut) +
                  " was interrupted. The ROM has been restored to how it was before that run.");
    EXPECT_EQ(ApplyToCopy(dir, patch, rom, result.applyAt), modified);
  }
}

// The names in a folder, hidden ones too, less those given.
std::set<std::string> NamesIn(const std::string& folder, std::set<std::string> less = {}) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!less.count(name)) names.insert(name);
  }
  return names;
}

// A create cut short at any step, as by a kill or a power cut, leaves its folder as it was, or
// with the patch whole: where the file system takes files without a name, with nothing else at
// all, and replacing a patch (--force) at most with the hidden name the new one gets on its way
// to the old one's place. Where it does not take them (FAT), the patch is written under that
// hidden name, which the run cut short leaves; the next create in the folder, of any patch,
// removes it.
TEST(CreatePatchTest, ACreateCutShortLeavesNothingOfItsOwnBehindForLong) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const Bytes rom = PatternRom(0x2000);
  const std::string original = dir.Write("original.bin", rom);
  const std::string modified =
      dir.Write("modified.bin", Edit(rom, {{0x10, Flipped(rom, 0x10, 4)}, {0x2000, Changed(8)}}));
  const std::string out = dir.File("out");
  const std::string patch = out + "/made.zqv";
  const std::set<std::string> hidden = {".made.zqv.zqv-create"};
  const Bytes old = Patch1(Hex("80 00 01 FF"));
  ScriptedPrompts prompts;
  std::filesystem::create_directory(out);
  ASSERT_EQ(app::CreatePatch(original, modified, patch, {}, prompts).outcome,
            app::CreateOutcome::Written);
  const Bytes made = ReadFile(patch);

  // Where the system makes no files without a name (Windows, FAT), only the hidden name is tried.
  const bool unnamedHere = fileio::File::CreateUnnamed(out).has_value();
  for (const bool unnamed : {true, false}) {
    if (unnamed && !unnamedHere) continue;
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "hidden name") +
                   (replacing ? ", replacing" : ""));
      int leftovers = 0;
      ForEachFaultStep(
          {.mode = fileio::FaultPlan::Mode::Crash, .noUnnamedFiles = !unnamed},
          [&] {
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            if (replacing) WriteFile(patch, old);
          },
          [&] {
            app::CreateOptions options;
            options.force = replacing;
            return app::CreatePatch(original, modified, patch, options, prompts).outcome;
          },
          [&](const FaultRun& run, app::CreateOutcome outcome) {
            if (run.Counting()) {
              EXPECT_EQ(outcome, app::CreateOutcome::Written);
              EXPECT_GE(run.steps, 5u);
              return;
            }
            if (std::filesystem::exists(patch)) {
              const Bytes now = ReadFile(patch);
              EXPECT_TRUE(now == made || (replacing && now == old))
                  << "a patch neither old nor new";
            }
            const std::set<std::string> left = NamesIn(out, {"made.zqv"});
            if (left.empty()) return;
            EXPECT_TRUE(replacing || !unnamed) << "a file without a name got one";
            EXPECT_EQ(left, hidden);
            ++leftovers;
            ASSERT_EQ(app::CreatePatch(original, modified, out + "/other.zqv", {}, prompts).outcome,
                      app::CreateOutcome::Written);
            EXPECT_EQ(NamesIn(out, {"made.zqv", "other.zqv"}), std::set<std::string>{});
          });
      if (!unnamed) {
        EXPECT_GT(leftovers, 1) << "the hidden name was never left to clear";
      }
    }
  }
}

// What a create cut short left under a hidden name goes at the next create in its folder, for
// whatever patch; one that a running create holds locked stays, and so do names of other kinds.
TEST(CreatePatchTest, TheNextCreateInTheFolderClearsWhatOnesCutShortLeft) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const Bytes rom = PatternRom(0x400);
  const std::string original = dir.Write("a.bin", rom);
  const std::string modified = dir.Write("b.bin", Edit(rom, {{0x10, Changed(1)}}));
  for (const char* name : {".old.zqv.zqv-create", ".OLD.ZQV.zqv-create", ".busy.zqv.zqv-create",
                           ".zqv-create", "seen.zqv.zqv-create", ".old.bin.zqv-convert"}) {
    dir.Write(name, Hex("5A 51 56"));
  }
  fileio::File running = fileio::File::OpenForUpdate(dir.File(".busy.zqv.zqv-create"));
  ASSERT_EQ(running.TryLockExclusive(), fileio::LockResult::Locked);
  ScriptedPrompts prompts;
  ASSERT_EQ(app::CreatePatch(original, modified, dir.File("new.zqv"), {}, prompts).outcome,
            app::CreateOutcome::Written);
  EXPECT_EQ(NamesIn(dir.path().string(), {"state"}),
            (std::set<std::string>{"a.bin", "b.bin", "new.zqv", ".busy.zqv.zqv-create",
                                   ".zqv-create", "seen.zqv.zqv-create", ".old.bin.zqv-convert"}));
}

// The planner alone, fed in pieces of every size: the same blocks whatever the windows.
TEST(CreatePatchTest, ThePlanDoesNotDependOnHowTheImagesAreCut) {
  Bytes original = PatternRom(5000);
  Bytes modified = original;
  for (std::size_t i = 0; i < modified.size(); i += 1 + (i * 7919) % 13) modified[i] ^= 0x3C;
  auto plan = [&](std::size_t piece) {
    Bytes out;
    app::RecordPlanner planner(
        [&](const std::uint8_t* data, std::size_t n) { out.insert(out.end(), data, data + n); });
    for (std::size_t at = 0; at < original.size(); at += piece) {
      const std::size_t n = std::min(piece, original.size() - at);
      planner.Feed(at, original.data() + at, modified.data() + at, n);
    }
    planner.Finish();
    return out;
  };
  const Bytes whole = plan(original.size());
  for (std::size_t piece : {1u, 2u, 5u, 7u, 511u, 4096u}) {
    EXPECT_EQ(plan(piece), whole) << piece;
  }
}

}  // namespace
