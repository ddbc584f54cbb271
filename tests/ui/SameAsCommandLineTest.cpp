// SPDX-License-Identifier: GPL-3.0-or-later
// The window and zqv-patch do the same thing with the same patch: one implementation of the
// actions serves both, and this keeps it so.
#include "WindowDriver.h"
#include "support/Program.h"
#include "support/SideBySide.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;

TEST_F(WindowTest, TheCommandLineAndTheWindowWriteTheSameRom) {
  ScopedStateFolder state(dir.File("state"));
  const Bytes insert = Join({Hex("00"), Text("Pick"), Text("Data|*.dat|*.*")});
  struct Case {
    const char* name;
    Bytes patch;
    std::string address;
    std::vector<Bytes> inserts;
  } cases[] = {
      {"version 0 with a pointer record",
       Patch0(26, 3, Hex("00 00 40 02 01 AA BB CC  FF 00 00 50  11 22 33"), {"Old", "", "", ""}),
       "768",
       {}},
      {"version 1 with slots, inserts and a table",
       Patch1(Join({Hex("81 00 02 AA BB 40"), insert, Hex("41"), insert,
                    Hex("F1 00 00 20 00 00 30"), Hex("80 00 07 00 00 10 01 01 AB CD 00")})),
       "eof",
       {Hex("C1 C2 C3"), Hex("D1")}},
      {"an insert skipped and an unknown instruction",
       Patch1(Join({Hex("40"), insert, Hex("3F 81 00 01 EE 00")})),
       "0x00000200",
       {}},
      {"errors: a block cut short", Patch1(Hex("81 00 01 11 81 00 09 22 33")), "0x00001000", {}},
      {"a hexadecimal address typed with a capital X and small digits",
       Patch1(Hex("F0 00 00 08 81 00 01 99 00")),
       "0X1f0",
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = "case" + std::to_string(++n);
    const SideBySide side =
        RunCommandLineSide(ZQV_PATCH_BINARY, dir, stem, c.patch, c.address, c.inserts);
    const ProgramRun& line = side.line;

    prompts = {};
    prompts.files = {side.patch, side.romByWindow};
    for (const auto& file : side.inserts) prompts.files.push_back(file);
    Click("Set_File");
    Click("Set_ROM");
    EnterAddress(c.address);
    Click("Go");

    EXPECT_EQ(ReadFile(side.romByLine), ReadFile(side.romByWindow));
    ASSERT_FALSE(prompts.Messages().empty());
    const auto last = prompts.Messages().back();
    EXPECT_EQ(line.out.substr(0, line.out.find('\n')), last.title + ": " + last.text);
    EXPECT_EQ(line.exitCode, last.text == "Patching complete!" ? 0 : 1);
  }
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
