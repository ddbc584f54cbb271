// SPDX-License-Identifier: GPL-3.0-or-later
// Files that change behind the window's back between choosing and Go, another run on the same
// ROM, and runs cut short earlier: what the user is told, and that nothing is written that the
// chosen patch did not ask for on the chosen ROM.
#include <filesystem>
#include <optional>

#include "WindowDriver.h"
#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/FaultSteps.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;
using Kind = ScriptedPrompts::Kind;

constexpr const char* kRestoredText =
    "The last patch run on game.bin was interrupted. The ROM has been restored to how it was "
    "before that run.";

// A ROM with a title, so the window shows which contents it read.
Bytes Rom(const char* title) {
  Bytes rom = PatternRom(0x400);
  std::fill_n(rom.begin() + 0x120, 48, ' ');
  std::copy_n(title, std::strlen(title), rom.begin() + 0x120);
  return rom;
}

class ChangedFilesTest : public WindowTest {
 protected:
  ChangedFilesTest() {
    patch = dir.Write("fix.zqv", Patch1(Hex("81 00 02 AA BB"), {"Fix", "1", "Me", "Short."}));
    rom = dir.Write("game.bin", original);
  }

  void ChooseBoth() {
    ChoosePatch(patch);
    ChooseRom(rom);
    TypeAddress("0x100");
    prompts.shown.clear();
  }

  // Go was refused with this warning: no run, no final message, the ROM as it was.
  void ExpectRefused(const std::string& text) {
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, Kind::Message);
    EXPECT_EQ(prompts.shown[0].title, "Error");
    EXPECT_EQ(prompts.shown[0].icon, engine::Icon::Warning);
    EXPECT_EQ(prompts.shown[0].text, text);
    EXPECT_EQ(ReadFile(rom), original);
    EXPECT_TRUE(Enabled("Go"));
  }

  // What the patch writes at 0x100 of `base`.
  static Bytes Patched(Bytes base) {
    base[0x100] = 0xAA;
    base[0x101] = 0xBB;
    return base;
  }

  // A run on the ROM that died in the middle of its write-back, leaving its journal: the first
  // death, step by step, that leaves the ROM half written.
  void LeaveACutShortRun(const std::string& path) {
    const Bytes junk(0x400, 0xEE);  // over the end, so the ROM grows
    std::optional<engine::RomImage> image;
    bool cutShort = false;
    ForEachFaultStep(
        {.mode = fileio::FaultPlan::Mode::Crash, .upTo = 39},
        [&] {
          image.emplace();
          ASSERT_TRUE(image->Open(path));
          ASSERT_TRUE(image->Seek(0x100));
          ASSERT_TRUE(image->Write(junk.data(), junk.size()));
        },
        [&] { return image->Commit(); },
        [&](FaultRun& run, bool committed) {
          EXPECT_FALSE(committed);
          cutShort = ReadFile(path) != original;
          if (cutShort) {
            run.Stop();
            return;
          }
          (void)journal::RecoverFile(
              path);  // died before the ROM was touched: clear up and die later
        });
    if (!cutShort && !HasFatalFailure()) FAIL() << "no step of the write-back changed the ROM";
  }

  ScopedStateFolder state{dir.File("state")};  // this test's alone, never the user's
  const Bytes original = Rom("GAME");
  std::string patch;
  std::string rom;
};

TEST_F(ChangedFilesTest, APatchRebuiltWithAnotherHeaderIsRefusedOneWithAnotherBodyRuns) {
  ChooseBoth();
  // Longer texts move the body: read from where it began before, it would be garbage.
  WriteFile(patch, Patch1(Hex("81 00 02 AA BB"), {"Fix", "1.1", "Me", "Longer comments."}));
  Click("Go");
  ExpectRefused("The patch has changed since it was chosen. Choose it again.");

  // Another version byte, with texts that keep the body where it was, is refused as well.
  WriteFile(patch, Join({Hex("5A 51 56 02"), Text("Fix"), Text("1"), Text("Me"), Text("Short."),
                         Hex("81 00 02 AA BB")}));
  prompts.shown.clear();
  Click("Go");
  ExpectRefused("The patch has changed since it was chosen. Choose it again.");

  // Same header, new body: patch authors rebuild and press Go again.
  WriteFile(patch, Patch1(Hex("81 00 02 AA BB 81 00 01 CC"), {"Fix", "1", "Me", "Short."}));
  prompts.shown.clear();
  Click("Go");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  Bytes expected = Patched(original);
  expected[0x102] = 0xCC;
  EXPECT_EQ(ReadFile(rom), expected);
}

TEST_F(ChangedFilesTest, AVersionZeroPatchWithOtherHeaderValuesIsRefused) {
  const Bytes body = Hex("00 00 10 01 00 11  22 33");
  patch = dir.Write("old.zqv", Patch0(20, 2, body));
  ChooseBoth();
  WriteFile(patch, Patch0(20, 1, body));
  Click("Go");
  ExpectRefused("The patch has changed since it was chosen. Choose it again.");
}

TEST_F(ChangedFilesTest, AnotherFileUnderTheRomsNameIsRefusedTheSameFileCopiedOverRuns) {
  ChooseBoth();
  // The name now leads somewhere else through a symbolic link: that file must stay as it is.
  const Bytes other = Rom("OTHER");
  const std::string elsewhere = dir.Write("elsewhere.bin", other);
  std::filesystem::rename(rom, dir.File("kept.bin"));
  std::filesystem::create_symlink(elsewhere, rom);
  Click("Go");
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, "Error");
  EXPECT_EQ(prompts.shown[0].text, "The ROM has changed since it was chosen. Choose it again.");
  EXPECT_EQ(ReadFile(elsewhere), other);

  // The ROM put back, then restored from a copy written over it: the same file, so Go runs.
  std::filesystem::remove(rom);
  std::filesystem::rename(dir.File("kept.bin"), rom);
  WriteFile(rom, original);
  prompts.shown.clear();
  Click("Go");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  EXPECT_EQ(ReadFile(rom), Patched(original));

  // Choosing the other file again makes it the ROM.
  ChooseRom(elsewhere);
  prompts.shown.clear();
  Click("Go");
  EXPECT_EQ(prompts.Messages().back().text, "Patching complete!");
  EXPECT_EQ(ReadFile(elsewhere), Patched(other));
}

TEST_F(ChangedFilesTest, ARomBeingPatchedByAnotherWindowIsRefused) {
  ChooseBoth();
  fileio::File otherWindow = fileio::File::OpenForUpdate(rom);
  ASSERT_EQ(otherWindow.TryLockExclusive(), fileio::LockResult::Locked);
  Click("Go");
  ExpectRefused("The ROM is being patched by another window or zqv-patch.");

  EXPECT_TRUE(otherWindow.Close());
  prompts.shown.clear();
  Click("Go");
  EXPECT_EQ(prompts.Messages().back().text, "Patching complete!");
  EXPECT_EQ(ReadFile(rom), Patched(original));
}

TEST_F(ChangedFilesTest, ARunCutShortIsUndoneWhenItsRomIsChosenAndTheUserToldOnce) {
  LeaveACutShortRun(rom);
  ChoosePatch(patch);
  ChooseRom(rom);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].title, "Information");
  EXPECT_EQ(prompts.Messages()[0].icon, engine::Icon::Information);
  EXPECT_EQ(prompts.Messages()[0].text, kRestoredText);
  EXPECT_EQ(ReadFile(rom), original);
  EXPECT_EQ(Shown("RNameT"), "GAME");  // read from the restored ROM

  ChooseRom(rom);
  EXPECT_EQ(prompts.Messages().size(), 1u);
}

TEST_F(ChangedFilesTest, ARunCutShortSinceTheRomWasChosenIsUndoneBeforeGoRuns) {
  ChooseBoth();
  LeaveACutShortRun(rom);  // another program of ours died on it meanwhile
  Click("Go");
  ASSERT_EQ(prompts.Messages().size(), 2u);
  EXPECT_EQ(prompts.Messages()[0].text, kRestoredText);
  EXPECT_EQ(prompts.Messages()[1].text, "Patching complete!");
  EXPECT_EQ(ReadFile(rom), Patched(original));
}

TEST_F(ChangedFilesTest, EofTakesTheLengthOfTheRomAsItWasBeforeARunCutShort) {
  ChooseBoth();
  LeaveACutShortRun(rom);  // that run had grown the ROM
  Click("Offset_EOF");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, kRestoredText);
  EXPECT_EQ(Shown("OffsetT"), "0x00000400");
}

TEST_F(ChangedFilesTest, RunsCutShortWithTheirJournalInTheStateFolderAreUndoneAtStart) {
  // The ROM's own folder took no journal, so it went to the state folder.
  std::filesystem::create_directory(journal::JournalBeside(rom));
  LeaveACutShortRun(rom);
  window.RecoverAtStart();
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].title, "Information");
  EXPECT_EQ(prompts.Messages()[0].text, kRestoredText);
  EXPECT_EQ(ReadFile(rom), original);

  window.RecoverAtStart();
  EXPECT_EQ(prompts.Messages().size(), 1u);
}

}  // namespace
