// SPDX-License-Identifier: GPL-3.0-or-later
// The write-back is all or nothing: whatever step of it fails, or wherever the process dies, the
// ROM ends up as it was or as the run made it, never a mix; what a dead process leaves is rolled
// back before the ROM is next used.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>

#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

constexpr std::size_t kPage = engine::RomImage::kPageSize;

struct Write {
  std::uint64_t offset;
  Bytes bytes;
};

// The file as a plain byte vector after the writes.
Bytes Apply(Bytes file, const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    if (file.size() < w.offset + w.bytes.size()) file.resize(w.offset + w.bytes.size(), 0);
    std::copy(w.bytes.begin(), w.bytes.end(), file.begin() + static_cast<long>(w.offset));
  }
  return file;
}

// Every shape the write-back has: pages whose old bytes were read (two separate spans), a page
// written in one span and never read, writes across a page border, and growth of the file both
// right behind its end and behind a gap.
const Bytes kOld = PatternRom(3 * kPage + 100);
const std::vector<Write> kWrites = {
    {0x10, Hex("A1 A2 A3")},
    {0x800, Hex("B1 B2")},
    {kPage + 5, Bytes(300, 0xC4)},
    {kPage + 9000, Bytes(17, 0xC5)},
    {2 * kPage - 3, Hex("D1 D2 D3 D4 D5 D6")},
    {3 * kPage + 90, Bytes(2 * kPage, 0xE7)},
    {7 * kPage + 1, Hex("F1 F2")},
};
const Bytes kNew = Apply(kOld, kWrites);

class CommitTest : public ::testing::Test {
 protected:
  CommitTest() { path = dir.Write("rom.bin", kOld); }

  bool Commit(const std::vector<Write>& writes = kWrites) {
    engine::RomImage rom;
    if (!rom.Open(path)) return false;
    for (const Write& w : writes) {
      if (!rom.Seek(w.offset) || !rom.Write(w.bytes.data(), w.bytes.size())) return false;
    }
    if (summariseFirst) {
      // The commit then journals the changes that the summary's comparison found.
      engine::RomImage::Changes changes;
      std::uint64_t oldLength = 0;
      std::uint64_t newLength = 0;
      if (!rom.Summarise(changes, 0, oldLength, newLength)) return false;
    }
    return rom.Commit();
  }

  // A commit of kWrites over the old ROM with each of its steps failing in `mode`, once the state
  // folder exists (the first commit makes it); check(run, committed) after each, and after the
  // run that counts the steps, which must give the new ROM.
  template <typename Check>
  void EachStepOfACommit(fileio::FaultPlan::Mode mode, Check&& check) {
    WriteFile(path, kOld);
    EXPECT_TRUE(Commit());
    ForEachFaultStep(
        {mode}, [&] { WriteFile(path, kOld); }, [&] { return Commit(); },
        [&](const FaultRun& run, bool committed) {
          if (run.Counting()) {
            EXPECT_TRUE(committed);
            EXPECT_EQ(ReadFile(path), kNew);
          }
          check(run, committed);
        });
  }

  // Journals anywhere we might have put one, and with notes, the notes that say where they are.
  std::vector<std::string> Journals(bool notes = false) {
    std::vector<std::string> found;
    for (const auto& folder : {dir.path(), dir.path() / "state" / "zqv-patcher"}) {
      if (!std::filesystem::exists(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().string();
        if (name.ends_with(".zqv-journal") || (notes && name.ends_with(".zqv-where"))) {
          found.push_back(name);
        }
      }
    }
    return found;
  }

  std::uint64_t Inode() { return fileio::IdentityByPath(path)->inode; }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};  // this test's alone, never the user's
  std::string path;
  bool summariseFirst = false;  // as zqv-patch does, to tell what the run changes
};

TEST_F(CommitTest, ADeathAtAnyStepLeavesTheOldOrTheNewRomOnceRecoveredThroughAnyOfItsNames) {
  const std::string link = dir.File("link.bin");
  const std::string renamed = dir.File("renamed.bin");
  std::filesystem::create_hard_link(path, link);
  std::uint64_t inode = 0;

  // The ROM is used again by the name the commit had, through a hard link to it, or after it
  // was renamed: the journal is found by the file, not by the name.
  for (const char* how : {"same name", "hard link", "renamed"}) {
    SCOPED_TRACE(how);
    std::set<std::string> outcomes;
    EachStepOfACommit(fileio::FaultPlan::Mode::Crash, [&](const FaultRun& run, bool committed) {
      if (run.Counting()) {
        // The journal's four (create, write, flush, folder) and its note's four, the ROM's three
        // (grow, write, flush), then the removals.
        ASSERT_GE(run.steps, 12u);
        inode = Inode();
        return;
      }
      // Once the journal is removed, the two steps after it (flushing its folder, removing its
      // note) cannot harm: the commit has done its work.
      EXPECT_FALSE(committed && run.at + 2 <= run.steps) << "a commit cut short said it succeeded";

      std::string reached = path;
      if (std::string(how) == "hard link") reached = link;
      if (std::string(how) == "renamed") {
        std::filesystem::rename(path, renamed);
        reached = renamed;
      }
      const journal::Recovery recovery = journal::RecoverFile(reached).outcome;
      EXPECT_NE(recovery, journal::Recovery::Failed);
      const Bytes now = ReadFile(reached);
      if (reached == renamed) std::filesystem::rename(renamed, path);
      ASSERT_TRUE(now == kOld || now == kNew) << "a mix of old and new";
      if (recovery == journal::Recovery::Restored) {
        EXPECT_EQ(now, kOld);
      }
      outcomes.insert(now == kOld ? "old" : "new");
      EXPECT_EQ(Journals(true), std::vector<std::string>{}) << "an orphan journal or note";
      EXPECT_EQ(Inode(), inode);
    });
    // Early deaths give the old ROM, a death after the ROM was flushed the new one.
    EXPECT_EQ(outcomes.size(), 2u);
  }
}

TEST_F(CommitTest, AFailedStepPutsTheOldRomBack) {
  for (const bool summarise : {false, true}) {
    SCOPED_TRACE(summarise ? "summarised" : "not summarised");
    summariseFirst = summarise;
    std::uint64_t steps = 0;
    std::uint64_t failures = 0;
    EachStepOfACommit(fileio::FaultPlan::Mode::Fail, [&](const FaultRun& run, bool committed) {
      if (run.Counting()) {
        steps = run.steps;
        return;
      }
      // Some steps have a way around them (the journal goes to the state folder when it cannot
      // be made beside the ROM) or cannot harm (flushing the folder once the journal is gone,
      // removing its note), so the commit may still succeed; what it says must be what the file
      // holds.
      EXPECT_EQ(ReadFile(path), committed ? kNew : kOld) << (committed ? "committed" : "failed");
      failures += committed ? 0 : 1;
      EXPECT_TRUE(Journals().empty());
    });
    EXPECT_GE(failures, steps - 3);
  }
}

// Lets a commit die as soon as its journal is complete on disk and returns the journal's bytes.
Bytes JournalOfACommit(CommitTest& test, const std::function<bool()>& commit,
                       const std::string& journalPath) {
  // The note, then the journal, each created, written, flushed and its folder flushed: by step
  // 9 the journal is complete on disk. The state folder is there before, as after a first run.
  EXPECT_TRUE(fileio::MakeFolders(fileio::StateFolder()));
  {
    ScopedFaultPlan dies({9, fileio::FaultPlan::Mode::Crash});
    EXPECT_FALSE(commit());
  }
  (void)test;
  return ReadFile(journalPath);
}

TEST_F(CommitTest, AJournalCutShortOrDamagedIsRemovedAndTheRomLeftAlone) {
  // A small commit keeps the journal short enough to cut at every length.
  const std::vector<Write> writes = {{0x10, Hex("A1 A2 A3")}, {kPage + 1, Hex("B1")}};
  const std::string journalPath = journal::JournalBeside(path);
  const Bytes journal = JournalOfACommit(
      *this, [&] { return Commit(writes); }, journalPath);
  ASSERT_GT(journal.size(), 60u);

  // Whatever the ROM holds when a broken journal is found, it stays so.
  const Bytes patched = Apply(kOld, writes);
  auto expectIgnored = [&](const Bytes& broken) {
    WriteFile(path, patched);
    WriteFile(journalPath, broken);
    EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Nothing);
    EXPECT_EQ(ReadFile(path), patched);
    EXPECT_FALSE(std::filesystem::exists(journalPath));
  };
  for (std::size_t length = 0; length < journal.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    expectIgnored(Bytes(journal.begin(), journal.begin() + static_cast<long>(length)));
  }
  for (std::size_t at = 0; at < journal.size(); ++at) {
    SCOPED_TRACE("damaged at byte " + std::to_string(at));
    Bytes damaged = journal;
    damaged[at] ^= 0x20;
    expectIgnored(damaged);
  }
  Bytes longer = journal;
  longer.push_back(0);
  expectIgnored(longer);

  // The whole journal puts the old ROM back.
  WriteFile(path, patched);
  WriteFile(journalPath, journal);
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_FALSE(std::filesystem::exists(journalPath));
}

TEST_F(CommitTest, AJournalIsNeverAppliedToAnotherFileUnderTheRomsName) {
  const std::string journalPath = journal::JournalBeside(path);
  JournalOfACommit(
      *this, [&] { return Commit(); }, journalPath);
  ASSERT_TRUE(std::filesystem::exists(journalPath));

  // The user moved the ROM away and put another file in its place.
  std::filesystem::rename(path, dir.File("moved.bin"));
  WriteFile(path, kNew);
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Nothing);
  EXPECT_EQ(ReadFile(path), kNew);
  EXPECT_TRUE(std::filesystem::exists(journalPath));  // still the way back for the moved ROM

  // Which is found again under the ROM's new name, and leaves nothing behind.
  EXPECT_EQ(journal::RecoverFile(dir.File("moved.bin")).outcome, journal::Recovery::Restored);
  EXPECT_EQ(ReadFile(dir.File("moved.bin")), kOld);
  EXPECT_EQ(Journals(true), std::vector<std::string>{});
}

TEST_F(CommitTest, WhereTheJournalCannotGoBesideTheRomItGoesToTheStateFolder) {
  // The name beside the ROM is taken, as when its folder is not writable.
  std::filesystem::create_directory(journal::JournalBeside(path));
  const std::string inState = journal::JournalInStateFolder(*fileio::IdentityByPath(path));
  ASSERT_FALSE(inState.empty());

  ASSERT_TRUE(Commit());
  EXPECT_EQ(ReadFile(path), kNew);
  EXPECT_FALSE(std::filesystem::exists(inState));

  // A death in the middle, the first that leaves the ROM changed: the journal in the state
  // folder is rolled back at the next start.
  WriteFile(path, kOld);
  ForEachFaultStep(
      {.mode = fileio::FaultPlan::Mode::Crash, .upTo = 39},
      [&] { (void)journal::RecoverFile(path); }, [&] { return Commit(); },
      [&](FaultRun& run, bool committed) {
        EXPECT_FALSE(committed);
        if (ReadFile(path) != kOld) run.Stop();
      });
  ASSERT_NE(ReadFile(path), kOld) << "no death left the ROM changed";
  ASSERT_TRUE(std::filesystem::exists(inState));
  EXPECT_EQ(journal::RecoverStateFolder(), std::vector<std::string>{path});
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_FALSE(std::filesystem::exists(inState));

  // A journal there cut short is removed at start without a word.
  WriteFile(inState, Hex("5A 51 56 55"));
  EXPECT_TRUE(journal::RecoverStateFolder().empty());
  EXPECT_FALSE(std::filesystem::exists(inState));
}

TEST_F(CommitTest, AJournalOfAFileInUseIsLeftToItsOwner) {
  const std::string journalPath = journal::JournalBeside(path);
  JournalOfACommit(
      *this, [&] { return Commit(); }, journalPath);
  {
    // Another run holds the ROM: its journal may be the live one of that run.
    fileio::File other = fileio::File::OpenForUpdate(path);
    ASSERT_EQ(other.TryLockExclusive(), fileio::LockResult::Locked);
    EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Busy);
    EXPECT_TRUE(std::filesystem::exists(journalPath));
  }
  // Its journal locked by a commit under way: the same, even for the state folder's scan.
  fileio::File live = fileio::File::OpenForReading(journalPath);
  ASSERT_EQ(live.TryLockExclusive(), fileio::LockResult::Locked);
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Busy);
  EXPECT_TRUE(std::filesystem::exists(journalPath));
  EXPECT_TRUE(live.Close());
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
}

// A close that fails once the write-back went through (a network file system telling of a late
// error) fails no commit: the ROM keeps the run's writes, step and all, and the image says what
// failed after them. The next commit starts with nothing to say.
TEST_F(CommitTest, AFailedCloseAfterTheCommitPointIsNoFailedCommit) {
  for (const bool keepStep : {false, true}) {
    SCOPED_TRACE(keepStep ? "keeping a step" : "without a step");
    WriteFile(path, kOld);
    engine::RomImage rom;
    ASSERT_TRUE(rom.Open(path));
    for (const Write& w : kWrites) {
      ASSERT_TRUE(rom.Seek(w.offset) && rom.Write(w.bytes.data(), w.bytes.size()));
    }
    journal::StepRequest request;
    journal::StepKept kept;
    {
      ScopedFaultPlan closesFail{ScopedFaultPlan::FailingCloses{}};
      EXPECT_TRUE(rom.Commit(keepStep ? &request : nullptr, &kept));
    }
    EXPECT_EQ(rom.AfterCommit().what, "the ROM could not be closed");
    EXPECT_FALSE(rom.AfterCommit().system.empty());
    EXPECT_EQ(kept.kept, keepStep) << kept.why;
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Nothing);
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(Journals(true), std::vector<std::string>{});

    ASSERT_TRUE(rom.Open(path));
    EXPECT_TRUE(rom.Commit());
    EXPECT_TRUE(rom.AfterCommit().what.empty());
  }
}

// A commit whose every byte the file holds already writes nothing, with or without the summary's
// comparison before it: no journal and no note (whose folder is never made), and the file keeps
// its times. One byte that differs, in a page whose old bytes were read or in one written in a
// single span, is written back.
TEST_F(CommitTest, ACommitThatChangesNothingWritesNothing) {
  // kWrites within the file's old length, each rewriting the bytes that are there.
  std::vector<Write> same;
  for (const Write& w : kWrites) {
    if (w.offset + w.bytes.size() > kOld.size()) continue;
    const auto from = kOld.begin() + static_cast<long>(w.offset);
    same.push_back({w.offset, Bytes(from, from + static_cast<long>(w.bytes.size()))});
  }
  ASSERT_GE(same.size(), 2u);
  const auto past = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const struct Case {
    const char* what;
    std::size_t differs;  // the write whose last byte differs, or none
  } cases[] = {
      {"the same bytes", SIZE_MAX},
      {"the first write differs (a page read whole)", 0},
      {"the last write differs (a page written in one span)", same.size() - 1},
  };
  for (const bool summarise : {false, true}) {
    summariseFirst = summarise;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (summarise ? ", summarised" : ""));
      WriteFile(path, kOld);
      std::filesystem::remove_all(dir.path() / "state");
      std::filesystem::last_write_time(path, past);
      std::vector<Write> writes = same;
      if (c.differs != SIZE_MAX) writes[c.differs].bytes.back() ^= 0xFF;
      ASSERT_TRUE(Commit(writes));
      EXPECT_EQ(ReadFile(path), Apply(kOld, writes));
      const bool written = c.differs != SIZE_MAX;
      EXPECT_EQ(std::filesystem::last_write_time(path) != past, written);
      EXPECT_EQ(std::filesystem::exists(dir.path() / "state"), written);
    }
  }
}

TEST_F(CommitTest, AJournalHoldsWhatChangedNotWholePages) {
  // Bytes far apart in one page (whose old bytes are then read, and the page written back
  // whole), two bytes in another page, and growth, which needs no old bytes at all.
  const std::vector<Write> writes = {
      {0x10, Hex("A1 A2 A3")}, {0x8000, Hex("A4")},           {0xF000, Hex("A5 A6")},
      {0x10, Hex("A7")},       {2 * kPage + 5, Hex("B1 B2")}, {kOld.size(), Bytes(5000, 0xC3)}};
  const std::string journalPath = journal::JournalBeside(path);
  const Bytes journal = JournalOfACommit(
      *this, [&] { return Commit(writes); }, journalPath);
  // The changed bytes with at most the rest of their 64-byte chunks, not the 61 KB from the
  // first to the last write in page 0; besides them only headers, the path and the checksum.
  EXPECT_GE(journal.size(), 8u);
  EXPECT_LT(journal.size(), 3 * 64 + 2 + 300 + path.size());

  // And it is enough to put the old ROM back.
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
  EXPECT_EQ(ReadFile(path), kOld);
}

}  // namespace

namespace {

// A ROM named in Japanese and with accents (UTF-8 in the program, UTF-16 to Windows): it opens,
// its write-back is journaled beside it under a name of the same script, and a death in the
// middle is undone, with the message naming it as the user does.
TEST(CommitNames, ARomNamedInAnyScriptIsPatchedAndRecovered) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const std::string name =
      "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xC3\x89t\xC3\xA9.bin";  // ゲーム Été
  const std::string path = dir.path().string() + "/" + name;
  const Bytes old = PatternRom(0x20000);
  {
    fileio::File file = fileio::File::CreateNew(path);
    ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
    ASSERT_TRUE(file.WriteAt(0, old.data(), old.size()));
  }
  EXPECT_EQ(fileio::NameOf(path), name);
  EXPECT_TRUE(fileio::IdentityByPath(path).has_value());
  EXPECT_EQ(fileio::FileLengthByPath(path), old.size());

  auto commit = [&] {
    engine::RomImage rom;
    if (!rom.Open(path)) return false;
    const Bytes data(300, 0x5A);
    for (std::uint64_t at : {std::uint64_t{0x10}, std::uint64_t{0x9000}, std::uint64_t{0x18000}}) {
      if (!rom.Seek(at) || !rom.Write(data.data(), data.size())) return false;
    }
    return rom.Commit();
  };
  ASSERT_TRUE(LeaveACutShortCommit(path, 0x10, Bytes(300, 0x5A)));
  EXPECT_TRUE(fileio::FileExists(journal::JournalBeside(path)));
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Restored);
  EXPECT_FALSE(fileio::FileExists(journal::JournalBeside(path)));

  // Where its folder takes no journal, the one in the state folder stores the name, and the
  // restart finds the ROM by it.
  const std::string beside = journal::JournalBeside(path);
  ASSERT_TRUE(std::filesystem::create_directory(
      std::filesystem::path(std::u8string(beside.begin(), beside.end()))));
  ASSERT_TRUE(LeaveACutShortCommit(path, 0x9000, Bytes(300, 0x5A)));
  const auto restored = journal::RecoverStateFolder();
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(fileio::NameOf(restored[0]), name);
  EXPECT_TRUE(fileio::IdentityByPath(restored[0])->SameFile(*fileio::IdentityByPath(path)));
  EXPECT_EQ(journal::RecoverFile(path).outcome, journal::Recovery::Nothing);

  ASSERT_TRUE(commit());
  fileio::File file = fileio::File::OpenForReading(path);
  Bytes now(old.size());
  ASSERT_TRUE(file.ReadExact(now.data(), now.size()));
  EXPECT_EQ(now[0x10], 0x5A);
  EXPECT_EQ(now[0x18000 + 299], 0x5A);
  EXPECT_EQ(now[0x18000 + 300], old[0x18000 + 300]);
}

}  // namespace
