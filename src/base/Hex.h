// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The program's one hex formatter: every address, offset, opcode, checksum and byte it shows in
// hexadecimal is written here.
namespace base {

enum class HexLetters { Upper, Lower };

// Appends value in hexadecimal digits, at least `digits` of them, with leading zeros. By hand
// rather than by printf: a listing of a patch of a million records formats millions of these,
// and printf would take most of its time.
inline void AppendHexDigits(std::string& out, std::uint64_t value, int digits,
                            HexLetters letters = HexLetters::Upper) {
  const char* const kDigits =
      letters == HexLetters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[16];  // a 64-bit value has at most 16 digits
  int n = 0;
  do {
    text[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  if (n < digits) out.append(static_cast<std::size_t>(digits - n), '0');
  while (n > 0) out += text[--n];
}

// value in uppercase hexadecimal digits, at least `digits` of them, with leading zeros and
// without a prefix: "00FF" for U+00FF.
inline std::string HexDigits(std::uint64_t value, int digits) {
  std::string text;
  AppendHexDigits(text, value, digits);
  return text;
}

// "0x" and HexDigits: how the program writes every address, offset, opcode and checksum it
// shows.
inline std::string Hex(std::uint64_t value, int digits) {
  std::string text = "0x";
  AppendHexDigits(text, value, digits);
  return text;
}

// An offset in a file, as the program shows it: "0x" and at least eight digits.
inline std::string HexOffset(std::uint64_t offset) {
  return Hex(offset, 8);
}

}  // namespace base
