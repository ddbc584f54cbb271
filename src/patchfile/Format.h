// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

// Byte layout of ZQV patch files. All numbers in a patch are big-endian.
namespace patchfile {

inline constexpr std::string_view kMagic = "ZQV";
inline constexpr std::string_view kPatchExtension = "ZQV";
inline constexpr std::string_view kRomExtension = "BIN";

inline constexpr std::uint64_t kVersionOffset = 3;
inline constexpr std::uint8_t kTextTerminator = 0xFF;

// Version-1 opcodes; the ranges include both ends.
inline constexpr std::uint8_t kOpInsertFile = 0x00;
inline constexpr std::uint8_t kOpReserveFirst = 0x40;  // slot 1
inline constexpr std::uint8_t kOpReserveLast = 0x4F;   // slot 16
inline constexpr std::uint8_t kOpRecordBlock = 0x80;
inline constexpr std::uint8_t kOpDataBlock = 0x81;
inline constexpr std::uint8_t kOpTableFirst = 0xF0;  // one address
inline constexpr std::uint8_t kOpTableLast = 0xFF;   // sixteen addresses

// A record whose first byte is this is a pointer record in version 0 and a no-op in version 1.
inline constexpr std::uint8_t kPointerRecordMark = 0xFF;

// Cartridge header fields shown for a ROM.
inline constexpr std::uint64_t kRomTitleOffset = 0x120;
inline constexpr std::size_t kRomTitleLength = 48;
inline constexpr std::uint64_t kRomCodeOffset = 0x180;
inline constexpr std::size_t kRomCodeLength = 14;

// Reads a signed 16-bit big-endian length; a high byte of 0x80 or more is out of range.
inline bool ToSigned16(std::uint8_t high, std::uint8_t low, std::int32_t& value) {
  if (high >= 0x80) return false;
  value = high * 256 + low;
  return true;
}

}  // namespace patchfile
