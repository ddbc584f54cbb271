// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Text.h"

#include <array>
#include <cstdint>

#include "base/Utf8.h"

namespace base {
namespace {

// Code points of 0x80..0x9F in Windows-1252; the undefined five keep their own value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Three bytes at most are enough, because every code point passed in is a byte value or a table
// entry, all below U+10000. For example, 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Only ASCII letters are changed, whatever the locale.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string DecodeWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    // A byte outside 0x80..0x9F is its own code point, so 0xE9 becomes U+00E9.
    char32_t cp = (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : char32_t{b};
    AppendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> EncodeWindows1252(std::string_view utf8, std::string* refused) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  auto refuse = [&](std::size_t length) -> std::optional<std::string> {
    // The lambda sees i as it is when called, so refused holds the bytes where the failure
    // happened.
    if (refused) *refused = std::string(utf8.substr(i, length));
    return std::nullopt;
  };
  while (i < utf8.size()) {
    const Utf8Sequence sequence = DecodeUtf8(utf8, i);
    // What is no UTF-8 is refused as far as it goes: a lone lead byte, a lead byte with the
    // continuation bytes before the one that is none, or a whole overlong form or surrogate.
    if (sequence.form != Utf8Form::Valid) return refuse(sequence.length);
    const char32_t cp = sequence.codePoint;
    int byte = -1;
    // ASCII and U+00A0..U+00FF map back to the same byte, so U+00E9 gives 0xE9. Every other code
    // point is looked for in the table, so a C1 code point that is not in it stays at -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      byte = static_cast<int>(cp);
    } else {
      for (std::size_t k = 0; k < kHighControls.size(); ++k) {
        if (kHighControls[k] == cp) byte = static_cast<int>(0x80 + k);
      }
    }
    // A character with no byte, such as U+4E00, is refused, and refused then holds its three
    // bytes.
    if (byte < 0) return refuse(sequence.length);
    out += static_cast<char>(byte);
    i += sequence.length;
  }
  return out;
}

bool HasExtension(std::string_view path, std::string_view extension) {
  // An extension longer than three never matches, and a shorter one matches only a path of its own
  // length. Both "game.zqv" and "XZQV" match ZQV.
  std::string_view tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
  if (tail.size() != extension.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (AsciiUpper(tail[i]) != extension[i]) return false;
  }
  return true;
}

std::string WithSystemText(std::string what, std::string_view system) {
  if (!system.empty()) {
    what += " (";
    what += system;
    what += ')';
  }
  return what;
}

std::string_view TrimSpaces(std::string_view bytes) {
  auto first = bytes.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  auto last = bytes.find_last_not_of(' ');
  // The result is a view into bytes and is valid only while they live; input that is all spaces
  // gives an empty view.
  return bytes.substr(first, last - first + 1);
}

}  // namespace base
