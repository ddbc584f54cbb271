// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fileio {

// A file's bytes read forward through one window: a range near the last one asked for comes
// from memory, so thousands of small ranges in offset order cost a few large reads.
class ReadAhead {
 public:
  // Reads up to n bytes at offset into data: the count (short at the end), or nothing on an
  // error.
  using ReadAt =
      std::function<std::optional<std::size_t>(std::uint64_t, std::uint8_t*, std::size_t)>;

  // The window's memory is left as it comes: every use reads into it first.
  ReadAhead(ReadAt read, std::size_t size)
      : read_(std::move(read)), bytes_(new std::uint8_t[size]), size_(size) {}

  std::size_t Size() const { return size_; }

  // [offset, offset + n) of the file, n at most Size(); null when the file ends before its end
  // or cannot be read.
  [[nodiscard]] const std::uint8_t* At(std::uint64_t offset, std::size_t n) {
    if (offset < start_ || offset - start_ > valid_ || n > valid_ - (offset - start_)) {
      const auto got = read_(offset, bytes_.get(), size_);
      if (!got) return nullptr;
      start_ = offset;
      valid_ = *got;
      if (n > valid_) return nullptr;
    }
    return bytes_.get() + (offset - start_);
  }

 private:
  ReadAt read_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
  std::uint64_t start_ = 0;
  std::size_t valid_ = 0;
};

}  // namespace fileio
