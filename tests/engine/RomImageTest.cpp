// SPDX-License-Identifier: GPL-3.0-or-later
// The write-back layer: nothing reaches the file before the run ends, then exactly the written
// bytes do.
#include <gtest/gtest.h>

#include <optional>

#include "engine/RomImage.h"
#include "support/EngineHarness.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

constexpr std::size_t kPage = engine::RomImage::kPageSize;

// splitmix64: the same cases with every compiler and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  Bytes RandomBytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(Next());
    return out;
  }

 private:
  std::uint64_t state_;
};

// The file as a plain byte vector: what the ROM must hold after the write-back.
void Lay(Bytes& file, std::uint64_t offset, const Bytes& data) {
  if (file.size() < offset + data.size()) file.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + static_cast<long>(offset));
}

// Where two files first differ, for a readable failure instead of two dumps of 300 KB.
std::string Difference(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return "";
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return "lengths " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at offset " + std::to_string(at);
}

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

// The image against the plain model over many random writes. The cases reach the paths of the
// cache: pages written in one growing span (never read), pages whose old bytes are needed once a
// second, separate span lands in them, writes across page borders, growth past the old end,
// including a page that holds the old end, and later writes over earlier ones.
TEST(RomImage, MatchesAPlainFileOverRandomWrites) {
  struct Case {
    const char* what;
    std::size_t romSize;
    std::uint64_t spread;   // writes start below this offset
    std::size_t maxLength;  // and are 1..maxLength bytes long
    int writes;
  } cases[] = {
      {"scattered records on a ROM of three and a half pages", 3 * kPage + kPage / 2, 4 * kPage, 40,
       600},
      {"long writes across page borders", 4 * kPage + 123, 5 * kPage, 2 * kPage, 30},
      {"an empty ROM grown by the writes", 0, 3 * kPage, 300, 200},
      {"a few small writes far apart", 6 * kPage, 9 * kPage, 6, 10},
      {"many writes packed into one page", kPage + 10, 700, 16, 300},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      Rng rng(seed);
      TempDir dir;
      const Bytes original = rng.RandomBytes(c.romSize);
      Bytes expected = original;
      std::vector<bool> written(original.size(), false);
      const auto path = dir.Write("rom.bin", original);
      engine::RomImage rom;
      ASSERT_TRUE(rom.Open(path));
      for (int i = 0; i < c.writes; ++i) {
        const std::uint64_t offset = rng.Below(c.spread);
        Bytes data = rng.RandomBytes(1 + rng.Below(c.maxLength));
        // Some bytes rewrite what is there, in runs of any length: the summary must see them
        // as unchanged, wherever they fall in a word.
        for (std::size_t k = 0; k < data.size() && offset + k < expected.size(); ++k) {
          if (rng.Below(3) == 0) {
            const std::size_t run = std::min<std::size_t>(1 + rng.Below(20), data.size() - k);
            for (std::size_t r = 0; r < run && offset + k + r < expected.size(); ++r) {
              data[k + r] = expected[offset + k + r];
            }
            k += run;
          }
        }
        ASSERT_TRUE(rom.Seek(offset));
        ASSERT_TRUE(rom.Write(data.data(), data.size()));
        ASSERT_EQ(rom.Position(), offset + data.size());
        Lay(expected, offset, data);
        if (written.size() < offset + data.size()) written.resize(offset + data.size(), false);
        std::fill_n(written.begin() + static_cast<long>(offset), data.size(), true);
      }
      EXPECT_EQ(rom.Length(), expected.size());
      EXPECT_TRUE(ReadFile(path) == original) << "the file changed before the write-back";

      // The summary, within the old length: every byte written with a new value, as joined
      // ranges. (Past the old end every byte of what is written back counts, gaps included.)
      std::vector<std::pair<std::uint64_t, std::uint64_t>> model;
      for (std::uint64_t at = 0; at < std::min(expected.size(), original.size()); ++at) {
        if (!written[at] || expected[at] == original[at]) continue;
        if (!model.empty() && model.back().second == at) {
          model.back().second = at + 1;
        } else {
          model.emplace_back(at, at + 1);
        }
      }
      engine::RomImage::Changes all;
      std::uint64_t oldLength = 0;
      std::uint64_t newLength = 0;
      ASSERT_TRUE(rom.Summarise(all, static_cast<std::size_t>(-1), oldLength, newLength));
      std::vector<std::pair<std::uint64_t, std::uint64_t>> within;
      std::uint64_t changedBytes = 0;
      for (const auto& [start, end] : all.ranges) {
        changedBytes += end - start;
        if (start < original.size())
          within.emplace_back(start, std::min<std::uint64_t>(end, original.size()));
      }
      EXPECT_EQ(within, model);
      EXPECT_EQ(all.count, all.ranges.size());
      EXPECT_EQ(all.changed, changedBytes);
      EXPECT_EQ(oldLength, original.size());
      EXPECT_EQ(newLength, expected.size());
      // Keeping only the first few ranges keeps exactly those, and counts the rest the same.
      engine::RomImage::Changes few;
      ASSERT_TRUE(rom.Summarise(few, 3, oldLength, newLength));
      const auto firstThree = std::vector<std::pair<std::uint64_t, std::uint64_t>>(
          all.ranges.begin(), all.ranges.begin() + std::min<std::ptrdiff_t>(3, all.ranges.size()));
      EXPECT_EQ(few.ranges, firstThree);
      EXPECT_EQ(few.count, all.count);
      EXPECT_EQ(few.changed, all.changed);
      ASSERT_TRUE(rom.Commit());
      EXPECT_EQ(Difference(ReadFile(path), expected), "");
    }
  }
}

// A page is read only when a write would leave a hole among the bytes it holds; each way of
// growing the held span, and each way of leaving a hole, must keep the file's old bytes wherever
// nothing was written.
TEST(RomImage, OldBytesSurviveAroundEveryShapeOfWrites) {
  struct Write {
    std::uint64_t offset;
    std::size_t length;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
  } cases[] = {
      {"one span growing up and down", {{100, 10}, {110, 5}, {90, 10}, {95, 30}}},
      {"two spans with a hole", {{100, 10}, {200, 10}}},
      {"a hole of one byte above", {{100, 10}, {111, 5}}},
      {"a hole of one byte below", {{100, 10}, {89, 10}}},
      {"a hole below, then filled in part", {{5000, 4}, {10, 4}, {20, 4000}}},
      {"both ends of a page, the middle untouched", {{0, 2}, {kPage - 2, 2}}},
      {"a span ending on the border, another starting on it",
       {{kPage - 8, 8}, {kPage, 8}, {kPage + 100, 1}}},
      {"a hole in the page that holds the old end", {{3 * kPage - 10, 4}, {3 * kPage + 300, 4}}},
      {"a hole past the old end", {{3 * kPage + kPage / 2, 4}, {3 * kPage + kPage / 2 + 100, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Bytes expected = PatternRom(3 * kPage + 200);
    const auto path = dir.Write("rom.bin", expected);
    engine::RomImage rom;
    ASSERT_TRUE(rom.Open(path));
    std::uint8_t fill = 0xA0;
    for (const Write& w : c.writes) {
      const Bytes data(w.length, fill++);
      ASSERT_TRUE(rom.Seek(w.offset));
      ASSERT_TRUE(rom.Write(data.data(), data.size()));
      Lay(expected, w.offset, data);
    }
    ASSERT_TRUE(rom.Commit());
    EXPECT_EQ(Difference(ReadFile(path), expected), "");
  }
}

TEST(RomImage, AFailedWriteBackIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  engine::RomImage rom;
  ASSERT_TRUE(rom.Open("/dev/full"));
  ASSERT_TRUE(rom.Seek(10));
  ASSERT_TRUE(rom.Write(Hex("01 02").data(), 2));  // only the image changes
  EXPECT_FALSE(rom.Commit());
  EXPECT_FALSE(rom.IsOpen());
}

// The engine over a patch longer than its read buffer, whose records and blocks straddle the
// buffer's border again and again, against the same patch applied to a plain byte vector.
using WriteBackRun = EngineTest;

TEST_F(WriteBackRun, ALongPatchAppliesLikeThePlainModel) {
  Rng rng(0x5EED);
  const Bytes original = rng.RandomBytes(5 * kPage);
  Bytes expected = original;
  const std::uint64_t target = 4 * kPage + 17;
  std::uint64_t insertPos = target;
  auto put = [](Bytes& out, std::initializer_list<std::uint64_t> bytes) {
    for (auto b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  };
  Bytes body;
  while (body.size() < 5 * kPage) {
    if (rng.Below(8) == 0) {
      // A data block at the insertion position.
      const Bytes data = rng.RandomBytes(1 + rng.Below(3000));
      put(body, {0x81, data.size() >> 8, data.size() & 0xFF});
      body.insert(body.end(), data.begin(), data.end());
      Lay(expected, insertPos, data);
      insertPos += data.size();
      continue;
    }
    // A record block of data records of 0 to 510 bytes, some past the ROM's end.
    Bytes block;
    for (int records = 1 + static_cast<int>(rng.Below(60)); records > 0; --records) {
      const std::uint64_t address = rng.Below(6 * kPage);
      const Bytes data = rng.RandomBytes(rng.Below(511));
      const std::size_t n = data.size();
      const std::size_t n1 = n <= 255 ? rng.Below(n + 1) : n - 255 + rng.Below(511 - n);
      put(block, {address >> 16, (address >> 8) & 0xFF, address & 0xFF, n1, n - n1});
      block.insert(block.end(), data.begin(), data.end());
      Lay(expected, address, data);
    }
    put(body, {0x80, block.size() >> 8, block.size() & 0xFF});
    body.insert(body.end(), block.begin(), block.end());
  }

  char address[16];
  std::snprintf(address, sizeof address, "0x%08llX", static_cast<unsigned long long>(target));
  Run(Patch1(body), original, address);
  EXPECT_FALSE(session.ErrorPending);
  EXPECT_EQ(session.InsertPos, static_cast<std::int64_t>(insertPos));
  EXPECT_EQ(Difference(Rom(), expected), "");
}

}  // namespace
