// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>

#include "core/File.h"
#include "core/ReadStream.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

// Opening never creates a file: neither OpenForUpdate nor OpenForReading may leave one behind. A
// folder path and an empty name both fail to open. FileLengthByPath tests false for a folder and
// for a missing path.
TEST(File, OpeningNeverCreatesAFileAndRefusesFoldersAndEmptyNames) {
  TempDir dir;
  EXPECT_FALSE(core::File::OpenForReading(dir.File("missing.bin")).IsOpen());
  EXPECT_FALSE(core::File::OpenForUpdate(dir.File("missing.bin")).IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.bin")));
  EXPECT_FALSE(core::File::OpenForReading(dir.path().string()).IsOpen());
  EXPECT_FALSE(core::File::OpenForUpdate(dir.path().string()).IsOpen());
  EXPECT_FALSE(core::File::OpenForReading("").IsOpen());
  EXPECT_FALSE(core::FileLengthByPath(dir.path().string()));
  EXPECT_FALSE(core::FileLengthByPath(dir.File("missing.bin")));
}

TEST(File, ReadExactFailsWhenFewerBytesRemainAndKeepsTheOffset) {
  TempDir dir;
  auto path = dir.Write("f.bin", Hex("01 02 03 04 05"));
  auto file = core::File::OpenForReading(path);
  std::array<std::uint8_t, 4> buf{};
  ASSERT_TRUE(file.Seek(2));
  EXPECT_FALSE(file.ReadExact(buf.data(), 4));
  // A short read is reported through HasError. The offset stays at 2, so the next read of the
  // three bytes left (03 04 05) still succeeds.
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
    auto file = core::File::OpenForUpdate(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Length(), 4u);
    ASSERT_TRUE(file.Seek(1));
    ASSERT_TRUE(file.Write(Hex("11").data(), 1));
    EXPECT_EQ(file.Tell(), 2u);
    // Seeking to 6 in a 4-byte file and writing two bytes fills offsets 4 and 5 with zeros. The
    // file grows to 8 bytes, and nothing past the written bytes is cut.
    ASSERT_TRUE(file.Seek(6));
    ASSERT_TRUE(file.Write(Hex("22 33").data(), 2));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadFile(path), Hex("AA 11 CC DD 00 00 22 33"));
  EXPECT_EQ(core::FileLengthByPath(path), 8u);
}

TEST(File, GatheredWriteLaysPiecesBackToBack) {
  TempDir dir;
  auto path = dir.Write("rom.bin", Hex("00 00 00 00 00 00"));
  auto file = core::File::OpenForUpdate(path);
  auto a = Hex("01 02");
  auto b = Hex("03");
  auto c = Hex("04 05 06");
  core::File::Piece pieces[] = {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}};
  // The pieces are 2, 1 and 3 bytes long, written one after another from offset 1. That covers
  // offsets 1 to 6, so the 6-byte file grows to 7.
  ASSERT_TRUE(file.WriteGatherAt(1, pieces, 3));
  file.Close();
  EXPECT_EQ(ReadFile(path), Hex("00 01 02 03 04 05 06"));
}

TEST(File, MovedFromFileIsClosedAndTheNewOwnerWorks) {
  TempDir dir;
  auto path = dir.Write("f.bin", Hex("01"));
  auto first = core::File::OpenForReading(path);
  core::File second = std::move(first);
  // After the move, the source reports closed while the new owner still reads the byte.
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): checking the moved-from state
  std::uint8_t b = 0;
  EXPECT_TRUE(second.ReadExact(&b, 1));
  EXPECT_EQ(b, 1);
}

TEST(ReadStream, AFailedReadConsumesTheRestOfTheFile) {
  TempDir dir;
  auto path = dir.Write("p.zqv", Hex("01 02 03"));
  core::ReadStream in(path);
  ASSERT_TRUE(in.IsOpen());
  EXPECT_EQ(in.Length(), 3u);
  EXPECT_EQ(in.ReadByte(), 1);
  std::array<std::uint8_t, 3> buf{};
  // After one ReadByte, only two bytes remain, so a 3-byte ReadExact fails. Unlike File, the
  // stream's offset then sits at the end, 3, and stays there.
  EXPECT_FALSE(in.ReadExact(buf.data(), 3));
  EXPECT_EQ(in.Offset(), 3u);
  EXPECT_FALSE(in.ReadByte());
  EXPECT_EQ(in.Offset(), 3u);
}

TEST(ReadStream, ReadsAcrossBufferBordersAndLargeBlocks) {
  TempDir dir;
  Bytes data = PatternRom(200000);
  auto path = dir.Write("p.zqv", data);
  core::ReadStream in(path);
  // The byte at 65535 is followed by a 100000-byte block covering 65536 to 165535. The next
  // ReadByte returns byte 165536 and leaves the offset at 165537.
  ASSERT_TRUE(in.Seek(65535));
  EXPECT_EQ(in.ReadByte(), data[65535]);
  Bytes block(100000);
  ASSERT_TRUE(in.ReadExact(block.data(), block.size()));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin() + 65536));
  EXPECT_EQ(in.ReadByte(), data[165536]);
  EXPECT_EQ(in.Offset(), 165537u);
}

TEST(ReadStream, AStreamThatCouldNotOpenFailsEveryRead) {
  // A stream that failed to open fails Seek and ReadByte and reports length 0.
  core::ReadStream in("/nonexistent/patch.zqv");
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
  // FoldersSynced is read between SetFaultPlan and ClearFaultPlan. Making a/b/c flushes each new
  // folder's parent in order: the temp folder, then a, then b.
  core::SetFaultPlan({});
  EXPECT_TRUE(core::MakeFolders(c));
  const std::vector<std::string> synced = core::FoldersSynced();
  core::ClearFaultPlan();
  EXPECT_TRUE(std::filesystem::is_directory(c));
  EXPECT_EQ(synced, (std::vector<std::string>{dir.path().string(), a, b}));

  // Folders already there are left alone.
  core::SetFaultPlan({});
  // Every folder already exists here, so nothing is recorded as flushed.
  EXPECT_TRUE(core::MakeFolders(c));
  EXPECT_TRUE(core::FoldersSynced().empty());
  core::ClearFaultPlan();
}

}  // namespace
