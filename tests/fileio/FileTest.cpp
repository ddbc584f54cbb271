// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "fileio/File.h"
#include "fileio/ReadStream.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

TEST(File, OpeningNeverCreatesAFileAndRefusesFoldersAndEmptyNames) {
  TempDir dir;
  EXPECT_FALSE(fileio::File::OpenForReading(dir.File("missing.bin")).IsOpen());
  EXPECT_FALSE(fileio::File::OpenForUpdate(dir.File("missing.bin")).IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.bin")));
  EXPECT_FALSE(fileio::File::OpenForReading(dir.path().string()).IsOpen());
  EXPECT_FALSE(fileio::File::OpenForUpdate(dir.path().string()).IsOpen());
  EXPECT_FALSE(fileio::File::OpenForReading("").IsOpen());
  EXPECT_FALSE(fileio::FileLengthByPath(dir.path().string()));
  EXPECT_FALSE(fileio::FileLengthByPath(dir.File("missing.bin")));
}

TEST(File, ReadExactFailsWhenFewerBytesRemainAndKeepsTheOffset) {
  TempDir dir;
  auto path = dir.Write("f.bin", Hex("01 02 03 04 05"));
  auto file = fileio::File::OpenForReading(path);
  std::array<std::uint8_t, 4> buf{};
  ASSERT_TRUE(file.Seek(2));
  EXPECT_FALSE(file.ReadExact(buf.data(), 4));
  EXPECT_TRUE(file.HasError());
  EXPECT_EQ(file.Tell(), 2u);
  EXPECT_TRUE(file.ReadExact(buf.data(), 3));
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[2], 5);
  EXPECT_EQ(file.Tell(), 5u);
  // Seeking past the end is allowed; reading there is not.
  EXPECT_TRUE(file.Seek(100));
  EXPECT_FALSE(file.ReadExact(buf.data(), 1));
}

TEST(File, UpdateWritesInPlaceGrowsWithZerosAndNeverTruncates) {
  TempDir dir;
  auto path = dir.Write("rom.bin", Hex("AA BB CC DD"));
  {
    auto file = fileio::File::OpenForUpdate(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Length(), 4u);
    ASSERT_TRUE(file.Seek(1));
    ASSERT_TRUE(file.Write(Hex("11").data(), 1));
    EXPECT_EQ(file.Tell(), 2u);
    ASSERT_TRUE(file.Seek(6));
    ASSERT_TRUE(file.Write(Hex("22 33").data(), 2));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadFile(path), Hex("AA 11 CC DD 00 00 22 33"));
  EXPECT_EQ(fileio::FileLengthByPath(path), 8u);
}

TEST(File, GatheredWriteLaysPiecesBackToBack) {
  TempDir dir;
  auto path = dir.Write("rom.bin", Hex("00 00 00 00 00 00"));
  auto file = fileio::File::OpenForUpdate(path);
  auto a = Hex("01 02");
  auto b = Hex("03");
  auto c = Hex("04 05 06");
  fileio::File::Piece pieces[] = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
  ASSERT_TRUE(file.WriteGatherAt(1, pieces, 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(path), Hex("00 01 02 03 04 05 06"));
}

TEST(File, MovedFromFileIsClosedAndTheNewOwnerWorks) {
  TempDir dir;
  auto path = dir.Write("f.bin", Hex("01"));
  auto first = fileio::File::OpenForReading(path);
  fileio::File second = std::move(first);
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): checking the moved-from state
  std::uint8_t b = 0;
  EXPECT_TRUE(second.ReadExact(&b, 1));
  EXPECT_EQ(b, 1);
}

TEST(ReadStream, AFailedReadConsumesTheRestOfTheFile) {
  TempDir dir;
  auto path = dir.Write("p.zqv", Hex("01 02 03"));
  fileio::ReadStream in(path);
  ASSERT_TRUE(in.IsOpen());
  EXPECT_EQ(in.Length(), 3u);
  EXPECT_EQ(in.ReadByte(), 1);
  std::array<std::uint8_t, 3> buf{};
  EXPECT_FALSE(in.ReadExact(buf.data(), 3));
  EXPECT_EQ(in.Offset(), 3u);
  EXPECT_FALSE(in.ReadByte());
  EXPECT_EQ(in.Offset(), 3u);
}

TEST(ReadStream, ReadsAcrossBufferBordersAndLargeBlocks) {
  TempDir dir;
  Bytes data = PatternRom(200000);
  auto path = dir.Write("p.zqv", data);
  fileio::ReadStream in(path);
  ASSERT_TRUE(in.Seek(65535));
  EXPECT_EQ(in.ReadByte(), data[65535]);
  Bytes block(100000);
  ASSERT_TRUE(in.ReadExact(block.data(), block.size()));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + 65536));
  EXPECT_EQ(in.ReadByte(), data[165536]);
  EXPECT_EQ(in.Offset(), 165537u);
}

TEST(ReadStream, AStreamThatCouldNotOpenFailsEveryRead) {
  fileio::ReadStream in("/nonexistent/patch.zqv");
  EXPECT_FALSE(in.IsOpen());
  EXPECT_FALSE(in.Seek(3));
  EXPECT_FALSE(in.ReadByte());
  EXPECT_EQ(in.Length(), 0u);
}

}  // namespace

namespace {

// A folder made new is flushed into its parent, each one of a chain: otherwise a power loss can
// take the folder, and what was flushed into it, away again.
TEST(File, EveryNewFolderIsFlushedIntoItsParent) {
  TempDir dir;
  const std::string a = dir.File("a");
  const std::string b = a + "/b";
  const std::string c = b + "/c";
  const std::vector<std::string> synced = [&] {
    ScopedFaultPlan counting;
    EXPECT_TRUE(fileio::MakeFolders(c));
    return fileio::FoldersSynced();
  }();
  EXPECT_TRUE(std::filesystem::is_directory(c));
  EXPECT_EQ(synced, (std::vector<std::string>{dir.path().string(), a, b}));

  // Folders already there are left alone.
  ScopedFaultPlan counting;
  EXPECT_TRUE(fileio::MakeFolders(c));
  EXPECT_TRUE(fileio::FoldersSynced().empty());
}

}  // namespace

#if defined(__linux__)
namespace {

// A folder flag (chattr +a, +i) set for as long as the object lives, and cleared again so that
// the folder can be removed. Setting one takes root and a file system that keeps such flags.
class FolderFlag {
 public:
  FolderFlag(std::string folder, char flag) : folder_(std::move(folder)), flag_(flag) {
    set_ = std::system(Command('+').c_str()) == 0;
  }
  ~FolderFlag() {
    if (set_) std::system(Command('-').c_str());
  }
  bool Set() const { return set_; }

 private:
  std::string Command(char sign) const {
    return std::string("chattr ") + sign + flag_ + " '" + folder_ + "' 2>/dev/null";
  }
  std::string folder_;
  char flag_;
  bool set_ = false;
};

// An append-only folder grants the rights to write and enter it and still refuses every removal:
// a step written there could never be removed, so the folder must not count as one that takes
// changes. An immutable one refuses both.
TEST(File, AFolderWhoseNamesCannotBeRemovedTakesNoChanges) {
  TempDir dir;
  EXPECT_TRUE(fileio::FolderTakesChanges(dir.path().string()));
  for (const char flag : {'a', 'i'}) {
    SCOPED_TRACE(std::string("chattr +") + flag);
    const std::string folder = dir.File(std::string("flagged-") + flag);
    std::filesystem::create_directory(folder);
    const std::string inside = dir.Write(std::string("flagged-") + flag + "/f.bin", Hex("01"));
    FolderFlag flagged(folder, flag);
    if (!flagged.Set()) {
      GTEST_SKIP() << "chattr +" << flag << " was refused: it takes root and a file system that "
                   << "keeps the flag (ext4, XFS, Btrfs), and " << folder << " has not both";
    }
    EXPECT_FALSE(fileio::RemoveFile(inside)) << "the flag does not keep names here";
    EXPECT_FALSE(fileio::FolderTakesChanges(folder));
  }
}

}  // namespace
#endif
