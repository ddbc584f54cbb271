// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace base {

// "0x" and value in uppercase hexadecimal digits, at least `digits` of them, with leading zeros:
// how the program writes every address, offset, opcode and checksum it shows.
inline std::string Hex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return "0x" + text;
}

// An offset in a file, as the program shows it: "0x" and at least eight digits.
inline std::string HexOffset(std::uint64_t offset) {
  return Hex(offset, 8);
}

}  // namespace base
