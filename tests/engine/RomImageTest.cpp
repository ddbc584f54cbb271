// The write-back layer: nothing reaches the file before the run ends, then exactly the written
// bytes do.
#include "engine/RomImage.h"

#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace {

using namespace testing_support;

TEST(RomImage, WritesReachTheFileOnlyOnCommit) {
  TempDir dir;
  const Bytes original = PatternRom(0x30000);
  auto path = dir.Write("rom.bin", original);
  engine::RomImage rom;
  ASSERT_TRUE(rom.Open(path));
  EXPECT_EQ(rom.Position(), 0u);
  // Across a page border, and overlapping: the later bytes win.
  ASSERT_TRUE(rom.Seek(0xFFFE));
  ASSERT_TRUE(rom.Write(Hex("01 02 03 04").data(), 4));
  EXPECT_EQ(rom.Position(), 0x10002u);
  ASSERT_TRUE(rom.Seek(0xFFFF));
  ASSERT_TRUE(rom.Write(Hex("AA").data(), 1));
  EXPECT_EQ(ReadFile(path), original);
  ASSERT_TRUE(rom.Commit());
  Bytes expected = original;
  expected[0xFFFE] = 0x01;
  expected[0xFFFF] = 0xAA;
  expected[0x10000] = 0x03;
  expected[0x10001] = 0x04;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_FALSE(rom.IsOpen());
}

TEST(RomImage, GrowthIsZeroFilledAndTheLengthIsTheHighestWriteEnd) {
  TempDir dir;
  auto path = dir.Write("rom.bin", Hex("11 22 33"));
  engine::RomImage rom;
  ASSERT_TRUE(rom.Open(path));
  ASSERT_TRUE(rom.Seek(0x20005));
  ASSERT_TRUE(rom.Write(Hex("AB").data(), 1));
  ASSERT_TRUE(rom.Seek(1));
  ASSERT_TRUE(rom.Write(Hex("CD").data(), 1));
  EXPECT_EQ(rom.Length(), 0x20006u);
  ASSERT_TRUE(rom.Commit());
  Bytes expected(0x20006, 0);
  expected[0] = 0x11;
  expected[1] = 0xCD;
  expected[2] = 0x33;
  expected[0x20005] = 0xAB;
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(RomImage, AWriteInsideTheFileNeverChangesItsLength) {
  TempDir dir;
  auto path = dir.Write("rom.bin", PatternRom(0x100));
  engine::RomImage rom;
  ASSERT_TRUE(rom.Open(path));
  ASSERT_TRUE(rom.Seek(0x10));
  ASSERT_TRUE(rom.Write(Hex("00").data(), 1));
  ASSERT_TRUE(rom.Commit());
  EXPECT_EQ(ReadFile(path).size(), 0x100u);
}

TEST(RomImage, AClosedImageRefusesEverything) {
  engine::RomImage rom;
  TempDir dir;
  EXPECT_FALSE(rom.Open(dir.File("missing.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.bin")));
  EXPECT_FALSE(rom.Position());
  EXPECT_FALSE(rom.Seek(0));
  EXPECT_FALSE(rom.Write(Hex("00").data(), 1));
  EXPECT_FALSE(rom.Commit());
}

TEST(RomImage, OffsetsBeyondTheLimitAreRefused) {
  TempDir dir;
  auto path = dir.Write("rom.bin", PatternRom(0x10));
  engine::RomImage rom;
  ASSERT_TRUE(rom.Open(path));
  EXPECT_FALSE(rom.Seek(engine::RomImage::kOffsetLimit));
  ASSERT_TRUE(rom.Seek(engine::RomImage::kOffsetLimit - 1));
  EXPECT_FALSE(rom.Write(Hex("00 00").data(), 2));
  ASSERT_TRUE(rom.Commit());
  EXPECT_EQ(ReadFile(path), PatternRom(0x10));
}

}  // namespace
