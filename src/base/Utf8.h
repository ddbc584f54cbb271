// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The program's one UTF-8 decoder: JSON's escaping, the Windows-1252 encoder and zqv-patch's
// "U+XXXX" all read UTF-8 through it, so they agree on what is well-formed.
namespace base {

enum class Utf8Form {
  Valid,            // a well-formed sequence
  NoCharacter,      // the form of a sequence, lead and continuation bytes all there, but for an
                    // overlong form, a surrogate or a code point above U+10FFFF
  BadContinuation,  // a byte that should continue the sequence does not
  CutOff,           // the lead byte asks for more bytes than the text still holds
  BadLead,          // a byte no sequence starts with: a continuation byte, 0xC0, 0xC1, 0xF5..0xFF
};

struct Utf8Sequence {
  Utf8Form form = Utf8Form::BadLead;
  // Valid and NoCharacter: the bytes of the sequence; BadContinuation: the lead byte and the
  // continuation bytes before the one that is none; CutOff and BadLead: 1, the lead byte.
  std::size_t length = 1;
  // Valid and NoCharacter: what the bytes encode.
  char32_t codePoint = 0;
};

// The sequence that starts at text[at]; at must lie inside text. The lead byte decides the
// length (1 below 0x80, 2 for 0xC2..0xDF, 3 for 0xE0..0xEF, 4 for 0xF0..0xF4), whether the text
// holds that many bytes is checked next, then each continuation byte in turn, and last the
// code point.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at);

}  // namespace base
