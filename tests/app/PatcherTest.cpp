// SPDX-License-Identifier: GPL-3.0-or-later
// The actions every front end calls, driven without a window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Patcher.h"
#include "core/File.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

// EOF writes the ROM's length as an address of eight hex digits: from 4 GiB on its top would be
// cut off and the patch's data sent over the ROM's start. The ROMs are sparse: they cost no disk.
TEST(PatcherTest, EofTakesTheEndOfNoRomOf4GiBOrMore) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  struct Case {
    std::uint64_t length;
    const char* address;  // what EOF writes; nothing when it refuses
  } cases[] = {
      {0xFFFFFFFF, "0xFFFFFFFF"},
      {0x100000000, nullptr},
      {0x100000010, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string rom = dir.Write("big.bin", PatternRom(0x200));
    std::filesystem::resize_file(rom, c.length);
    ScriptedPrompts prompts;
    app::Patcher patcher(prompts);
    ASSERT_TRUE(patcher.ChooseRom(rom));
    patcher.Model().OffsetT = "0x200";
    EXPECT_EQ(patcher.TakeEof(), c.address != nullptr);
    if (c.address) {
      EXPECT_EQ(patcher.Model().OffsetT, c.address);
      EXPECT_TRUE(prompts.shown.empty());
      continue;
    }
    EXPECT_EQ(patcher.Model().OffsetT, "0x200");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(prompts.shown[0].text,
              "The ROM is 4 GiB or larger: its end is no address a patch can take.");
    EXPECT_EQ(prompts.shown[0].title, "Error");
    EXPECT_EQ(prompts.shown[0].icon, core::Icon::Warning);
  }
}

// Where the file layer takes files up to a limit (the web page), a larger patch or ROM is
// refused when it is chosen, by Set and by a drop alike, with a message naming the limit, and
// nothing of the choice changes; a file of exactly the limit is taken. The desktops set none.
TEST(PatcherTest, ChoosingRefusesAFileOverTheLimit) {
  EXPECT_FALSE(core::LargestFile().has_value());
  constexpr std::uint64_t kLimit = 1 << 20;
  struct Case {
    const char* what;
    std::uint64_t patchSize;
    std::uint64_t romSize;
    bool drop;
  } cases[] = {
      {"both over the limit, by Set", kLimit + 1, kLimit + 1, false},
      {"both over the limit, dropped", kLimit + 1, kLimit + 1, true},
      {"the patch over it, the ROM at it", kLimit + 1, kLimit, false},
      {"both at the limit", kLimit, kLimit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedStateFolder state(dir.File("state"));
    // Grown with zeros, the patch keeps its magic and texts.
    const std::string patch =
        dir.Write("p.zqv", Patch1(Hex("81 00 01 5A 00"), {"Name", "1", "Me", "Notes"}));
    std::filesystem::resize_file(patch, c.patchSize);
    const std::string rom = dir.Write("r.bin", PatternRom(0x400));
    std::filesystem::resize_file(rom, c.romSize);
    ScriptedPrompts prompts;
    app::Patcher patcher(prompts);
    patcher.LimitFileSize(kLimit);
    const core::WindowModel before = patcher.Model();
    if (c.drop) {
      patcher.ChooseFiles({patch, rom});
    } else {
      patcher.ChoosePatch(patch);
      patcher.ChooseRom(rom);
    }
    const bool patchTaken = c.patchSize <= kLimit;
    const bool romTaken = c.romSize <= kLimit;
    EXPECT_EQ(patcher.Session().PatchPath.empty(), !patchTaken);
    EXPECT_EQ(patcher.Model().FileT, patchTaken ? patcher.Session().PatchPath : before.FileT);
    EXPECT_EQ(patcher.Model().NameT, patchTaken ? "Name" : "");
    EXPECT_EQ(patcher.Session().RomPath.empty(), !romTaken);
    EXPECT_EQ(patcher.Model().ROMT, romTaken ? patcher.Session().RomPath : before.ROMT);
    EXPECT_EQ(patcher.Model().Offset_EOF.Enabled, romTaken);
    EXPECT_EQ(patcher.Model().Go.Enabled, patchTaken && romTaken);
    ASSERT_EQ(prompts.shown.size(), (patchTaken ? 0u : 1u) + (romTaken ? 0u : 1u));
    for (const auto& shown : prompts.shown) {
      EXPECT_EQ(shown.text,
                "The file is too large for this page: it takes files of at most 1 MiB.");
      EXPECT_EQ(shown.title, "Error");
      EXPECT_EQ(shown.icon, core::Icon::Warning);
    }
  }
}

}  // namespace
