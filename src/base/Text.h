// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Texts in patches and ROM headers are 8-bit characters, one per byte. We show them as
// Windows-1252; the five bytes that code page leaves undefined map to the code points of the
// same value. Returns UTF-8. Every byte stays, 0x00, CR and LF included.
std::string DecodeWindows1252(std::string_view bytes);

// The other way: UTF-8 text as the bytes DecodeWindows1252 shows as that text. Nothing when a
// character has no such byte, or the text is no UTF-8; then `refused` (when given) holds the
// first such character as UTF-8, or the first bytes that are no UTF-8.
std::optional<std::string> EncodeWindows1252(std::string_view utf8, std::string* refused = nullptr);

// True when the last three characters of path (all of it when shorter), upper-cased, equal
// extension (given in upper case). No dot is required.
bool HasExtension(std::string_view path, std::string_view extension);

// A failure's own words followed by the system's, when it said something: "what (system)".
std::string WithSystemText(std::string what, std::string_view system);

// Removes leading and trailing 0x20 bytes only.
std::string_view TrimSpaces(std::string_view bytes);

}  // namespace base
