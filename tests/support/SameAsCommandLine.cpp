// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SameAsCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/Program.h"
#include "support/SideBySide.h"

namespace testing_support {
namespace {

// What zqv-patch said, a message a line: "Title: text".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Output from a Windows program may still end its lines with CR, so it is stripped to make
    // lines compare equal on every system.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct Case {
  const char* name;
  Bytes patch;
  std::string address;
  std::vector<Bytes> inserts;
  // This is the status zqv-patch must end with; the window's result is compared through its ROM
  // and messages instead.
  int exitCode;  // zqv-patch's
  // When set, the question about a newer version gets the answer No and Go is never clicked.
  bool declineNewer = false;
};

std::vector<Case> Cases() {
  // This piece follows the 40 and 41 instructions in the cases below.
  const Bytes insert = Join({Hex("00"), Text("Pick"), Text("Data|*.dat|*.*")});
  return {
      {"version 0 with a pointer record",
       Patch0(26, 3, Hex("00 00 40 02 01 AA BB CC  FF 00 00 50  11 22 33"), {"Old", "", "", ""}),
       "768",
       {},
       0},
      {"version 1 with slots, inserts and a table",
       Patch1(Join({Hex("81 00 02 AA BB 40"), insert, Hex("41"), insert,
                    Hex("F1 00 00 20 00 00 30"), Hex("80 00 07 00 00 10 01 01 AB CD 00")})),
       "eof",
       {Hex("C1 C2 C3"), Hex("D1")},
       0},
      {"an insert skipped and an unknown instruction",
       Patch1(Join({Hex("40"), insert, Hex("3F 81 00 01 EE 00")})),
       "0x00000200",
       {},
       0},
      {"errors: a block cut short", Patch1(Hex("81 00 01 11 81 00 09 22 33")), "0x00001000", {}, 1},
      {"errors with their details",
       Patch1(Hex("81 00 01 11 81 00 09 22 33 80 FF FF 40 40")),
       "0x00001000",
       {},
       1},
      {"a hexadecimal address typed with a capital X and small digits",
       Patch1(Hex("F0 00 00 08 81 00 01 99 00")),
       "0X1f0",
       {},
       0},
      {"an invalid address", Patch1(Hex("81 00 01 11")), "0x12G", {}, 2},
      {"a newer version declined",
       Join({Hex("5A 51 56 07"), Text("N"), Text(""), Text(""), Text(""), Hex("81 00 01 77")}),
       "0",
       {},
       2,
       true},
  };
}

}  // namespace

void ExpectTheWindowToDoAsTheCommandLine(const std::string& zqvPatch, const TempDir& dir,
                                         ScriptedPrompts& prompts, const WindowHands& hands) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file stem so the cases do not overwrite one another in the shared
    // folder.
    const std::string stem = "case" + std::to_string(++n);
    const SideBySide side = RunCommandLineSide(zqvPatch, dir, stem, c.patch, c.address, c.inserts);
    const ProgramRun& line = side.line;

    // The prompts are reset so that answers, queued files and shown prompts from the previous case
    // do not carry over.
    prompts = {};
    if (c.declineNewer) prompts.answers.push_back(engine::Answer::No);
    // File dialogs are answered in the order they open: the patch for Set_File, the ROM for
    // Set_ROM, then one file per insert while the patch runs.
    prompts.files = {side.patch, side.romByWindow};
    for (const auto& file : side.inserts) prompts.files.push_back(file);
    hands.click("Set_File");
    hands.click("Set_ROM");
    hands.enterAddress(c.address);
    // Declined, the patch is not run: zqv-patch stops there, and the user of the window would
    // choose another patch.
    if (!c.declineNewer) hands.click("Go");

    EXPECT_EQ(line.exitCode, c.exitCode) << line.err;
    EXPECT_EQ(hands.read(side.romByLine), hands.read(side.romByWindow));
    if (c.declineNewer) {
      // Declining must leave the window's ROM exactly as it was written, the 0x400-byte pattern.
      EXPECT_EQ(hands.read(side.romByWindow), PatternRom(0x400));
    }
    // Every message and question the window showed, as zqv-patch writes them.
    std::vector<std::string> shown;
    std::vector<std::string> details;
    for (const auto& p : prompts.shown) {
      if (p.kind == ScriptedPrompts::Kind::OpenFile) continue;
      std::string text = p.title + ": " + p.text;
      // Every question gets " No" appended before it is compared with zqv-patch's lines.
      if (p.kind == ScriptedPrompts::Kind::Question) text += " No";
      shown.push_back(text);
      // details is overwritten on each prompt, so it ends holding the details of the last one
      // shown.
      details = p.details;
    }
    std::vector<std::string> said = Lines(line.err);
    const std::vector<std::string> out = Lines(line.out);
    // Only the first line of standard output joins the error lines; the rest is checked only for
    // its "Failed:" lines.
    if (!out.empty()) said.push_back(out.front());
    // A failed ASSERT returns from this function, so the cases after it do not run.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, said);
    std::vector<std::string> failed;
    for (const std::string& l : out) {
      // rfind with position 0 is a prefix test, and substr(8) drops the eight characters of
      // "Failed: ".
      if (l.rfind("Failed: ", 0) == 0) failed.push_back(l.substr(8));
    }
    EXPECT_EQ(details, failed);
  }
}

}  // namespace testing_support
