// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Parses "81 00 03 11 22 33" (hex pairs, blanks ignored) so that fixtures read like the byte
// listings in patch documentation.
Bytes Hex(std::string_view text);

// The bytes of s followed by the 0xFF that ends a patch text.
Bytes Text(std::string_view s);

// Concatenates byte pieces.
Bytes Join(std::initializer_list<Bytes> pieces);

// A whole patch file: "ZQV", the version byte, for version 0 the two header values, four texts,
// then the body.
Bytes Patch0(std::uint16_t recordAreaEnd, std::uint16_t dataLength, const Bytes& body,
             std::initializer_list<std::string_view> texts = {"", "", "", ""});
Bytes Patch1(const Bytes& body, std::initializer_list<std::string_view> texts = {"", "", "", ""});

// A fresh folder below the system's temporary folder, removed again with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }
  // Writes a file and returns its full path.
  std::string Write(std::string_view name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// A ROM image of n bytes whose byte i is (i * 7 + 3) & 0xFF, so any stray write shows.
Bytes PatternRom(std::size_t n);

}  // namespace testing_support
