// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

// Stops the fuzzer with a message; libFuzzer then saves the input that broke the invariant.
[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}
#define ZQV_REQUIRE(condition) \
  ((condition) ? (void)0 : ::fuzzing::Broken(#condition, __FILE__, __LINE__))

// A folder of this process's own, in memory when /dev/shm exists so that the many small files
// a fuzz run writes cost no disk. Removed when the process exits normally.
class ScratchDir {
 public:
  static const ScratchDir& Get();

  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes a whole file, replacing what was there; aborts when that is impossible, since every
  // later check would be meaningless.
  std::string Write(const std::string& name, const Bytes& bytes) const;

 private:
  ScratchDir();
  std::string path_;
};

// n bytes of a pattern that differs from zero and from itself shifted, so that a byte written
// at the wrong place or lost shows.
Bytes Pattern(std::size_t n, std::uint8_t seed);

// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, Bytes& out);

bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

// The lowest free descriptor number: the same before and after a call unless the call left a
// file open.
int LowestFreeDescriptor();

}  // namespace fuzzing
