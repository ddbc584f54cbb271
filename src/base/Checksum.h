// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base {

// A fast 64-bit checksum in four lanes of 8-byte words (the round of the xxHash family). It
// tells a journal written whole from one cut short or damaged, and a ROM that still holds what
// a run wrote from one changed since, at memory speed, since a large patch writes megabytes. Not
// for telling anything from a forgery.
class Checksum {
 public:
  void Add(const std::uint8_t* data, std::size_t n) {
    total_ += n;
    if (pending_ > 0) {
      const std::size_t take = std::min(n, kStripe - pending_);
      std::memcpy(buffer_ + pending_, data, take);
      pending_ += take;
      data += take;
      n -= take;
      if (pending_ < kStripe) return;
      Stripe(buffer_);
      pending_ = 0;
    }
    for (; n >= kStripe; data += kStripe, n -= kStripe) Stripe(data);
    std::memcpy(buffer_, data, n);
    pending_ = n;
  }

  std::uint64_t Value() const {
    std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                      std::rotl(lanes_[3], 18);
    for (std::uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
    h += total_;
    for (std::size_t i = 0; i < pending_; ++i) {
      h ^= buffer_[i] * kPrime5;
      h = std::rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

 private:
  static constexpr std::size_t kStripe = 32;
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
  static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
  static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

  static std::uint64_t Round(std::uint64_t acc, std::uint64_t word) {
    return std::rotl(acc + word * kPrime2, 31) * kPrime1;
  }
  void Stripe(const std::uint8_t* p) {
    // One load per word; the value is that of the little-endian word wherever this runs.
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    for (int i = 0; i < 4; ++i) {
      if constexpr (std::endian::native == std::endian::big) {
        words[i] = 0;
        for (int b = 7; b >= 0; --b) words[i] = words[i] << 8 | p[8 * i + b];
      }
      lanes_[i] = Round(lanes_[i], words[i]);
    }
  }

  std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::uint8_t buffer_[kStripe] = {};
  std::size_t pending_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace base
