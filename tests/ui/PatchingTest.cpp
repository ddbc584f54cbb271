// SPDX-License-Identifier: GPL-3.0-or-later
// Whole patchings done from the window, as a user does them: choose the patch and the ROM, type
// the address, press Go, answer what the run asks.
#include <cstdio>

#include "WindowDriver.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;
using Kind = ScriptedPrompts::Kind;

void Put(Bytes& rom, std::size_t offset, const Bytes& bytes) {
  if (rom.size() < offset + bytes.size()) rom.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The offsets where two ROMs differ, as text, so a failure names the bytes that are wrong.
std::string Differences(const Bytes& actual, const Bytes& expected) {
  std::string out;
  if (actual.size() != expected.size()) {
    out += "size " + std::to_string(actual.size()) + " instead of " +
           std::to_string(expected.size()) + "; ";
  }
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] == expected[i]) continue;
    char line[64];
    std::snprintf(line, sizeof line, "0x%zX: %02X instead of %02X; ", i, actual[i], expected[i]);
    out += line;
  }
  return out;
}

Bytes RomWithTitle(std::size_t size) {
  Bytes rom = PatternRom(size);
  Put(rom, 0x120, Bytes(48, ' '));
  Put(rom, 0x120, Bytes{'D', 'E', 'M', 'O'});
  Put(rom, 0x180, Bytes(14, ' '));
  Put(rom, 0x180, Bytes{'G', 'M', ' ', '1'});
  return rom;
}

TEST_F(WindowTest, VersionOnePatchWithAnInsertedFile) {
  const Bytes body = Join({
      Hex("81 00 03 11 22 33"),  // data at the target address
      Hex("40"),                 // slot 1 right behind it
      Hex("00"), Text("Choose the music"), Text("Music (*.VGM)|*.vgm;*.vgz|*.*"),
      Hex("80 00 07 00 00 10 01 01 AB CD"),  // a record: AB CD at 0x10
      Hex("81 00 02 44 55"),                 // more data, behind the inserted file
      Hex("F1 00 00 20 00 00 30"),           // the target address at 0x20 and 0x30
  });
  const std::string patch = dir.Write(
      "demo.zqv", Patch1(body, {"Demo patch", "1.2", "Tester", "Adds a tune.\nAnd a pointer."}));
  const Bytes original = RomWithTitle(0x400);
  const std::string rom = dir.Write("demo.bin", original);
  const std::string tune = dir.Write("tune.vgm", Hex("AA BB CC DD EE"));

  prompts.files = {patch, rom, tune};
  std::vector<std::string> whileInserting;
  prompts.onShow = [&](const ScriptedPrompts::Shown& s) {
    if (s.kind == Kind::OpenFile && s.dialogName == "Load_File") {
      whileInserting = {Shown("FileT"), Shown("ROMT"), Shown("OffsetT")};
    }
  };

  Click("Set_File");
  Click("Set_ROM");
  EXPECT_EQ(Shown("NameT"), "Demo patch");
  EXPECT_EQ(Shown("VersionT"), "1.2");
  EXPECT_EQ(Shown("AuthorT"), "Tester");
  EXPECT_EQ(Shown("CommentsT"), "Adds a tune.\nAnd a pointer.");
  EXPECT_EQ(Shown("RNameT"), "DEMO");
  EXPECT_EQ(Shown("IDT"), "GM 1");
  TypeAddress("0x200");
  Click("Go");

  const auto dialogs = prompts.Dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[2].dialogName, "Load_File");
  EXPECT_EQ(dialogs[2].title, "Choose the music");
  EXPECT_EQ(dialogs[2].filter, "Music (*.VGM)|*.vgm;*.vgz|All files|*.*");
  EXPECT_TRUE(dialogs[2].options.FileMustExist);
  EXPECT_TRUE(dialogs[2].options.PathMustExist);
  EXPECT_EQ(whileInserting, (std::vector<std::string>{patch, rom, "0x00000200"}));

  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  EXPECT_EQ(Shown("OffsetT"), "0x00000200");

  Bytes expected = original;
  Put(expected, 0x200, Hex("11 22 33"));
  Put(expected, 0x203, Hex("00 00 02 07"));  // slot 1: where the file went
  Put(expected, 0x207, Hex("AA BB CC DD EE"));
  Put(expected, 0x10, Hex("AB CD"));
  Put(expected, 0x20C, Hex("44 55"));
  Put(expected, 0x20, Hex("00 00 02 00"));
  Put(expected, 0x30, Hex("00 00 02 00"));
  EXPECT_EQ(Differences(ReadFile(rom), expected), "");
  EXPECT_EQ(window.Session().PointerSlots[1], 0x203);
  EXPECT_EQ(window.Session().InsertPos, 0x20E);

  // The insert dialog keeps what the patch set. A second run whose file choice is cancelled
  // skips the file, so the data after it moves up to where the file was, and still completes.
  EXPECT_EQ(window.LoadFile().Title, "Choose the music");
  prompts.shown.clear();
  Click("Go");
  ASSERT_EQ(prompts.Dialogs().size(), 1u);
  EXPECT_EQ(prompts.Dialogs()[0].title, "Choose the music");
  ASSERT_EQ(prompts.Messages().size(), 2u);
  EXPECT_EQ(prompts.Messages()[0].text, "File skipped.");
  EXPECT_EQ(prompts.Messages()[1].text, "Patching complete!");
  Put(expected, 0x207, Hex("44 55"));
  EXPECT_EQ(Differences(ReadFile(rom), expected), "");
}

TEST_F(WindowTest, VersionZeroPatchAtADecimalAddress) {
  const Bytes body = Join({
      Hex("00 00 40 02 01 01 02 03"),  // record: 01 02 03 at 0x40
      Hex("FF 00 00 50"),              // record: the target address at 0x50
      Hex("77 88"),                    // the data block
  });
  // The record area ends once the read offset reaches its end value less 2: here right behind
  // the second record, which ends 12 bytes into the body.
  const auto bodyStart = Patch0(0, 0, {}, {"Old patch", "0.9", "Someone", ""}).size();
  const auto recordAreaEnd = static_cast<std::uint16_t>(bodyStart + 12 + 2);
  const std::string patch =
      dir.Write("old.zqv", Patch0(recordAreaEnd, 2, body, {"Old patch", "0.9", "Someone", ""}));
  const Bytes original = RomWithTitle(0x400);
  const std::string rom = dir.Write("old.bin", original);

  ChoosePatch(patch);
  ChooseRom(rom);
  TypeAddress("768");
  Click("Go");

  EXPECT_EQ(Shown("OffsetT"), "0x00000300");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  Bytes expected = original;
  Put(expected, 0x40, Hex("01 02 03"));
  Put(expected, 0x50, Hex("00 00 03 00"));
  Put(expected, 0x300, Hex("77 88"));
  EXPECT_EQ(Differences(ReadFile(rom), expected), "");
}

}  // namespace
