// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/Openers.h"
#include "patchfile/RomInfo.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

// A ROM of n bytes (0x20-filled) with the title and product code fields written in.
Bytes Rom(std::size_t n, std::string_view title, std::string_view code) {
  // The buffer is made at least 0x18E bytes so both copies always fit; resize then cuts it to n.
  // For n = 335 the title is written and then partly cut away, so the title field that ends at
  // 0x150 is incomplete.
  Bytes rom(std::max<std::size_t>(n, 0x18E), ' ');
  std::copy(title.begin(), title.end(), rom.begin() + 0x120);
  std::copy(code.begin(), code.end(), rom.begin() + 0x180);
  rom.resize(n);
  return rom;
}

class RomInfoTest : public ::testing::Test {
 protected:
  void Read(const Bytes& rom) {
    session.RomPath = dir.Write("rom.bin", rom);
    app::ShowRomInfo(session, model);
  }
  TempDir dir;
  engine::PatchSession session;
  app::WindowModel model;
};

TEST_F(RomInfoTest, ShowsTitleAndCodeWithoutSurroundingSpaces) {
  Read(Rom(0x200, "  MY  GAME", "GM 00001234-00"));
  EXPECT_EQ(model.RNameT, "MY  GAME");
  EXPECT_EQ(model.IDT, "GM 00001234-00");
}

TEST_F(RomInfoTest, OnlySpacesAreTrimmedNotZeros) {
  using namespace std::string_literals;
  Bytes rom = Rom(0x200, "", "");
  std::fill(rom.begin() + 0x120, rom.begin() + 0x150, 0x00);
  rom[0x121] = 'A';
  Read(rom);
  // The whole 48-byte title field from 0x120 to 0x150 comes back with its zero bytes in place,
  // which shows that only spaces are trimmed.
  EXPECT_EQ(model.RNameT, "\0A"s + std::string(46, '\0'));
  // Rom was given an empty code, so the code field is still all fill spaces and trims down to
  // nothing.
  EXPECT_EQ(model.IDT, "");  // 14 spaces
}

TEST_F(RomInfoTest, ShortRomsFillOnlyTheFieldsTheyHold) {
  struct Case {
    std::size_t size;
    bool title;
    bool code;
  } cases[] = {{335, false, false}, {336, true, false}, {397, true, false}, {398, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Both fields are reset in every case, so a field that is left unread shows "before" and not
    // the value from the previous case.
    model.RNameT = "before";
    model.IDT = "before";
    Read(Rom(c.size, "TITLE", "CODE"));
    EXPECT_EQ(model.RNameT, c.title ? "TITLE" : "before");
    EXPECT_EQ(model.IDT, c.code ? "CODE" : "before");
  }
}

TEST_F(RomInfoTest, MissingFileChangesNothing) {
  model.RNameT = "before";
  // The file is named inside the temporary folder but never written.
  session.RomPath = dir.File("gone.bin");
  app::ShowRomInfo(session, model);
  EXPECT_EQ(model.RNameT, "before");
}

TEST(RomPath, ExtensionTest) {
  EXPECT_TRUE(patchfile::IsRomPath("game.bin"));
  EXPECT_TRUE(patchfile::IsRomPath("GAME.Bin"));
  // The expectations show that a name ending in "bin", in any case and even with no dot, counts as
  // a ROM path.
  EXPECT_TRUE(patchfile::IsRomPath("GAMEBIN"));
  EXPECT_FALSE(patchfile::IsRomPath("GAME.SMD"));
  EXPECT_FALSE(patchfile::IsRomPath("game.bi"));
}

}  // namespace
