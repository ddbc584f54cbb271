// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace app {

enum class ConvertOutcome {
  Written,         // the plain image is there, whole
  NotInterleaved,  // the source is no interleaved image; nothing was written
  TargetExists,    // a file of the target's name is there already; it was left alone
  Failed,          // reading or writing failed; nothing was left behind
};

struct ConvertResult {
  ConvertOutcome outcome = ConvertOutcome::Failed;
  std::uint64_t length = 0;  // of the plain image written
  std::string what;          // for Failed
  std::string system;        // the system's words, or empty
};

// Writes the plain image of the interleaved image at `from` as the new file `to`, whole or not at
// all: into a hidden file in the target's folder, flushed, and only then given its name.
ConvertResult ConvertInterleavedImage(const std::string& from, const std::string& to);

}  // namespace app
