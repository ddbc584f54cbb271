// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps undo from losing the way back: a step is whole or absent whenever the process dies,
// a damaged or foreign newest step stops the undo instead of being passed over, a run that
// changed nothing keeps no step, an undo folder that will not let a step go is refused up front,
// and a file that took the place of another is never taken for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/Patcher.h"
#include "app/UndoSteps.h"
#include "base/Checksum.h"
#include "engine/RomImage.h"
#include "journal/Journal.h"
#include "journal/UndoStore.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr std::size_t kPage = engine::RomImage::kPageSize;
const Bytes kOld = PatternRom(3 * kPage + 100);

// A run that writes `value` over the same two spans each time: every run's journal is as long
// as every other's, and each changes what the one before it left.
journal::StepKept Apply(const std::string& rom, std::uint8_t value) {
  engine::RomImage image;
  EXPECT_TRUE(image.Open(rom));
  const Bytes a(3, value), b(300, value);
  EXPECT_TRUE(image.Seek(0x10));
  EXPECT_TRUE(image.Write(a.data(), a.size()));
  EXPECT_TRUE(image.Seek(kPage + 5));
  EXPECT_TRUE(image.Write(b.data(), b.size()));
  journal::StepRequest request;
  request.command = "apply";
  journal::StepKept kept;
  // Under a fault plan it may fail: the callers look at the ROM and its steps.
  (void)image.Commit(&request, &kept);
  return kept;
}

void Flip(const std::string& path, std::uint64_t at) {
  Bytes bytes = ReadFile(path);
  bytes[static_cast<std::size_t>(at)] ^= 0x01;
  WriteFile(path, bytes);
}

class UndoSafetyTest : public ::testing::Test {
 protected:
  UndoSafetyTest() { path = dir.Write("rom.bin", kOld); }

  std::vector<journal::StepRecord> Steps() {
    return journal::StepsOf(*fileio::IdentityByPath(path), true).steps;
  }

  // Two steps on the ROM, the newest last made; returns them newest first.
  std::vector<journal::StepRecord> TwoSteps() {
    fs::remove_all(journal::UndoFolder());
    WriteFile(path, kOld);
    EXPECT_TRUE(Apply(path, 0xA1).kept);
    EXPECT_TRUE(Apply(path, 0xB2).kept);
    auto steps = Steps();
    EXPECT_EQ(steps.size(), 2u);
    return steps;
  }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  std::string path;
  ScriptedPrompts prompts;
};

TEST_F(UndoSafetyTest, ADamagedOrForeignNewestStepIsRefusedNeverPassedOver) {
  struct Case {
    const char* name;
    std::function<void(const journal::StepRecord& newest, const journal::StepRecord& older)> damage;
  };
  const std::vector<Case> cases = {
    {"a bit flipped in the record",
     [](const journal::StepRecord& s, const journal::StepRecord&) { Flip(s.recordPath, 40); }},
    {"the record cut short",
     [](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::resize_file(s.recordPath, fs::file_size(s.recordPath) - 9);
     }},
    {"the record past any record's size",
     [](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::resize_file(s.recordPath, (std::uint64_t{1} << 30) + 1);
     }},
    {"the journal cut short",
     [](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::resize_file(s.journalPath, fs::file_size(s.journalPath) - 20);
     }},
    {"a bit flipped in the journal's old bytes",
     [](const journal::StepRecord& s, const journal::StepRecord&) { Flip(s.journalPath, 200); }},
    {"the journal gone",
     [](const journal::StepRecord& s, const journal::StepRecord&) { fs::remove(s.journalPath); }},
    {"the record gone",
     [](const journal::StepRecord& s, const journal::StepRecord&) { fs::remove(s.recordPath); }},
    {"the journals of two steps swapped",
     [](const journal::StepRecord& s, const journal::StepRecord& older) {
       fs::rename(s.journalPath, s.journalPath + ".x");
       fs::rename(older.journalPath, s.journalPath);
       fs::rename(s.journalPath + ".x", older.journalPath);
     }},
    {"the records of two steps swapped",
     [](const journal::StepRecord& s, const journal::StepRecord& older) {
       fs::rename(s.recordPath, s.recordPath + ".x");
       fs::rename(older.recordPath, s.recordPath);
       fs::rename(s.recordPath + ".x", older.recordPath);
     }},
#if !defined(_WIN32)
    {"a link to a sound copy in the record's place",
     [this](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::rename(s.recordPath, dir.File("copy.zqv-step"));
       fs::create_symlink(dir.File("copy.zqv-step"), s.recordPath);
     }},
    {"a link to a sound copy in the journal's place",
     [this](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::rename(s.journalPath, dir.File("copy.zqv-undo"));
       fs::create_symlink(dir.File("copy.zqv-undo"), s.journalPath);
     }},
    {"a FIFO in the record's place",
     [](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::remove(s.recordPath);
       ASSERT_EQ(::mkfifo(s.recordPath.c_str(), 0600), 0);
     }},
#endif
    {"a folder in the record's place",
     [](const journal::StepRecord& s, const journal::StepRecord&) {
       fs::remove(s.recordPath);
       fs::create_directory(s.recordPath);
     }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.File("copy.zqv-step"));
    fs::remove_all(dir.File("copy.zqv-undo"));
    const auto steps = TwoSteps();
    const Bytes afterBoth = ReadFile(path);
    c.damage(steps[0], steps[1]);

    const app::UndoResult dry = app::UndoSteps(path, 1, true, prompts);
    EXPECT_EQ(dry.outcome, app::UndoOutcome::Damaged) << dry.what;
    for (std::size_t asked : {1u, 2u}) {
      const app::UndoResult undo = app::UndoSteps(path, asked, false, prompts);
      EXPECT_EQ(undo.outcome, app::UndoOutcome::Damaged) << undo.what;
      EXPECT_TRUE(undo.undone.empty());
      EXPECT_FALSE(undo.what.empty());
      EXPECT_EQ(undo.stoppedAt.recordPath, steps[0].recordPath);
      EXPECT_EQ(ReadFile(path), afterBoth) << "nothing may be written";
    }
    const app::HistoryResult history = app::StepHistory(path);
    ASSERT_FALSE(history.steps.empty());
    EXPECT_EQ(history.steps[0].step.recordPath, steps[0].recordPath);
    // Damage a journal's content only shows once it is read whole, at undo.
    if (std::string(c.name) != "a bit flipped in the journal's old bytes") {
      EXPECT_FALSE(history.steps[0].step.damaged.empty());
    }

    // Removing the damaged step's files, as the user may, gives the older step back.
    fs::remove_all(steps[0].recordPath);
    fs::remove_all(steps[0].journalPath);
    if (std::string(c.name).find("swapped") != std::string::npos) continue;
    const app::UndoResult older = app::UndoSteps(path, 1, true, prompts);
    EXPECT_EQ(older.outcome, app::UndoOutcome::Refused)
        << "the ROM still holds the newest run's bytes, which the older step did not leave";
  }
}

TEST_F(UndoSafetyTest, ARunThatChangedNothingKeepsNoStepAndNeverCrowdsOutARealOne) {
  ASSERT_TRUE(Apply(path, 0xA1).kept);
  for (int i = 0; i < 20; ++i) {
    const journal::StepKept again = Apply(path, 0xA1);
    ASSERT_FALSE(again.kept);
    ASSERT_TRUE(again.nothingChanged);
    ASSERT_EQ(again.why, journal::kNothingChanged);
  }
  EXPECT_EQ(Steps().size(), 1u);
  EXPECT_EQ(app::UndoSteps(path, 1, false, prompts).outcome, app::UndoOutcome::Undone);
  EXPECT_EQ(ReadFile(path), kOld);
}

TEST_F(UndoSafetyTest, AFailureAnywhereInKeepingAStepLeavesItWholeOrNotKeptInHistory) {
  Bytes patched;
  ForEachFaultStep(
      {fileio::FaultPlan::Mode::Fail},
      [&] {
        fs::remove_all(journal::UndoFolder());
        WriteFile(path, kOld);
      },
      [&] { return Apply(path, 0xA1); },
      [&](const FaultRun& run, const journal::StepKept& kept) {
        if (run.Counting()) {
          ASSERT_TRUE(kept.kept);
          patched = ReadFile(path);
          return;
        }
        const Bytes now = ReadFile(path);
        ASSERT_TRUE(now == kOld || now == patched);
        const auto steps = Steps();
        // No record fits where the undo folder itself could not be made.
        if (now == kOld || !fs::exists(journal::UndoFolder())) return;
        ASSERT_EQ(steps.size(), 1u) << kept.why;
        EXPECT_TRUE(steps[0].damaged.empty()) << steps[0].damaged;
        if (kept.kept) {
          EXPECT_TRUE(steps[0].notKept.empty());
        } else {
          // Wherever a record fits, the history tells of the run and why it kept nothing.
          EXPECT_EQ(steps[0].notKept, kept.why);
        }
      });
}

#if !defined(_WIN32)
// Another file system for the state folder than the ROM's: the journal is then copied into the
// undo folder, not renamed.
std::string FolderOnAnotherFileSystem(const std::string& than) {
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &b) != 0 || ::stat(than.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    return {};
  }
  char name[] = "/dev/shm/zqv-test-XXXXXX";
  return ::mkdtemp(name) ? name : "";
}

// Killed at any call while it keeps its step, a run leaves a whole step or none, however the
// journal becomes the step: written in the state folder and renamed into the undo folder, or,
// with the state folder on another file system and the journal beside the ROM (as where the
// state folder cannot take it), copied there.
TEST_F(UndoSafetyTest, KilledAtAnyCallWhileKeepingItAStepIsWholeOrAbsent) {
  const std::string elsewhere = FolderOnAnotherFileSystem(dir.path().string());
  struct Remove {
    std::string folder;
    ~Remove() {
      if (!folder.empty()) fs::remove_all(folder);
    }
  } cleanUp{elsewhere};
  const struct Case {
    const char* what;
    std::string stateFolder;
    bool journalBeside;
  } cases[] = {
      {"renamed from the state folder", dir.File("state"), false},
      {"copied from another file system", elsewhere, true},
  };
  for (const Case& c : cases) {
    // Without a second file system here, the copy is not tried.
    if (c.stateFolder.empty()) continue;
    SCOPED_TRACE(c.what);
    ScopedStateFolder stateFolder(c.stateFolder);
    const std::string inStateFolder = journal::JournalInStateFolder(*fileio::IdentityByPath(path));
    if (c.journalBeside) fs::create_directories(inStateFolder);

    Bytes patched;
    std::set<std::string> outcomes;
    ForEachFaultStep(
        {fileio::FaultPlan::Mode::Crash},
        [&] {
          fs::remove_all(journal::UndoFolder());
          WriteFile(path, kOld);
        },
        [&] { return Apply(path, 0xA1); },
        [&](const FaultRun& run, const journal::StepKept& kept) {
          if (run.Counting()) {
            ASSERT_TRUE(kept.kept);
            patched = ReadFile(path);
            return;
          }
          // The next start: what the dead run left is rolled back or cleared.
          journal::RecoverStateFolder();
          (void)journal::RecoverFile(path);

          const Bytes now = ReadFile(path);
          ASSERT_TRUE(now == kOld || now == patched);
          EXPECT_FALSE(fileio::IsPlainFile(inStateFolder)) << "a journal left in the state folder";
          EXPECT_FALSE(fs::exists(journal::JournalBeside(path))) << "a journal left beside the ROM";
          fs::create_directories(journal::UndoFolder());
          for (const auto& entry : fs::directory_iterator(journal::UndoFolder())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.ends_with(".zqv-step") || name.ends_with(".zqv-undo")) << name;
          }
          const auto steps = Steps();
          if (now == kOld) {
            outcomes.insert("rolled back");
            EXPECT_TRUE(steps.empty()) << "a rolled-back run left a step";
            EXPECT_TRUE(app::StepHistory(path).steps.empty());
            return;
          }
          outcomes.insert("patched");
          ASSERT_EQ(steps.size(), 1u);
          ASSERT_TRUE(steps[0].damaged.empty()) << steps[0].damaged;
          EXPECT_EQ(app::UndoSteps(path, 1, false, prompts).outcome, app::UndoOutcome::Undone);
          EXPECT_EQ(ReadFile(path), kOld);
        });
    EXPECT_EQ(outcomes.size(), 2u);
  }
}

// Makes a folder refuse new and removed names for as long as it lives: immutable where the
// system lets us (as root), else without write permission.
class LockedFolder {
 public:
  explicit LockedFolder(std::string folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
      immutable_ = std::system(("chattr +i '" + folder_ + "' 2>/dev/null").c_str()) == 0;
    } else {
      ::chmod(folder_.c_str(), 0500);
    }
  }
  ~LockedFolder() {
    if (immutable_) std::system(("chattr -i '" + folder_ + "'").c_str());
    ::chmod(folder_.c_str(), 0700);
  }
  bool Locked() const { return !fileio::FolderTakesChanges(folder_); }

 private:
  std::string folder_;
  bool immutable_ = false;
};

TEST_F(UndoSafetyTest, AnUndoFolderThatWillNotLetAStepGoIsRefusedAndNothingLoops) {
  ASSERT_TRUE(Apply(path, 0xA1).kept);
  ASSERT_TRUE(Apply(path, 0xB2).kept);
  const Bytes afterBoth = ReadFile(path);
  {
    LockedFolder locked(journal::UndoFolder());
    if (!locked.Locked()) GTEST_SKIP() << "the undo folder cannot be locked here";
    for (std::size_t asked : {1u, 2u, 5u}) {
      const app::UndoResult undo = app::UndoSteps(path, asked, false, prompts);
      EXPECT_EQ(undo.outcome, app::UndoOutcome::FolderLocked);
      EXPECT_EQ(undo.folder, journal::UndoFolder());
      EXPECT_EQ(ReadFile(path), afterBoth);
    }
    EXPECT_EQ(app::UndoSteps(path, 1, true, prompts).outcome, app::UndoOutcome::FolderLocked);
  }
  // A spent step (its undo committed, its removal never happened) in a locked folder: refused
  // too, never tried again and again.
  const auto steps = Steps();
  {
    engine::RomImage image;
    ASSERT_TRUE(image.Open(path));
    const Bytes a(3, 0xA1), b(300, 0xA1);
    EXPECT_TRUE(image.Seek(0x10));
    EXPECT_TRUE(image.Write(a.data(), a.size()));
    EXPECT_TRUE(image.Seek(kPage + 5));
    EXPECT_TRUE(image.Write(b.data(), b.size()));
    ASSERT_TRUE(image.Commit());
  }
  LockedFolder locked(journal::UndoFolder());
  EXPECT_EQ(app::UndoSteps(path, 2, false, prompts).outcome, app::UndoOutcome::FolderLocked);
  EXPECT_EQ(Steps().size(), steps.size());
}
#endif

TEST_F(UndoSafetyTest, AForgedNoteNeverLeadsRecoveryToAnotherFile) {
  const Bytes victim = Hex("5A 51 56 55 4E 44 4F 32 00 01 02");  // "ZQVUNDO2", then junk
  const auto identity = fileio::IdentityByPath(path);
  ASSERT_TRUE(identity);
  const std::string note = journal::JournalNoteInStateFolder(*identity);
  fs::create_directories(fs::path(note).parent_path());
  for (const std::string& target :
       {dir.File("victim.txt"), dir.File(".victim.zqv-journal.txt"), dir.File("zqv-journal")}) {
    SCOPED_TRACE(target);
    WriteFile(target, victim);
    const std::string named = fileio::AbsolutePath(target);
    for (bool withChecksum : {true, false}) {
      Bytes bytes(withChecksum ? Bytes{'Z', 'Q', 'V', 'W', 'H', 'E', 'R', '2'}
                               : Bytes{'Z', 'Q', 'V', 'W', 'H', 'E', 'R', 'E'});
      for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(named.size() >> (8 * i)));
      bytes.insert(bytes.end(), named.begin(), named.end());
      if (withChecksum) {
        base::Checksum sum;
        sum.Add(bytes.data(), bytes.size());
        for (int i = 0; i < 8; ++i)
          bytes.push_back(static_cast<std::uint8_t>(sum.Value() >> (8 * i)));
      } else {
        for (char c : std::string("ZQVWEND1")) bytes.push_back(static_cast<std::uint8_t>(c));
      }
      WriteFile(note, bytes);
      (void)journal::RecoverFile(path);
      journal::RecoverStateFolder();
      EXPECT_EQ(ReadFile(target), victim) << "a file the note named was read as a journal";
      EXPECT_EQ(ReadFile(path), kOld);
    }
  }
}

TEST_F(UndoSafetyTest, AFileThatTookTheIdentityOfARemovedOneIsAnotherFile) {
  const auto first = fileio::IdentityByPath(path);
  ASSERT_TRUE(first);
  if (first->birth == 0) GTEST_SKIP() << "the file system gives no birth time";
  ASSERT_TRUE(Apply(path, 0xA1).kept);

  app::Patcher patcher(prompts);
  WriteFile(dir.File("p.zqv"), Patch1(Hex("00")));
  ASSERT_TRUE(patcher.ChoosePatch(dir.File("p.zqv")));
  ASSERT_TRUE(patcher.ChooseRom(path));
  // File systems hand a freed inode number out again at once; try until one does.
  bool reused = false;
  for (int i = 0; i < 50 && !reused; ++i) {
    fs::remove(path);
    WriteFile(path, kOld);
    const auto now = fileio::IdentityByPath(path);
    reused = now->device == first->device && now->inode == first->inode;
  }
  if (!reused) GTEST_SKIP() << "the file system gave the new file another inode";
  const auto second = fileio::IdentityByPath(path);
  EXPECT_FALSE(second->SameFile(*first));
  // The dead file's steps are not shown as this one's.
  EXPECT_TRUE(app::StepHistory(path).steps.empty());
  EXPECT_EQ(app::UndoSteps(path, 1, false, prompts).outcome, app::UndoOutcome::NothingToUndo);
  // And Go refuses a ROM replaced since it was chosen.
  patcher.Model().OffsetT = "0x00000000";
  EXPECT_EQ(patcher.Go(), app::GoOutcome::Refused);
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, "The ROM has changed since it was chosen. Choose it again.");
  EXPECT_EQ(ReadFile(path), kOld);
}

}  // namespace
