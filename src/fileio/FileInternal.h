// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the two file layers (POSIX and Windows) share; not for use outside them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace fileio::file_internal {

// What an injected fault lets a step do.
enum class Step {
  Proceed,
  Fail,  // fail without effect
  Half,  // do half of the work, then fail
};

// Called before every step that changes a file or a folder.
Step NextStep();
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
