// SPDX-License-Identifier: GPL-3.0-or-later
// A real process, killed with SIGKILL at random moments of a large write-back: once recovered,
// the ROM is the old file or the new one, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/File.h"
#include "core/Journal.h"
#include "engine/RomImage.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPage = engine::RomImage::kPageSize;
constexpr std::size_t kRomSize = 4 << 20;
constexpr std::size_t kGrowth = kRomSize / 8;
constexpr int kKills = 30;

// Two separate spans in every page, so every page's old bytes are read and journaled, and the
// file grows behind its end.
void WriteThePatch(engine::RomImage& rom) {
  const Bytes record(40, 0x5A);
  for (std::size_t page = 0; page < kRomSize / kPage; ++page) {
    for (std::size_t at : {page * kPage + 100, page * kPage + kPage / 2}) {
      if (!rom.Seek(at) || !rom.Write(record.data(), record.size())) ::_exit(3);
    }
  }
  const Bytes tail(kGrowth, 0xA5);
  if (!rom.Seek(kRomSize) || !rom.Write(tail.data(), tail.size())) ::_exit(3);
}

Bytes Expected(Bytes rom) {
  for (std::size_t page = 0; page < kRomSize / kPage; ++page) {
    for (std::size_t at : {page * kPage + 100, page * kPage + kPage / 2}) {
      std::fill_n(rom.begin() + static_cast<long>(at), 40, 0x5A);
    }
  }
  rom.resize(kRomSize + kGrowth, 0xA5);
  return rom;
}

// Starts a child that builds the run's image, says so through the pipe, then commits. Returns
// its pid once the commit is about to begin.
pid_t StartCommit(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    engine::RomImage rom;
    if (!rom.Open(path)) ::_exit(2);
    WriteThePatch(rom);
    const char go = 1;
    if (::write(ready[1], &go, 1) != 1) ::_exit(2);
    ::_exit(rom.Commit() ? 0 : 1);
  }
  ::close(ready[1]);
  char go = 0;
  const bool started = child > 0 && ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  return started ? child : -1;
}

TEST(KillTest, ARomKilledAtRandomMomentsOfItsWriteBackIsOldOrNewOnceRecovered) {
  TempDir dir;
  const std::string path = dir.Write("big.bin", PatternRom(kRomSize));
  const Bytes oldRom = ReadFile(path);
  const Bytes newRom = Expected(oldRom);

  // How long one write-back takes here: the kills fall within that time and a little after.
  const auto begin = Clock::now();
  pid_t child = StartCommit(path);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto commitTime = Clock::now() - begin;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(ReadFile(path), newRom);

  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  int olds = 0;
  int news = 0;
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(commitTime * 1.2);
  for (int kill = 0; kill < kKills; ++kill) {
    WriteFile(path, oldRom);
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto delay = std::chrono::microseconds((seed >> 33) % (window.count() + 1));
    child = StartCommit(path);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_NE(core::RecoverFile(path).outcome, core::Recovery::Failed);
    const Bytes now = ReadFile(path);
    ASSERT_TRUE(now == oldRom || now == newRom)
        << "killed after " << delay.count() << " us: a mix of old and new";
    (now == oldRom ? olds : news) += 1;
    EXPECT_FALSE(std::filesystem::exists(core::JournalBeside(path)));
  }
  std::printf("[          ] %d kills in a write-back of %lld us: %d old, %d new\n", kKills,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(commitTime).count()),
              olds, news);
}

}  // namespace
