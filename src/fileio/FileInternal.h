// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the file layers (POSIX, Windows and the browser) share; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace fileio::file_internal {

// The fault plan's gate, which every step that changes a file or a folder passes first. A step
// done whole or not at all (a flush, a truncation, a creation, a removal): true when it goes
// ahead; false when it is to fail without effect, as the step planned to fail does, and a
// crash's step and every step after a crash.
bool StepGoesAhead();
// A write of `total` bytes, the one step that a crash cuts short.
struct WriteStep {
  bool fails = false;     // fail at once, without effect
  std::size_t bytes = 0;  // how many of the first bytes to write: all, or half at a crash
  bool torn = false;      // fail once they are written: the crash cut the write short
};
WriteStep NextWrite(std::size_t total);
// Whether reads are to fail now.
bool ReadsFail();
// Whether listing folder is to fail now.
bool ListingFails(const std::string& folder);
// Whether files without a name are to be refused as unknown to the file system.
bool UnnamedFilesRefused();
// Whether closes are to report a failure now.
bool ClosesFail();
// Notes a folder flushed, for FoldersSynced.
void NoteFolderSynced(const std::string& folder);

// Whether [offset, offset + n) lies within what a file offset can express.
inline bool FitsOffset(std::uint64_t offset, std::size_t n) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return offset <= kMax && n <= kMax - offset;
}

}  // namespace fileio::file_internal
