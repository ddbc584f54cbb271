// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark of the patch run.
//
// Builds four workloads from fixed seeds in a temporary folder, then times ApplyPatch on each,
// from opening the files to closing them, on a fresh copy of the ROM every run. For the two
// record-heavy workloads it also times the floor: the same records copied with memcpy into the
// ROM mapped with mmap (records parsed beforehand), once as it is and once followed by the
// flush to disk that every run of ours ends with. Each workload is measured in a fresh process
// of this program, so the peak memory printed for it belongs to that workload alone.
//
// Then it checks the budgets of `zqv-patch info`, running the real program as a child with its
// output thrown away: listing W2's patch against applying it, `info` (text and --json) on a
// 16 MiB patch of no-op records for time and peak memory, and `info` on a 64 GiB sparse ROM.
//
// With --web, the web page's budgets too: its files compressed, and W2 in the page in the
// system's Chromium, from the click on Go to the final message, against `zqv-patch apply` as a
// whole process on the same files (tests/web/page-bench.mjs drives the page).
//
// Last it times `zqv-patch create` on three pairs of images against `apply` of the patch it
// made and `cmp` of the same pair, all whole programs (--create-only runs only this part).
//
//   zqv_bench [--runs N] [--dir FOLDER] [--keep] [--info-only] [--create-only]
//             [--zqv-patch PROGRAM] [--web PAGE_FOLDER]
//
// --info-only skips the table of W1-W4. --zqv-patch names the program to measure (default: the
// one built beside this benchmark). --web names the page's folder (build/web/page).
//
// --dir chooses where the files live (default: a new folder below the system's temporary
// folder). The folder's file system matters: on a real disk the flush is part of every engine
// time; on tmpfs (--dir /dev/shm) it costs nothing, which shows the engine's own share.
// --keep leaves the generated files behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/WindowModel.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "patchfile/BodyWalker.h"
#include "patchfile/BodyWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = patchfile::ByteVector;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kMaxBlock = patchfile::kBlockMax;  // longest record or data block

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "zqv_bench: %s\n", what.c_str());
  std::exit(2);
}

// splitmix64: the same stream with every compiler and standard library, which <random>'s
// distributions do not promise.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for fixtures; n is far below 2^32 here.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

 private:
  std::uint64_t state_;
};

// ---- files -------------------------------------------------------------------------------

void WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, data, n);
    if (put <= 0) Die("write failed: " + std::string(std::strerror(errno)));
    data += put;
    n -= static_cast<std::size_t>(put);
  }
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path.string());
  WriteAll(fd, bytes.data(), bytes.size());
  ::close(fd);
}

Bytes ReadFile(const fs::path& path) {
  Bytes bytes(static_cast<std::size_t>(fs::file_size(path)));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) Die("cannot read " + path.string());
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return bytes;
}

// Written in small pieces so that making a 16 MiB ROM costs no 16 MiB of memory.
void WriteRandomFile(const fs::path& path, std::uint64_t size, Rng& rng) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot create " + path.string());
  std::uint8_t chunk[64 * 1024];
  for (std::uint64_t left = size; left > 0;) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof chunk));
    for (std::size_t i = 0; i < n; ++i) chunk[i] = rng.Byte();
    WriteAll(fd, chunk, n);
    left -= n;
  }
  ::close(fd);
}

// A fresh copy of the ROM for one run, already on disk, so that the run's own flush pays only
// for what the run wrote. Copied through a small buffer: it must not raise the peak memory.
void FreshCopy(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) Die("cannot copy " + from.string());
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0) Die("cannot read " + from.string());
    if (got == 0) break;
    WriteAll(out, chunk, static_cast<std::size_t>(got));
  }
  if (::fsync(out) != 0 && errno != EINVAL) Die("cannot sync " + to.string());
  ::close(in);
  ::close(out);
}

// ---- workloads ---------------------------------------------------------------------------

struct Workload {
  const char* name;
  const char* summary;
  bool hasFloor;
};

constexpr Workload kWorkloads[] = {
    {"W1", "4 MiB ROM, 20,000 records of 1-64 bytes", true},
    {"W2", "16 MiB ROM, 200,000 records of 1-32 bytes", true},
    {"W3", "4 MiB ROM, 4 data blocks of 32,767 bytes at its end, 16-entry pointer table", false},
    {"W4", "4 MiB ROM, 16 slot reservations each followed by a 64 KiB insert", false},
};

constexpr int kInsertCount = 16;
constexpr std::size_t kInsertSize = 64 * 1024;

fs::path RomPath(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + ".bin");
}
fs::path WorkPath(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + "-work.bin");
}
fs::path PatchPath(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + ".zqv");
}
fs::path InsertPath(const fs::path& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "insert-%02d.bin", k);
  return dir / name;
}

// The address the run's data goes to, in the form Go leaves in the target address box.
std::string TargetText(std::string_view name) {
  return name == "W3" || name == "W4" ? "0x00400000" : "0x00000000";
}

// A version-1 patch with four empty texts; the body starts at offset 8.
constexpr std::int32_t kBodyStart = 8;
Bytes PatchHeader() {
  Bytes patch;
  patchfile::AppendVersion1Header(patch, {"", "", "", ""});
  return patch;
}

// A record block or data block: its head (from patchfile::RecordBlockHead or DataBlockHead),
// then its contents.
void PutBlock(Bytes& patch, const std::array<std::uint8_t, patchfile::kBlockOverhead>& head,
              const Bytes& contents) {
  patch.insert(patch.end(), head.begin(), head.end());
  patch.insert(patch.end(), contents.begin(), contents.end());
}
void PutRecordBlock(Bytes& patch, const Bytes& records) {
  PutBlock(patch, patchfile::RecordBlockHead(records.size()), records);
}

// count data records of 1..maxLength bytes at random offsets below offsetLimit (each record
// inside the ROM), packed into record blocks as full as a block can be.
Bytes RecordPatch(Rng& rng, int count, std::size_t maxLength, std::uint64_t offsetLimit) {
  Bytes patch = PatchHeader();
  Bytes block;
  Bytes data(maxLength);
  for (int i = 0; i < count; ++i) {
    const std::size_t length = 1 + rng.Below(maxLength);
    const std::uint64_t offset = rng.Below(offsetLimit - length + 1);
    if (block.size() + patchfile::kRecordOverhead + length > kMaxBlock) {
      PutRecordBlock(patch, block);
      block.clear();
    }
    // The record's length is the sum of its two length bytes; split it anywhere.
    const auto n1 = static_cast<std::uint8_t>(rng.Below(length + 1));
    for (std::size_t k = 0; k < length; ++k) data[k] = rng.Byte();
    patchfile::AppendDataRecord(block, offset, data.data(), length, n1);
  }
  if (!block.empty()) PutRecordBlock(patch, block);
  return patch;
}

void MakeWorkloads(const fs::path& dir) {
  {
    Rng rng(0x5A51'0001);
    WriteRandomFile(RomPath(dir, "W1"), 4 * kMiB, rng);
    WriteFile(PatchPath(dir, "W1"), RecordPatch(rng, 20000, 64, 4 * kMiB));
  }
  {
    Rng rng(0x5A51'0002);
    WriteRandomFile(RomPath(dir, "W2"), 16 * kMiB, rng);
    WriteFile(PatchPath(dir, "W2"), RecordPatch(rng, 200000, 32, 0xFF0000));
  }
  {
    Rng rng(0x5A51'0003);
    WriteRandomFile(RomPath(dir, "W3"), 4 * kMiB, rng);
    Bytes patch = PatchHeader();
    for (int b = 0; b < 4; ++b) {
      Bytes data(kMaxBlock);
      for (auto& byte : data) byte = rng.Byte();
      PutBlock(patch, patchfile::DataBlockHead(data.size()), data);
    }
    // A table of 16 pointers to the appended data.
    std::vector<std::uint32_t> table;
    for (int e = 0; e < 16; ++e)
      table.push_back(static_cast<std::uint32_t>(rng.Below(4 * kMiB - 4)));
    patchfile::AppendPointerTable(patch, table);
    WriteFile(PatchPath(dir, "W3"), patch);
  }
  {
    Rng rng(0x5A51'0004);
    WriteRandomFile(RomPath(dir, "W4"), 4 * kMiB, rng);
    // Each file goes behind the ROM's end with its pointer just before it: an empty record moves
    // the ROM to the pointer's place, the reservation takes it, the insert fills it.
    Bytes patch = PatchHeader();
    std::uint64_t place = 4 * kMiB;
    for (int k = 0; k < kInsertCount; ++k) {
      Bytes record;
      patchfile::AppendDataRecord(record, place, nullptr, 0);
      PutRecordBlock(patch, record);
      patchfile::AppendReserveSlot(patch, k + 1);
      patchfile::AppendInsertFile(patch, "Insert a graphics bank", "Binary files (*.bin)|*.bin");
      place += 4 + kInsertSize;
      WriteRandomFile(InsertPath(dir, k), kInsertSize, rng);
    }
    WriteFile(PatchPath(dir, "W4"), patch);
  }
}

// ---- one workload, in its own process ------------------------------------------------------

// Answers every insert dialog with the next file of the list.
class ListPrompts : public engine::Prompts {
 public:
  std::deque<std::string> files;
  void Message(const std::string&, const std::string&, engine::Icon) override {}
  engine::Answer Question(const std::string&, const std::string&) override {
    return engine::Answer::Yes;
  }
  std::optional<std::string> OpenFile(const engine::FileDialog&) override {
    if (files.empty()) return std::nullopt;
    std::string next = std::move(files.front());
    files.pop_front();
    return next;
  }
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double EngineRun(const fs::path& dir, std::string_view name) {
  FreshCopy(RomPath(dir, name), WorkPath(dir, name));
  engine::PatchSession session;
  session.PatchPath = PatchPath(dir, name).string();
  session.RomPath = WorkPath(dir, name).string();
  session.FormatVersion = 1;
  session.ChosenVersionByte = 1;
  session.BodyStart = kBodyStart;
  app::WindowModel model;
  model.OffsetT = TargetText(name);
  ListPrompts prompts;
  if (name == "W4") {
    for (int k = 0; k < kInsertCount; ++k) prompts.files.push_back(InsertPath(dir, k).string());
  }
  engine::FileDialog insertDialog;

  const auto start = Clock::now();
  const engine::RunResult result =
      engine::ApplyPatch(session, prompts, insertDialog, engine::RunAt(model.OffsetT));
  const auto stop = Clock::now();
  if (result != engine::RunResult::Ran) Die(std::string(name) + ": the run was refused");
  if (session.ErrorPending) Die(std::string(name) + ": the run reported errors");
  return Milliseconds(stop - start);
}

struct Record {
  std::uint32_t offset;
  std::uint32_t source;  // offset of the data in the patch bytes
  std::uint16_t length;
};

// The floor's records, taken from the patch file the engine reads (record blocks only).
std::vector<Record> ParseRecords(const Bytes& patch) {
  std::vector<Record> records;
  std::size_t at = kBodyStart;
  while (at + 3 <= patch.size()) {
    if (patchfile::DecodeOpcode(patch[at]).kind != patchfile::InstructionKind::RecordBlock) {
      Die("the floor understands record blocks only");
    }
    const std::size_t end = at + 3 + (std::size_t{patch[at + 1]} << 8 | patch[at + 2]);
    at += 3;
    while (at < end) {
      const auto* r = &patch[at];
      const auto length = static_cast<std::uint16_t>(r[3] + r[4]);
      records.push_back({static_cast<std::uint32_t>(r[0] << 16 | r[1] << 8 | r[2]),
                         static_cast<std::uint32_t>(at + 5), length});
      at += 5u + length;
    }
  }
  return records;
}

// memcpy of the records into the mapped ROM: what applying them costs with no rules at all.
// With sync, the ROM is also flushed to disk as the engine's run must.
double FloorRun(const fs::path& dir, std::string_view name, const Bytes& patch,
                const std::vector<Record>& records, bool sync) {
  FreshCopy(RomPath(dir, name), WorkPath(dir, name));
  const auto start = Clock::now();
  int fd = ::open(WorkPath(dir, name).c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) Die("floor: cannot open the ROM");
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) Die("floor: cannot map the ROM");
  auto* rom = static_cast<std::uint8_t*>(mapped);
  for (const Record& r : records) std::memcpy(rom + r.offset, patch.data() + r.source, r.length);
  ::munmap(mapped, size);
  if (sync && ::fsync(fd) != 0 && errno != EINVAL) Die("floor: cannot sync");
  ::close(fd);
  const auto stop = Clock::now();
  return Milliseconds(stop - start);
}

void PrintTimes(const char* label, const std::vector<double>& times) {
  std::printf("%s", label);
  for (double t : times) std::printf(" %.4f", t);
  std::printf("\n");
}

long PeakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// Child side. One engine run first, which also warms the caches; the peak memory is taken right
// after it, before the floor's records exist. Then engine and floor runs take turns, so that
// whatever else the machine is doing meanwhile weighs on both alike. Finally checks that the
// engine and the floor produced the same ROM. Prints the results on stdout for the parent.
int MeasureWorkload(const fs::path& dir, std::string_view name, int runs, bool floor) {
  EngineRun(dir, name);
  const long peak = PeakKiB();

  const fs::path engineResult = dir / (std::string(name) + "-engine.bin");
  Bytes patch;
  std::vector<Record> records;
  if (floor) {
    patch = ReadFile(PatchPath(dir, name));
    records = ParseRecords(patch);
  }
  std::vector<double> engineTimes, floorTimes, syncTimes;
  for (int i = 0; i < runs; ++i) {
    engineTimes.push_back(EngineRun(dir, name));
    if (!floor) continue;
    if (i == 0) fs::rename(WorkPath(dir, name), engineResult);
    floorTimes.push_back(FloorRun(dir, name, patch, records, false));
    syncTimes.push_back(FloorRun(dir, name, patch, records, true));
  }
  PrintTimes("engine", engineTimes);
  std::printf("peak %ld\n", peak);
  if (!floor) return 0;
  PrintTimes("floor", floorTimes);
  PrintTimes("floorsync", syncTimes);
  if (ReadFile(engineResult) != ReadFile(WorkPath(dir, name)))
    Die(std::string(name) + ": engine and floor differ");
  fs::remove(engineResult);
  return 0;
}

// ---- parent side ---------------------------------------------------------------------------

// The file system the workloads live on: the flush at the end of a run costs nothing on tmpfs
// and a trip to the disk elsewhere.
std::string FileSystemName(const fs::path& dir) {
  struct statfs info {};
  if (::statfs(dir.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x794C7630:
      return "overlayfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "file system 0x%lX",
                    static_cast<unsigned long>(info.f_type));
      return text;
    }
  }
}

struct Result {
  std::vector<double> engine, floor, floorSync;
  long peakKiB = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

std::vector<double> ParseTimes(const std::string& line) {
  std::vector<double> times;
  const char* p = line.c_str();
  char* end = nullptr;
  for (double t = std::strtod(p, &end); end != p; t = std::strtod(p, &end)) {
    times.push_back(t);
    p = end;
  }
  return times;
}

// Runs this program again for one workload, so that the workload's peak memory is its own.
Result RunChild(const fs::path& dir, const Workload& w, int runs) {
  int out[2];
  if (::pipe(out) != 0) Die("pipe failed");
  const std::string runsText = std::to_string(runs);
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const char* argv[] = {"zqv_bench", "--child",        w.name,
                          dir.c_str(), runsText.c_str(), w.hasFloor ? "floor" : "nofloor",
                          nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(std::string(w.name) + " failed");

  Result result;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space);
    if (key == "engine") result.engine = ParseTimes(rest);
    if (key == "floor") result.floor = ParseTimes(rest);
    if (key == "floorsync") result.floorSync = ParseTimes(rest);
    if (key == "peak") result.peakKiB = std::atol(rest.c_str());
  }
  return result;
}

// ---- the budgets of `zqv-patch info` -------------------------------------------------------

struct ProgramRun {
  double ms = 0;
  long peakKiB = 0;
};

// Runs the program with its output thrown away and takes its wall time and, from wait4, its peak
// memory. This process stays small, so the pages the child shares with it before exec weigh
// little.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      int highestStatus = 0) {
  std::vector<const char*> argv{program.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  if (child < 0) Die("fork failed");
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) Die("wait4 failed");
  const auto stop = Clock::now();
  // info says 2 for a file it cannot describe; apply says 1 for a step that failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > highestStatus) {
    Die(program + " " + (arguments.empty() ? "" : arguments.front()) + " failed");
  }
  return {Milliseconds(stop - start), usage.ru_maxrss};
}

// A version-1 patch of about `size` bytes of no-op records: full record blocks of lone FFs.
void WriteNoOpPatch(const fs::path& path, std::uint64_t size) {
  Bytes block;
  while (block.size() < kMaxBlock) patchfile::AppendNoOpRecord(block);
  Bytes patch = PatchHeader();
  while (patch.size() + patchfile::kBlockOverhead + block.size() <= size) {
    PutRecordBlock(patch, block);
  }
  WriteFile(path, patch);
}

struct Budget {
  const char* what;
  double measured;
  const char* unit;
  double limit;  // measured must stay below (or at) this
};

void PrintBudget(const Budget& b, const std::string& detail) {
  const bool kept = b.measured <= b.limit;
  std::printf("%-46s %10.2f%-4s %8.2f%-4s %-5s %s\n", b.what, b.measured, b.unit, b.limit, b.unit,
              kept ? "ok" : "OVER", detail.c_str());
}

double MedianOf(int runs, const std::function<double()>& one) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(one());
  return Median(times);
}

// Each budget is a ratio or a limit measured in this one run, never a timed test.
void InfoBudgets(const fs::path& dir, const std::string& program, int runs,
                 std::optional<double> engineW2) {
  std::printf(
      "\nzqv-patch as a whole program (%s run as a child, output to /dev/null; medians of %d "
      "runs)\n\n",
      program.c_str(), runs);
  std::printf("%-46s %14s %12s %-5s %s\n", "", "measured", "budget", "", "");

  // W2: info against apply, both the whole program, taking turns.
  const std::string patch = PatchPath(dir, "W2").string();
  const std::string work = WorkPath(dir, "W2").string();
  RunProgram(program, {"info", patch});  // warms the caches
  // The engine's own W2 takes turns with them too, so that a load on the machine that comes and
  // goes weighs on both sides of the ratio alike.
  const Workload* w2 = nullptr;
  for (const Workload& w : kWorkloads) {
    if (std::string_view(w.name) == "W2") w2 = &w;
  }
  // apply keeps an undo step by default; undo puts the ROM back from it.
  std::vector<double> infoTimes, applyTimes, engineTimes, noUndoTimes, undoTimes;
  // Applied again over itself: a run that changes nothing, which keeps no step.
  std::vector<double> againTimes, againNoUndoTimes;
  // W1 as well: its run is short, so what keeping a step costs (mostly flushes) weighs more.
  const std::string patchW1 = PatchPath(dir, "W1").string();
  const std::string workW1 = WorkPath(dir, "W1").string();
  std::vector<double> applyW1Times, noUndoW1Times;
  for (int i = 0; i < runs; ++i) {
    FreshCopy(RomPath(dir, "W1"), workW1);
    applyW1Times.push_back(RunProgram(program, {"apply", patchW1, workW1, "--at", "0"}).ms);
    RunProgram(program, {"undo", workW1});
    noUndoW1Times.push_back(
        RunProgram(program, {"apply", patchW1, workW1, "--at", "0", "--no-undo"}).ms);
    infoTimes.push_back(RunProgram(program, {"info", patch}).ms);
    FreshCopy(RomPath(dir, "W2"), work);
    applyTimes.push_back(RunProgram(program, {"apply", patch, work, "--at", "0"}).ms);
    undoTimes.push_back(RunProgram(program, {"undo", work}).ms);
    noUndoTimes.push_back(RunProgram(program, {"apply", patch, work, "--at", "0", "--no-undo"}).ms);
    againTimes.push_back(RunProgram(program, {"apply", patch, work, "--at", "0"}).ms);
    againNoUndoTimes.push_back(
        RunProgram(program, {"apply", patch, work, "--at", "0", "--no-undo"}).ms);
    if (engineW2 && w2) engineTimes.push_back(Median(RunChild(dir, *w2, 1).engine));
  }
  if (!engineTimes.empty()) engineW2 = Median(engineTimes);
  const double noUndo = Median(noUndoTimes);
  const double undo = Median(undoTimes);
  const double info = Median(infoTimes);
  const double apply = Median(applyTimes);
  char detail[128];
  std::snprintf(detail, sizeof detail, "(info %.2f ms, apply %.2f ms)", info, apply);
  PrintBudget({"info W2 / apply W2", info / apply, "x", 0.5}, detail);
  // The whole program against the engine's own run: what starting, reading the arguments and
  // the summary add to the patching itself.
  // Like for like: the engine's run keeps no undo step (what keeping one costs has a budget of
  // its own, below).
  if (engineW2) {
    std::snprintf(detail, sizeof detail, "(apply --no-undo %.2f ms, engine %.2f ms)", noUndo,
                  *engineW2);
    PrintBudget({"apply W2 (whole program) / engine W2", noUndo / *engineW2, "x", 1.3}, detail);
  }
  std::snprintf(detail, sizeof detail, "(apply %.2f ms, apply --no-undo %.2f ms)", apply, noUndo);
  PrintBudget({"apply W2 keeping its undo step / --no-undo", apply / noUndo, "x", 1.25}, detail);
  const double applyW1 = Median(applyW1Times);
  const double noUndoW1 = Median(noUndoW1Times);
  std::snprintf(detail, sizeof detail, "(apply %.2f ms, apply --no-undo %.2f ms)", applyW1,
                noUndoW1);
  PrintBudget({"apply W1 keeping its undo step / --no-undo", applyW1 / noUndoW1, "x", 1.25},
              detail);
  // A run that changes nothing writes nothing, with a step asked for or not: the two do the same
  // work, so the step's way may cost no more than the other, give or take a run's noise.
  const double again = Median(againTimes);
  const double againNoUndo = Median(againNoUndoTimes);
  std::snprintf(detail, sizeof detail, "(apply %.2f ms, apply --no-undo %.2f ms)", again,
                againNoUndo);
  PrintBudget({"apply W2 again, nothing changed / --no-undo", again / againNoUndo, "x", 1.1},
              detail);
  std::snprintf(detail, sizeof detail, "(undo %.2f ms, apply %.2f ms)", undo, apply);
  PrintBudget({"undo of W2's step / apply W2", undo / apply, "x", 1.0}, detail);

  // 16 MiB of no-op records, as text and as JSON: time and peak memory. Fewer runs: before the
  // listing streamed, one took half a minute.
  const fs::path noOps = dir / "noops.zqv";
  WriteNoOpPatch(noOps, 16 * kMiB);
  const int slowRuns = std::min(runs, 5);
  for (const bool json : {false, true}) {
    std::vector<std::string> arguments{"info", noOps.string()};
    if (json) arguments.push_back("--json");
    long peak = 0;
    const double ms = MedianOf(slowRuns, [&] {
      const ProgramRun run = RunProgram(program, arguments);
      peak = std::max(peak, run.peakKiB);
      return run.ms;
    });
    const std::string label =
        json ? "info --json, 16 MiB of no-op records" : "info, 16 MiB of no-op records";
    PrintBudget({(label + ": time").c_str(), ms, "ms", 2000}, "");
    PrintBudget({(label + ": peak").c_str(), static_cast<double>(peak) / 1024.0, "MiB", 64}, "");
  }
  fs::remove(noOps);

  // A ROM larger than any cartridge, sparse so that it costs no disk.
  const fs::path huge = dir / "huge.bin";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(64 * 1024 * kMiB)) != 0) {
      Die("cannot make a 64 GiB sparse file in " + dir.string());
    }
    ::close(fd);
  }
  const double hugeMs = MedianOf(slowRuns, [&] {
    return RunProgram(program, {"info", huge.string(), "--json"}).ms;
  });
  PrintBudget({"info --json, 64 GiB sparse ROM: time", hugeMs, "ms", 1000}, "");
  fs::remove(huge);
}

// ---- the budgets of `zqv-patch create` -----------------------------------------------------

struct Pair {
  const char* name;
  const char* summary;
};

constexpr Pair kPairs[] = {
    {"C1", "small hack: 4 MiB ROM, 500 changed runs of 1-16 bytes"},
    {"C2", "16 MiB ROM, 200,000 changed runs of 1-32 bytes below 0xFF0000"},
    {"C3", "4 MiB ROM grown by 4 MiB"},
};

// The original and the modified image of each pair, from fixed seeds.
void MakePairs(const fs::path& dir) {
  auto changes = [&](const char* name, std::uint64_t seed, std::uint64_t size, int count,
                     std::size_t maxLength) {
    Rng rng(seed);
    WriteRandomFile(dir / (std::string(name) + "-original.bin"), size, rng);
    Bytes image = ReadFile(dir / (std::string(name) + "-original.bin"));
    const std::uint64_t limit = std::min<std::uint64_t>(size, 0xFF0000);
    for (int i = 0; i < count; ++i) {
      const std::size_t length = 1 + rng.Below(maxLength);
      const std::uint64_t offset = rng.Below(limit - length + 1);
      for (std::size_t k = 0; k < length; ++k)
        image[offset + k] ^= static_cast<std::uint8_t>(1 + rng.Below(255));
    }
    WriteFile(dir / (std::string(name) + "-modified.bin"), image);
  };
  changes("C1", 0x5A51'0101, 4 * kMiB, 500, 16);
  changes("C2", 0x5A51'0102, 16 * kMiB, 200000, 32);
  {
    Rng rng(0x5A51'0103);
    WriteRandomFile(dir / "C3-original.bin", 4 * kMiB, rng);
    Bytes image = ReadFile(dir / "C3-original.bin");
    Bytes growth(4 * kMiB);
    for (auto& b : growth) b = rng.Byte();
    image.insert(image.end(), growth.begin(), growth.end());
    WriteFile(dir / "C3-modified.bin", image);
  }
}

// create against apply of the patch it made and against cmp of the same pair, all whole
// programs, taking turns in one run.
void CreateBudgets(const fs::path& dir, const std::string& program, int runs) {
  MakePairs(dir);
  std::printf(
      "\nzqv-patch create (%s and cmp run as children, output to /dev/null; medians of "
      "%d runs)\n\n",
      program.c_str(), runs);
  std::printf("%-4s %10s %11s %10s %11s %10s %12s %10s %10s %12s %11s\n", "", "patch (B)",
              "create (ms)", "apply (ms)", "cmp (ms)", "cat (ms)", "create/apply", "create/cmp",
              "create/cat", "create peak", "apply peak");
  for (const Pair& pair : kPairs) {
    const std::string original = (dir / (std::string(pair.name) + "-original.bin")).string();
    const std::string modified = (dir / (std::string(pair.name) + "-modified.bin")).string();
    const std::string patch = (dir / (std::string(pair.name) + "-made.zqv")).string();
    const std::string work = (dir / (std::string(pair.name) + "-work.bin")).string();
    const std::vector<std::string> create = {"create", original, modified, "-o", patch, "--force"};
    RunProgram(program, create);  // warms the caches
    // cmp of the pair itself stops at the first difference (and GNU cmp writing to /dev/null
    // does so even with -l): cmp of the modified image with a copy of itself reads two files of
    // the pair's size to their ends. cat of the pair reads each of its files once.
    const std::string copy = (dir / (std::string(pair.name) + "-modified-copy.bin")).string();
    FreshCopy(modified, copy);
    const std::vector<std::string> cmp = {modified, copy};
    const std::vector<std::string> cat = {original, modified};
    RunProgram("/usr/bin/cmp", cmp);
    std::vector<double> createTimes, applyTimes, cmpTimes, catTimes;
    long createPeak = 0, applyPeak = 0;
    for (int i = 0; i < runs; ++i) {
      const ProgramRun made = RunProgram(program, create);
      createTimes.push_back(made.ms);
      createPeak = std::max(createPeak, made.peakKiB);
      FreshCopy(original, work);
      const ProgramRun applied = RunProgram(program, {"apply", patch, work, "--at", "eof"});
      applyTimes.push_back(applied.ms);
      applyPeak = std::max(applyPeak, applied.peakKiB);
      cmpTimes.push_back(RunProgram("/usr/bin/cmp", cmp).ms);
      catTimes.push_back(RunProgram("/usr/bin/cat", cat).ms);
    }
    if (ReadFile(work) != ReadFile(modified))
      Die(std::string(pair.name) + ": apply did not give the modified image");
    const double c = Median(createTimes), a = Median(applyTimes), m = Median(cmpTimes),
                 r = Median(catTimes);
    std::printf(
        "%-4s %10llu %11.2f %10.2f %11.2f %10.2f %11.2fx %9.2fx %9.2fx %8.1f MiB %7.1f MiB  %s\n",
        pair.name, static_cast<unsigned long long>(fs::file_size(patch)), c, a, m, r, c / a, c / m,
        c / r, static_cast<double>(createPeak) / 1024.0, static_cast<double>(applyPeak) / 1024.0,
        c / a <= 1.5 ? "ok" : "OVER 1.5x");
    std::fflush(stdout);
  }
  std::printf("\n");
  for (const Pair& pair : kPairs) std::printf("%s: %s\n", pair.name, pair.summary);
}

// What a shell command prints; dies when it fails.
std::string CommandOutput(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) Die("cannot run " + command);
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) Die(command + " failed:\n" + output);
  return output;
}

// The number in output after key (at its start when key is empty); dies when there is none.
double NumberAfter(const std::string& output, const std::string& key = "") {
  const std::size_t at = key.empty() ? 0 : output.find(key);
  if (at == std::string::npos) Die("no number after \"" + key + "\" in:\n" + output);
  return std::atof(output.c_str() + at + key.size());
}

// The web page's budgets, measured in this one run: its files compressed, and W2 in the
// page against zqv-patch apply as a whole process, taking medians of each.
void WebBudgets(const fs::path& dir, const std::string& program, int runs, const fs::path& page) {
  std::printf("\nThe web page (%s) in Chromium, against %s\n\n", page.c_str(), program.c_str());
  std::printf("%-46s %14s %12s %-5s %s\n", "", "measured", "budget", "", "");
  // Every file the page serves: the page, its program, its icons, its manifest and its worker.
  double compressed = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(page)) {
    if (!file.is_regular_file()) continue;
    compressed += NumberAfter(CommandOutput("gzip -9c '" + file.path().string() + "' | wc -c"));
  }
  PrintBudget({"page files, gzip -9", compressed / 1024.0, "KiB", 400}, "");

  // W2, and W2's patch on a ROM of 32 MiB: the page reads the whole ROM at Go and writes it
  // whole, so its time and memory grow with the ROM's size where apply's do not.
  const int pageRuns = std::min(runs, 7);
  const std::string patch = PatchPath(dir, "W2").string();
  {
    Rng rng(0x5A51'0320);
    WriteRandomFile(RomPath(dir, "web32"), 32 * kMiB, rng);
  }
  struct PageRom {
    const char* what;
    const char* name;
  };
  for (const PageRom& rom : {PageRom{"W2", "W2"}, PageRom{"32 MiB ROM", "web32"}}) {
    const std::string original = RomPath(dir, rom.name).string();
    const std::string work = WorkPath(dir, rom.name).string();
    const double apply = MedianOf(pageRuns, [&] {
      FreshCopy(original, work);
      // The page keeps no undo step.
      return RunProgram(program, {"apply", patch, work, "--at", "0", "--no-undo"}).ms;
    });
    const std::string pageRun =
        CommandOutput("node '" ZQV_WEB_BENCH_SCRIPT "' '" + page.string() + "' '" + patch + "' '" +
                      original + "' " + std::to_string(pageRuns));
    const double inPage = NumberAfter(pageRun, "page-go-ms ");
    // The share of Go that is the browser's own, which no work of the page can make shorter.
    const double stream = NumberAfter(pageRun, "page-stream-ms ");
    // And the browser's own read of both files whole, which Go does since choosing a file reads
    // its header only: shown beside the budget, which it does not change.
    const double read = NumberAfter(pageRun, "page-read-ms ");
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "(page %.2f ms, of which the writable stream alone %.2f ms; the browser's read "
                  "of both files alone %.2f ms; apply %.2f ms)",
                  inPage, stream, read, apply);
    const std::string go = std::string(rom.what) + " in the page, Go / apply";
    const std::string own = std::string(rom.what) + ", Go less the stream / apply";
    if (std::string_view(rom.name) == "W2") PrintBudget({go.c_str(), inPage / apply, "x", 3}, "");
    PrintBudget({own.c_str(), (inPage - stream) / apply, "x", 1.5}, detail);
    const std::string ownest = std::string(rom.what) + ", Go less the stream and the read";
    std::printf("%-46s %10.2f%-4s %12s %-5s %s\n", ownest.c_str(), (inPage - stream - read) / apply,
                "x", "-", "", "(no budget: what is left of the page's own work)");
    if (std::string_view(rom.name) == "web32") {
      // The page's WebAssembly memory after Go, against the ROM's size.
      const double heap = NumberAfter(pageRun, "page-heap-bytes ") / kMiB;
      PrintBudget({"32 MiB ROM, the page's memory after Go", heap, "MiB", 3 * 32 + 16},
                  "(at most 3x the ROM + 16 MiB)");
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--child") {
    return MeasureWorkload(argv[3], argv[2], std::atoi(argv[4]),
                           std::string_view(argv[5]) == "floor");
  }

  int runs = 21;
  std::optional<fs::path> chosenDir;
  std::optional<fs::path> webPage;
  bool keep = false;
  bool infoOnly = false;
  bool createOnly = false;
#ifdef ZQV_PATCH_BINARY
  std::string program = ZQV_PATCH_BINARY;
#else
  std::string program;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      chosenDir = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--info-only") {
      infoOnly = true;
    } else if (arg == "--create-only") {
      createOnly = true;
    } else if (arg == "--web" && i + 1 < argc) {
      webPage = fs::absolute(argv[++i]);
    } else if (arg == "--zqv-patch" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: zqv_bench [--runs N] [--dir FOLDER] [--keep] [--info-only] "
                   "[--create-only] [--zqv-patch PROGRAM] [--web PAGE_FOLDER]\n");
      return 2;
    }
  }

  fs::path base = chosenDir ? *chosenDir : fs::temp_directory_path();
  fs::path dir = base / ("zqv-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The programs run here keep their undo steps in the bench's folder, never the user's.
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  if (createOnly) {
    if (program.empty()) Die("--create-only needs zqv-patch (--zqv-patch PROGRAM)");
    CreateBudgets(dir, program, runs);
    if (!keep) fs::remove_all(dir);
    return 0;
  }
  MakeWorkloads(dir);

  std::printf("ZQV patch run, median of %d runs each; files in %s (%s)\n", runs, dir.c_str(),
              FileSystemName(dir).c_str());
  std::optional<double> engineW2;
  if (!infoOnly) {
    std::printf(
        "floor: the same records memcpy'd into the ROM mapped with mmap; "
        "floor+fsync: and then flushed to disk, as a run must\n\n");
    std::printf("%-4s %12s %10s %13s %17s %21s %10s\n", "", "engine (ms)", "floor (ms)",
                "engine/floor", "floor+fsync (ms)", "engine/(floor+fsync)", "peak (MiB)");
    for (const Workload& w : kWorkloads) {
      const Result r = RunChild(dir, w, runs);
      const double engine = Median(r.engine);
      if (std::string_view(w.name) == "W2") engineW2 = engine;
      std::printf("%-4s %12.2f", w.name, engine);
      if (w.hasFloor) {
        const double floorMs = Median(r.floor);
        const double syncMs = Median(r.floorSync);
        std::printf(" %10.2f %12.2fx %17.2f %20.2fx", floorMs, engine / floorMs, syncMs,
                    engine / syncMs);
      } else {
        std::printf(" %10s %13s %17s %21s", "-", "-", "-", "-");
      }
      std::printf(" %10.1f\n", static_cast<double>(r.peakKiB) / 1024.0);
      std::fflush(stdout);
    }
    std::printf("\n");
    for (const Workload& w : kWorkloads) std::printf("%s: %s\n", w.name, w.summary);
  }

  if (!program.empty()) InfoBudgets(dir, program, runs, engineW2);
  if (!program.empty() && webPage) WebBudgets(dir, program, runs, *webPage);
  if (!program.empty()) CreateBudgets(dir, program, runs);

  if (!keep) fs::remove_all(dir);
  return 0;
}
