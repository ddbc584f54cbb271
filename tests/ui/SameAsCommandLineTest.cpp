// SPDX-License-Identifier: GPL-3.0-or-later
// The window and zqv-patch do the same thing with the same patch: one implementation of the
// actions serves both, and this keeps it so.
#include "WindowDriver.h"
#include "support/Program.h"
#include "support/SameAsCommandLine.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;

// The cases are shared with the native Windows window (support/SameAsCommandLine.cpp).
TEST_F(WindowTest, TheCommandLineAndTheWindowWriteTheSameRomAndSayTheSame) {
  ScopedStateFolder state(dir.File("state"));
  ExpectTheWindowToDoAsTheCommandLine(
      ZQV_PATCH_BINARY, dir, prompts,
      {[this](const char* button) { Click(button); },
       [this](const std::string& address) { EnterAddress(address); }, ReadFile});
}

// A patch made by `zqv-patch create` gives the modified ROM through the window's Go, at the end
// of the ROM and at the address the command names for changes that records cannot reach.
TEST_F(WindowTest, APatchMadeByCreateGivesTheModifiedRomThroughGo) {
  ScopedStateFolder state(dir.File("state"));
  const Bytes original = PatternRom(0x1000000);  // 16 MiB: 0xFF0000 and above exist
  Bytes grown = original;
  grown[0x200] ^= 0xFF;
  grown.insert(grown.end(), 70000, 0xAB);
  Bytes high = original;
  high[0x300] ^= 0xFF;
  high[0xFF8000] ^= 0xFF;
  struct Case {
    const char* name;
    const Bytes* modified;
    std::string address;  // as the command prints it
  } cases[] = {{"growth, at eof", &grown, "eof"}, {"a change above 0xFF0000", &high, "0x00FF8000"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = "create" + std::to_string(++n);
    const std::string from = dir.Write(stem + "-original.bin", original);
    const std::string to = dir.Write(stem + "-modified.bin", *c.modified);
    const std::string patch = dir.File(stem + ".zqv");
    const ProgramRun made = RunProgram(ZQV_PATCH_BINARY, {"create", from, to, "-o", patch});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("--at " + c.address + "\n"), std::string::npos) << made.out;

    prompts = {};
    prompts.files = {patch, from};
    Click("Set_File");
    Click("Set_ROM");
    EnterAddress(c.address);
    Click("Go");
    ASSERT_FALSE(prompts.Messages().empty());
    EXPECT_EQ(prompts.Messages().back().text, "Patching complete!");
    EXPECT_TRUE(ReadFile(from) == *c.modified);
  }
}

}  // namespace
