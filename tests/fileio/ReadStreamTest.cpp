// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>

#include "fileio/ReadStream.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

constexpr std::size_t kBuffer = fileio::ReadStream::kMaxView;  // what one refill reads
constexpr std::uint8_t kStop = 0xFF;
constexpr std::uint8_t kAfter = 0x5A;

// n bytes that are never kStop, with a period (251) that does not divide the buffer, so a chunk
// kept twice, dropped or cut at the wrong place changes the result.
Bytes Filler(std::size_t n, std::size_t phase = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i + phase) % 251);
  return out;
}

std::string Prefix(const Bytes& bytes, std::size_t n) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min(n, bytes.size())));
}

struct Placement {
  std::size_t lead;    // bytes read before the run, to place it in the buffer
  std::size_t length;  // bytes of the run before its terminator
};

// Runs placed so that the terminator falls before, on and just behind the edge of the first and
// second buffer fill, and runs that span several fills.
const Placement kPlacements[] = {
    {0, 0},           {0, 1},           {0, kBuffer - 1}, {0, kBuffer},  {0, kBuffer + 1},
    {1, kBuffer - 2}, {kBuffer - 1, 0}, {kBuffer - 1, 1}, {100, 200000}, {0, 2 * kBuffer - 1},
};

TEST(ReadUntil, EndsRightBehindTheTerminatorAndKeepsTheFirstBytes) {
  TempDir dir;
  const std::size_t keepLimits[] = {0, 1, kBuffer, std::numeric_limits<std::size_t>::max()};
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(testing::Message() << "lead " << p.lead << ", length " << p.length);
    const Bytes run = Filler(p.length);
    const std::string path = dir.Write("t.bin", Join({Filler(p.lead, 7), run, {kStop, kAfter}}));
    const std::uint64_t behind = p.lead + p.length + 1;

    for (std::size_t maxKeep : keepLimits) {
      SCOPED_TRACE(testing::Message() << "maxKeep " << maxKeep);
      fileio::ReadStream in(path);
      Bytes lead(p.lead);
      ASSERT_TRUE(in.ReadExact(lead.data(), lead.size()));
      std::string kept = "stale";
      ASSERT_TRUE(in.ReadUntil(kStop, &kept, maxKeep));
      const std::string expected = Prefix(run, maxKeep);
      EXPECT_EQ(kept.size(), expected.size());
      EXPECT_TRUE(kept == expected);
      EXPECT_EQ(in.Offset(), behind);
      EXPECT_EQ(in.ReadByte(), kAfter);
    }

    // Skipping moves exactly as far as keeping does.
    fileio::ReadStream in(path);
    Bytes lead(p.lead);
    ASSERT_TRUE(in.ReadExact(lead.data(), lead.size()));
    ASSERT_TRUE(in.ReadUntil(kStop, nullptr, kBuffer));
    EXPECT_EQ(in.Offset(), behind);
    EXPECT_EQ(in.ReadByte(), kAfter);
  }
}

TEST(ReadUntil, FileEndingFirstFailsAndConsumesTheRest) {
  TempDir dir;
  const Placement cuts[] = {{0, 0}, {0, 1}, {0, kBuffer}, {kBuffer - 1, 1}, {3, 200000}};
  for (const Placement& p : cuts) {
    SCOPED_TRACE(testing::Message() << "lead " << p.lead << ", length " << p.length);
    const std::string path = dir.Write("t.bin", Join({Filler(p.lead, 7), Filler(p.length)}));
    for (bool skip : {false, true}) {
      fileio::ReadStream in(path);
      Bytes lead(p.lead);
      ASSERT_TRUE(in.ReadExact(lead.data(), lead.size()));
      std::string kept;
      EXPECT_FALSE(in.ReadUntil(kStop, skip ? nullptr : &kept, kBuffer));
      EXPECT_EQ(in.Offset(), p.lead + p.length);
      EXPECT_EQ(in.Remaining(), 0u);
      EXPECT_EQ(in.ReadByte(), std::nullopt);
      EXPECT_FALSE(in.ReadUntil(kStop, &kept, kBuffer));
    }
  }

  fileio::ReadStream closed(dir.File("missing.bin"));
  EXPECT_FALSE(closed.ReadUntil(kStop, nullptr, kBuffer));
}

TEST(ReadUntil, StopsOnlyAtTheGivenTerminator) {
  TempDir dir;
  fileio::ReadStream in(dir.Write("t.bin", Hex("41 FF 00 42 0A 43")));
  std::string kept;
  ASSERT_TRUE(in.ReadUntil(0x0A, &kept, kBuffer));
  EXPECT_EQ(kept, std::string("A\xFF\0B", 4));
  EXPECT_EQ(in.Offset(), 5u);
}

// A skip that lands inside the buffer reads nothing: with every read of the disk failing after
// the first fill, the bytes behind the skips still come from the buffer.
TEST(Skip, InsideTheBufferReadsNothingMore) {
  TempDir dir;
  const Bytes bytes = Filler(3 * kBuffer);
  fileio::ReadStream in(dir.Write("t.bin", bytes));
  ASSERT_EQ(in.ReadByte(), bytes[0]);
  ScopedFaultPlan unreadable({.at = 0, .mode = fileio::FaultPlan::Mode::Fail, .readsFail = true});
  EXPECT_TRUE(in.Skip(1000));
  EXPECT_EQ(in.ReadByte(), bytes[1001]);
  EXPECT_TRUE(in.Skip(kBuffer - 1003));  // to the buffer's last byte
  EXPECT_EQ(in.Offset(), kBuffer - 1);
  EXPECT_EQ(in.ReadByte(), bytes[kBuffer - 1]);
  EXPECT_EQ(in.ReadByte(), std::nullopt);  // the next byte needs the disk
}

// Skips of every size land where they should and read the right bytes behind them; one that
// reaches past the end fails and consumes the rest, as a read would.
TEST(Skip, LandsWhereItShouldOrConsumesTheRest) {
  TempDir dir;
  const Bytes bytes = Filler(2 * kBuffer + 10);
  const std::string path = dir.Write("t.bin", bytes);
  const struct {
    std::size_t lead;  // bytes read first
    std::uint64_t skip;
  } cases[] = {{0, 0},           {0, 1},           {5, kBuffer - 6}, {5, kBuffer - 5},
               {5, kBuffer + 7}, {0, 2 * kBuffer}, {kBuffer, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead << ", skip " << c.skip);
    fileio::ReadStream in(path);
    Bytes lead(c.lead);
    ASSERT_TRUE(in.ReadExact(lead.data(), lead.size()));
    ASSERT_TRUE(in.Skip(c.skip));
    EXPECT_EQ(in.Offset(), c.lead + c.skip);
    EXPECT_EQ(in.ReadByte(), bytes[c.lead + c.skip]);
  }

  for (const std::uint64_t past : {bytes.size() - 4, bytes.size() + 1}) {
    fileio::ReadStream in(path);
    ASSERT_TRUE(in.Skip(5));
    EXPECT_FALSE(in.Skip(past));
    EXPECT_EQ(in.Offset(), bytes.size());
    EXPECT_EQ(in.ReadByte(), std::nullopt);
  }
  fileio::ReadStream closed(dir.File("missing.bin"));
  EXPECT_FALSE(closed.Skip(0));
}

}  // namespace
