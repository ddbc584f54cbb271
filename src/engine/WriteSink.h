// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Takes a run's writes as they come, for a dry run that is checked as it goes rather than held
// in the ROM's image (RomImage::SendWritesTo).
class WriteSink {
 public:
  virtual void Take(std::uint64_t offset, const std::uint8_t* data, std::size_t n) = 0;

 protected:
  ~WriteSink() = default;
};

}  // namespace engine
