// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "base/Text.h"

namespace {

// Each byte becomes one character: NUL, CR and LF pass as they are, while 0x80, 0x9F and 0xE9
// become U+20AC, U+0178 and U+00E9 in UTF-8.
TEST(Text, Windows1252KeepsEveryByteAsOneCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in both strings.
  EXPECT_EQ(base::DecodeWindows1252("A\0\r\nB"s), "A\0\r\nB"s);
  EXPECT_EQ(base::DecodeWindows1252("\x80"), "\u20AC");  // euro sign
  EXPECT_EQ(base::DecodeWindows1252("\x9F"), "\u0178");
  EXPECT_EQ(base::DecodeWindows1252("\xE9"), "\u00E9");
  // The five bytes the code page leaves undefined keep their own code point.
  EXPECT_EQ(base::DecodeWindows1252("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
}

TEST(Text, Windows1252EncodingGivesBackEveryByteAndRefusesWhatItLacks) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Decoding all 256 bytes and encoding the result must give them back, so no two bytes decode to
  // the same character.
  EXPECT_EQ(base::EncodeWindows1252(base::DecodeWindows1252(all)), all);

  struct Case {
    const char* name;
    const char* utf8;
    const char* refused;  // the first character (or bytes) refused
  } cases[] = {
      {"U+0080, whose byte is the euro sign", "ab\u0080", "\u0080"},
      {"a Latin letter beyond the code page", "\u0101", "\u0101"},
      {"a character beyond the basic plane", "x\U0001F600", "\U0001F600"},
      {"an overlong form", "\xC0\x80", "\xC0"},
      {"a lone continuation byte", "\x80", "\x80"},
      {"a sequence cut short", "\xC3", "\xC3"},
      {"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"an overlong three-byte form", "\xE0\x80\x80", "\xE0\x80\x80"},
      {"a code point beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"a sequence broken after two bytes",
       "\xE2\x82"
       "A",
       "\xE2\x82"},
  };
  // For a character the code page lacks the whole character is reported; for malformed UTF-8 the
  // bytes rejected, only C0 of an overlong two-byte form but all three of an encoded surrogate.
  // U+0080 is refused because byte 0x80 decodes to the euro sign instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refused;
    EXPECT_EQ(base::EncodeWindows1252(c.utf8, &refused), std::nullopt);
    EXPECT_EQ(refused, c.refused);
  }
}

// HasExtension compares the last three characters without case and needs no dot, so zqv alone
// matches while qv and an empty path are too short.
TEST(Text, ExtensionTestTakesTheLastThreeCharactersInAnyCase) {
  struct Case {
    const char* path;
    const char* ext;
    bool matches;
  } cases[] = {
      {"game.bin", "BIN", true},    {"GAME.Bin", "BIN", true}, {"GAMEBIN", "BIN", true},
      {"GAME.SMD", "BIN", false},   {"game.bi", "BIN", false}, {"PATCH.zqv", "ZQV", true},
      {"patch.ZqV", "ZQV", true},   {"PATCHZQV", "ZQV", true}, {"patch.zq", "ZQV", false},
      {"patch.zqv ", "ZQV", false}, {"zqv", "ZQV", true},      {"qv", "ZQV", false},
      {"", "ZQV", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::HasExtension(c.path, c.ext), c.matches) << c.path;
  }
}

TEST(Text, TrimRemovesSpacesOnlyAtTheEnds) {
  using namespace std::string_literals;
  // Only spaces go: a tab or NUL at either end stays.
  EXPECT_EQ(base::TrimSpaces("  MY GAME  "), "MY GAME");
  EXPECT_EQ(base::TrimSpaces("      "), "");
  EXPECT_EQ(base::TrimSpaces("\0AB\0"s), "\0AB\0"s);
  EXPECT_EQ(base::TrimSpaces("\tA "), "\tA");
}

}  // namespace
