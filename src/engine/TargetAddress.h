// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The value of a target address text: the characters after its first two read as a hexadecimal
// number, up to the first character that is no hexadecimal digit.
std::uint64_t TargetAddressValue(std::string_view text);

// The four pointer bytes of a target address text, from its character pairs at positions 3-4,
// 5-6, 7-8 and 9-10 (counting from 1), most significant first. A pair is read as a hexadecimal
// number of at most two digits; a pair that does not start with a digit gives 0.
std::array<std::uint8_t, 4> TargetPointerBytes(std::string_view text);

// "0x" and eight uppercase hexadecimal digits of the low 32 bits of value.
std::string FormatAddress(std::uint64_t value);

// Brings what the user typed into the target address form, or nothing when it is no address:
// "0x"/"0X" followed by hexadecimal digits (at most eight, not counting leading zeros), or a
// decimal number read without regard to the user's locale, rounded half to even, from 0 to
// 4294967295.
std::optional<std::string> NormaliseTargetAddress(std::string_view typed);

}  // namespace engine
