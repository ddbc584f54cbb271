// SPDX-License-Identifier: GPL-3.0-or-later
// The actions every front end calls, driven without a window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Patcher.h"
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

}  // namespace
