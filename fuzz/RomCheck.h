// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "FuzzFiles.h"
#include "RunModel.h"

namespace fuzzing {

// Compares the ROM file after a run with the model: its length (never below the original), the
// original bytes where nothing was written, every byte the model wrote, and zeros in every
// other stretch of data past the original end. Holes of the sparse file read as zeros and are
// skipped, so a ROM that grew to 16 MiB costs no more than one that did not.
void CheckRomFile(const std::string& path, const Bytes& original, const ModelRun& model);

}  // namespace fuzzing
