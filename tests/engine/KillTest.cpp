// SPDX-License-Identifier: GPL-3.0-or-later
// A real process, killed with SIGKILL at random moments of a large write-back, and the recovery
// after it killed as well: once recovered, the ROM is the old file or the new one, byte for
// byte. And a recovery under a memory limit: a journal too large to hold in memory is rolled back
// all the same, and one that cannot be read for want of memory stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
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
  int recoveryKills = 0;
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

    // A journal left behind means the old ROM, whatever the ROM holds now; and the recovery
    // that puts it back is killed too, at a moment of its own.
    const bool journalLeft = std::filesystem::exists(journal::JournalBeside(path));
    if (journalLeft) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const auto recoveryDelay = std::chrono::microseconds((seed >> 33) % (window.count() + 1));
      const pid_t recovery = ::fork();
      ASSERT_GE(recovery, 0);
      if (recovery == 0) ::_exit(static_cast<int>(journal::RecoverFile(path).outcome));
      std::this_thread::sleep_for(recoveryDelay);
      ::kill(recovery, SIGKILL);
      ASSERT_EQ(::waitpid(recovery, &status, 0), recovery);
      recoveryKills += WIFSIGNALED(status) ? 1 : 0;
    }

    EXPECT_NE(journal::RecoverFile(path).outcome, journal::Recovery::Failed);
    const Bytes now = ReadFile(path);
    ASSERT_TRUE(now == oldRom || now == newRom)
        << "killed after " << delay.count() << " us: a mix of old and new";
    if (journalLeft) {
      EXPECT_EQ(now, oldRom) << "a journal was left, yet the ROM is not the old one";
    }
    (now == oldRom ? olds : news) += 1;
    EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(path)));
  }
  std::printf(
      "[          ] %d kills in a write-back of %lld us: %d old, %d new; %d recoveries "
      "killed\n",
      kKills,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::microseconds>(commitTime).count()),
      olds, news, recoveryKills);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZQV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQV_UNDER_ASAN 1
#endif
#endif

#if !defined(ZQV_UNDER_ASAN)
// The address space this process takes now.
std::uint64_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Tells the optimiser that the memory at p is used: an allocation nothing reads may otherwise be
// left out, and taken to succeed forever.
void Escape(void* p) {
  asm volatile("" : : "g"(p) : "memory");
}

// Recovers path in a child that has no memory left but `room` bytes in one piece; the child's
// outcome, or nothing when it did not end by itself.
std::optional<journal::Recovery> RecoverWithin(const std::string& path, std::size_t room) {
  const std::uint64_t limit = AddressSpace();
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit memory{limit, limit};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(100);
    // Whatever the heap still has free goes too, in pieces kept in a list of their own; then
    // the last pieces taken, which lie side by side, are given back.
    constexpr std::size_t kPiece = 64 << 10;
    void* pieces = nullptr;
    while (void* piece = std::malloc(kPiece)) {
      *static_cast<void**>(piece) = pieces;
      pieces = piece;
      Escape(piece);
    }
    while (void* crumb = std::malloc(64)) Escape(crumb);
    for (std::size_t freed = 0; freed < room && pieces; freed += kPiece) {
      void* next = *static_cast<void**>(pieces);
      std::free(pieces);
      pieces = next;
    }
    ::_exit(static_cast<int>(journal::RecoverFile(path).outcome));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 3) {
    return std::nullopt;
  }
  return static_cast<journal::Recovery>(WEXITSTATUS(status));
}
#endif

TEST(LowMemory, AJournalIsRolledBackInBoundedMemoryAndOneThatCannotBeReadStays) {
#if defined(ZQV_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  TempDir dir;
  constexpr std::size_t kSize = 24 << 20;
  const std::string path = dir.Write("big.bin", PatternRom(kSize));
  const Bytes oldRom = ReadFile(path);
  // Every byte overwritten: the journal holds all 24 MiB of old bytes.
  ASSERT_TRUE(LeaveACutShortCommit(path, 0, Bytes(kSize, 0x5A)));
  const Bytes torn = ReadFile(path);
  ASSERT_NE(torn, oldRom);
  ASSERT_GT(std::filesystem::file_size(journal::JournalBeside(path)), kSize);

  // No memory at all: it is not taken for a journal cut short.
  EXPECT_EQ(RecoverWithin(path, 0), journal::Recovery::Failed);
  EXPECT_TRUE(std::filesystem::exists(journal::JournalBeside(path)));
  EXPECT_EQ(ReadFile(path), torn);

  // 2 MiB, a twelfth of its size, is plenty: it is read through a small buffer.
  EXPECT_EQ(RecoverWithin(path, 2 << 20), journal::Recovery::Restored);
  EXPECT_EQ(ReadFile(path), oldRom);
  EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(path)));
#endif
}

}  // namespace
