// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two images a patch is made from, as create reads, compares and checks them; and the
// refusals that name them. Shared by making the patch and by proving it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/CreatePatch.h"
#include "engine/Prompts.h"
#include "fileio/File.h"

namespace app::create_images {

// Both images are read, compared and checked through windows of this size: small enough that a
// window stays in the processor's cache between its read and its comparison.
inline constexpr std::size_t kChunk = std::size_t{1} << 17;

CreateResult Failure(CreateOutcome outcome, std::string what, std::string system = {});

// A refusal that names the image it is about.
CreateResult Refusal(CreateOutcome outcome, const std::string& image);

// Reads [offset, offset + n) of a file whole, or fails.
[[nodiscard]] bool ReadChunk(fileio::File& file, std::uint64_t offset, std::uint8_t* out,
                             std::size_t n);

// A window's bytes, left as they are on allocation: every use reads into them first, so zeroing
// them would only touch each page one time more.
class Window {
 public:
  void Resize(std::size_t size) {
    bytes_.reset(new std::uint8_t[size]);
    size_ = size;
  }
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

struct Images {
  fileio::File original;
  fileio::File modified;
  std::uint64_t originalLength = 0;
  std::uint64_t modifiedLength = 0;
  // Windows of kChunk bytes, or of the longer image when that is shorter.
  Window a;
  Window b;
  std::string what;  // why reading failed

  // Reads [offset, offset + n) of both, n at most kChunk.
  [[nodiscard]] bool Read(std::uint64_t offset, std::size_t n, bool alsoOriginal = true) {
    if (alsoOriginal && !ReadChunk(original, offset, a.data(), n)) {
      what = "the original could not be read";
      return false;
    }
    if (!ReadChunk(modified, offset, b.data(), n)) {
      what = "the modified image could not be read";
      return false;
    }
    return true;
  }

  // The first offset in [from, to) where the two differ, or `to`; nothing when reading fails.
  [[nodiscard]] std::optional<std::uint64_t> FirstDifference(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at < to; at += kChunk) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
      if (!Read(at, n)) return std::nullopt;
      if (std::memcmp(a.data(), b.data(), n) == 0) continue;
      std::size_t i = 0;
      while (a[i] == b[i]) ++i;
      return at + i;
    }
    return to;
  }

  // One past the last offset in [from, to) where the two differ, or `from`.
  [[nodiscard]] std::optional<std::uint64_t> LastDifferenceEnd(std::uint64_t from,
                                                               std::uint64_t to) {
    for (std::uint64_t end = to; end > from;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - from));
      const std::uint64_t at = end - n;
      if (!Read(at, n)) return std::nullopt;
      if (std::memcmp(a.data(), b.data(), n) != 0) {
        std::size_t i = n;
        while (a[i - 1] == b[i - 1]) --i;
        return at + i;
      }
      end = at;
    }
    return from;
  }
};

// Opens both images and makes their windows.
std::optional<CreateResult> OpenImages(const std::string& original, const std::string& modified,
                                       Images& images);

// An image is taken as a chosen ROM is: refused while another window or process patches it,
// and a run cut short on it undone first, so that the patch is made from what the ROM really
// holds and not from a half-written one.
std::optional<CreateResult> TakeImage(const std::string& image, engine::Prompts& prompts);

// What is wrong with the two images and the patch's name before anything is opened: an image
// that is no plain file (a FIFO, a device or a folder, which would read as empty, or never end),
// or a patch name that leads to one of the images, by any name of it, which even --force must not
// write over. A missing image is left to the opening, which says why.
std::optional<CreateResult> CheckNames(const std::string& original, const std::string& modified,
                                       const std::string& patch);

// Runs the patch through the engine over the original without writing, and compares what the
// ROM would then hold with the modified image as the run goes.
std::optional<CreateResult> Check(const std::string& patch, std::uint64_t bodyStart,
                                  const std::string& original, std::uint64_t target,
                                  Images& images);

}  // namespace app::create_images
