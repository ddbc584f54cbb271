// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/RomFormat.h"

#include <cstring>
#include <vector>

#include "patchfile/RomInfo.h"

namespace patchfile {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EndsWithNoCase(std::string_view path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  const std::string_view tail = path.substr(path.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (Upper(tail[i]) != Upper(suffix[i])) return false;
  }
  return true;
}

}  // namespace

bool IsPlainImageName(std::string_view path) {
  return IsRomPath(path) || EndsWithNoCase(path, ".md") || EndsWithNoCase(path, ".gen");
}

// Each 16 KiB block splits at kHalf = 8192: block[0] becomes plain[1] and block[8192] becomes
// plain[0], so the first half fills the odd offsets and the second half the even ones.
void Deinterleave(const std::uint8_t* block, std::uint8_t* plain) {
  constexpr std::size_t kHalf = kInterleavedBlockSize / 2;
  for (std::size_t i = 0; i < kHalf; ++i) {
    plain[2 * i + 1] = block[i];
    plain[2 * i] = block[kHalf + i];
  }
}

// Only the first block is read and put back, since 0x100 falls inside it, so the test costs one
// read of 16896 bytes whatever the file's length.
bool IsInterleavedImage(fileio::File& file) {
  // The length must be the header plus at least one whole block: 512 + 2 × 16384 = 33280 passes,
  // while 33281 or anything under 16896 fails before any read.
  const auto length = file.Length();
  if (!length || *length < kInterleavedHeaderSize + kInterleavedBlockSize ||
      (*length - kInterleavedHeaderSize) % kInterleavedBlockSize != 0) {
    return false;
  }
  std::vector<std::uint8_t> bytes(kInterleavedHeaderSize + kInterleavedBlockSize);
  const auto got = file.ReadAt(0, bytes.data(), bytes.size());
  // A failed or short read counts as not interleaved, the same as a header without the two marker
  // bytes.
  if (!got || *got != bytes.size() || bytes[8] != 0xAA || bytes[9] != 0xBB) return false;
  std::vector<std::uint8_t> plain(kInterleavedBlockSize);
  Deinterleave(bytes.data() + kInterleavedHeaderSize, plain.data());
  return std::memcmp(plain.data() + 0x100, "SEGA", 4) == 0;
}

bool IsInterleavedImage(const std::string& path) {
  fileio::File file = fileio::File::OpenForReading(path);
  return file.IsOpen() && IsInterleavedImage(file);
}

}  // namespace patchfile
