// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Windows1252KeepsEveryByteAsOneCharacter) {
  using namespace std::string_literals;
  // The std::string literal keeps the embedded NUL. NUL, CR and LF come through unchanged.
  EXPECT_EQ(core::DecodeWindows1252("A\0\r\nB"s), "A\0\r\nB"s);
  EXPECT_EQ(core::DecodeWindows1252("\x80"), "\u20AC");  // euro sign
  EXPECT_EQ(core::DecodeWindows1252("\x9F"), "\u0178");
  EXPECT_EQ(core::DecodeWindows1252("\xE9"), "\u00E9");
  // The five bytes the code page leaves undefined keep their own code point.
  EXPECT_EQ(core::DecodeWindows1252("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
}

// The match ignores case and needs no dot, so "GAMEBIN" and a bare "zqv" match. A trailing space,
// or fewer than three characters, fails.
TEST(Text, ExtensionTestTakesTheLastThreeCharactersInAnyCase) {
  struct Case {
    const char* path;
    const char* ext;
    bool matches;
  } cases[] = {
      {"game.bin", "BIN", true},   {"GAME.Bin", "BIN", true},     {"GAMEBIN", "BIN", true},
      {"GAME.SMD", "BIN", false},  {"game.bi", "BIN", false},     {"PATCH.zqv", "ZQV", true},
      {"patch.ZqV", "ZQV", true},  {"PATCHZQV", "ZQV", true},     {"patch.zq", "ZQV", false},
      {"patch.zqv ", "ZQV", false}, {"zqv", "ZQV", true},         {"qv", "ZQV", false},
      {"", "ZQV", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::HasExtension(c.path, c.ext), c.matches) << c.path;
  }
}

TEST(Text, TrimRemovesSpacesOnlyAtTheEnds) {
  using namespace std::string_literals;
  // Only spaces are trimmed: a leading tab and NULs at either end stay.
  EXPECT_EQ(core::TrimSpaces("  MY GAME  "), "MY GAME");
  EXPECT_EQ(core::TrimSpaces("      "), "");
  EXPECT_EQ(core::TrimSpaces("\0AB\0"s), "\0AB\0"s);
  EXPECT_EQ(core::TrimSpaces("\tA "), "\tA");
}

}  // namespace
