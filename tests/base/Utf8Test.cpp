// SPDX-License-Identifier: GPL-3.0-or-later
// The one UTF-8 decoder: what it takes as a character, and how far it reads what is none.
#include <gtest/gtest.h>

#include <string_view>

#include "base/Utf8.h"

namespace {

using base::Utf8Form;

// DecodeUtf8 reads one sequence from a position and returns its form, the bytes it covers and, for
// Valid and NoCharacter, the value decoded.
TEST(Utf8, DecodesOneSequenceAndSaysHowFarItReaches) {
  struct Case {
    const char* name;
    std::string_view text;  // the sequence starts at its first byte
    Utf8Form form;
    std::size_t length;
    char32_t codePoint;  // Valid and NoCharacter only
  } cases[] = {
      {"ASCII, the rest unread", "Ab", Utf8Form::Valid, 1, 'A'},
      {"a NUL", std::string_view("\0", 1), Utf8Form::Valid, 1, 0},
      {"the least two-byte form", "\xC2\x80", Utf8Form::Valid, 2, 0x80},
      {"the greatest two-byte form", "\xDF\xBF", Utf8Form::Valid, 2, 0x7FF},
      {"the least three-byte form", "\xE0\xA0\x80", Utf8Form::Valid, 3, 0x800},
      {"the last before the surrogates", "\xED\x9F\xBF", Utf8Form::Valid, 3, 0xD7FF},
      {"the first after the surrogates", "\xEE\x80\x80", Utf8Form::Valid, 3, 0xE000},
      {"the least four-byte form", "\xF0\x90\x80\x80", Utf8Form::Valid, 4, 0x10000},
      {"the greatest code point", "\xF4\x8F\xBF\xBF", Utf8Form::Valid, 4, 0x10FFFF},
      {"an overlong three-byte form", "\xE0\x9F\xBF", Utf8Form::NoCharacter, 3, 0x7FF},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", Utf8Form::NoCharacter, 4, 0xFFFF},
      {"a surrogate", "\xED\xA0\x80", Utf8Form::NoCharacter, 3, 0xD800},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", Utf8Form::NoCharacter, 4, 0x110000},
      {"a second byte that continues nothing",
       "\xC3"
       "A",
       Utf8Form::BadContinuation, 1, 0},
      {"a third byte that continues nothing",
       "\xE2\x82"
       "A",
       Utf8Form::BadContinuation, 2, 0},
      {"a sequence the text cuts off", "\xE2\x82", Utf8Form::CutOff, 1, 0},
      {"a lone continuation byte", "\x80", Utf8Form::BadLead, 1, 0},
      {"an overlong two-byte lead", "\xC0\x80", Utf8Form::BadLead, 1, 0},
      {"a lead beyond U+10FFFF", "\xF5\x80\x80\x80", Utf8Form::BadLead, 1, 0},
      {"0xFF", "\xFF", Utf8Form::BadLead, 1, 0},
  };
  // NoCharacter covers a whole well-formed sequence whose value is no allowed character (overlong,
  // surrogate, past U+10FFFF); BadContinuation covers the bytes before the one that breaks it, 2
  // for E2 82 41; CutOff and BadLead cover one byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Utf8Sequence sequence = base::DecodeUtf8(c.text, 0);
    EXPECT_EQ(sequence.form, c.form);
    EXPECT_EQ(sequence.length, c.length);
    // codePoint is left unchecked for the other forms.
    if (c.form == Utf8Form::Valid || c.form == Utf8Form::NoCharacter) {
      EXPECT_EQ(sequence.codePoint, c.codePoint);
    }
  }
  // From inside a text: only what follows counts.
  EXPECT_EQ(base::DecodeUtf8("x\xC3\xA9", 1).codePoint, U'\u00E9');
  // A lead at the text's end is CutOff, not BadContinuation.
  EXPECT_EQ(base::DecodeUtf8("x\xC3", 1).form, Utf8Form::CutOff);
}

}  // namespace
