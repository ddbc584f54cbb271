// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/FaultSteps.h"
#include "support/Fixtures.h"

namespace testing_support {

// The whole file, read through the file layer, which takes names in any script on every system;
// empty when it cannot be read.
inline Bytes ReadThroughFileLayer(const std::string& path) {
  fileio::File file = fileio::File::OpenForReading(path);
  const auto length = file.Length();
  Bytes bytes(length ? static_cast<std::size_t>(*length) : 0);
  if (!length || !file.ReadExact(bytes.data(), bytes.size())) return {};
  return bytes;
}

// Leaves the file at path as a process killed in the middle of its write-back leaves it: bytes
// written at offset, committed with a death at the first step, counted from 1, that leaves the
// file changed, and its journal behind. Deaths before that are cleared up on the way. False when
// no step changed the file.
inline bool LeaveACutShortCommit(const std::string& path, std::uint64_t offset,
                                 const Bytes& bytes) {
  const Bytes before = ReadThroughFileLayer(path);
  std::optional<engine::RomImage> image;
  bool ready = false;
  bool cutShort = false;
  ForEachFaultStep(
      {.mode = fileio::FaultPlan::Mode::Crash, .upTo = 59},
      [&] {
        image.emplace();
        ready =
            image->Open(path) && image->Seek(offset) && image->Write(bytes.data(), bytes.size());
      },
      [&] {
        if (ready) (void)image->Commit();  // killed by the fault plan
      },
      [&](FaultRun& run) {
        image.reset();
        cutShort = ready && ReadThroughFileLayer(path) != before;
        if (!ready || cutShort) {
          run.Stop();
          return;
        }
        (void)journal::RecoverFile(
            path);  // died before the file was touched: clear up and die later
      });
  return cutShort;
}

}  // namespace testing_support
