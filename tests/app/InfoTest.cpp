// SPDX-License-Identifier: GPL-3.0-or-later
// What `info` learns of a file: the kind its name gives it, a patch's listing as it is read, a
// ROM's description, and why a file cannot be described.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Info.h"
#include "patchfile/PatchListing.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using namespace testing_support;

// A plain image of n bytes with "SEGA" where the plain layout has it.
Bytes SegaRom(std::size_t n) {
  Bytes rom = PatternRom(n);
  for (std::size_t i = 0; i < 4; ++i) rom[0x100 + i] = static_cast<std::uint8_t>("SEGA"[i]);
  return rom;
}

// The interleaved image of one 16 KiB block of `plain`.
Bytes Interleaved(const Bytes& plain) {
  Bytes image(512 + 16 * 1024);
  image[8] = 0xAA;
  image[9] = 0xBB;
  for (std::size_t i = 0; i < 8 * 1024; ++i) {
    image[512 + i] = plain[2 * i + 1];
    image[512 + 8 * 1024 + i] = plain[2 * i];
  }
  return image;
}

TEST(InfoTest, TheNameGivesTheKindAndOnlyAnInterleavedImageIsReadForIt) {
  TempDir dir;
  const std::string smd = dir.Write("game.smd", Interleaved(SegaRom(16 * 1024)));
  const std::string text = dir.Write("notes.txt", SegaRom(0x400));
  struct Case {
    std::string path;
    app::InfoKind kind;
  } cases[] = {
      {"a.zqv", app::InfoKind::Patch}, {"a.ZQV", app::InfoKind::Patch},
      {"a.bin", app::InfoKind::Rom},   {"a.MD", app::InfoKind::Rom},
      {"a.gen", app::InfoKind::Rom},   {smd, app::InfoKind::Rom},
      {text, app::InfoKind::Neither},  {dir.File("missing.smd"), app::InfoKind::Neither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(app::KindForInfo(c.path), c.kind);
  }
}

// The listing streamed is the listing rendered whole; a refused patch sends nothing at all.
TEST(InfoTest, APatchIsListedAsItIsReadOrRefusedBeforeAnythingGoesOut) {
  TempDir dir;
  const std::string patch = dir.Write(
      "p.ZQV",
      Patch1(Hex("80 00 06 00 03 00 00 01 AA 81 00 02 BB CC"), {"Name", "1", "Me", "Notes"}));
  for (const app::InfoFormat format : {app::InfoFormat::Text, app::InfoFormat::Json}) {
    std::string out;
    EXPECT_EQ(app::DescribePatch(patch, format, [&](std::string_view piece) { out += piece; }),
              std::nullopt);
    const auto listing = patchfile::ListPatch(patch);
    ASSERT_TRUE(listing);
    if (format == app::InfoFormat::Text) {
      EXPECT_EQ(out, patchfile::ListingText(*listing));
    } else {
      // Without the line break behind it: the entry it goes into goes on.
      EXPECT_EQ(out + "\n", patchfile::ListingJson(*listing));
    }
  }

  struct Case {
    std::string path;
    app::InfoProblem problem;
  } cases[] = {
      {dir.File("missing.ZQV"), app::InfoProblem::CannotOpen},
      {dir.Write("hello.ZQV", Hex("48 45 4C 4C 4F")), app::InfoProblem::NotZqv},
      {dir.Write("short.ZQV", Hex("5A 51 56 01 41 42")), app::InfoProblem::BadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    EXPECT_EQ(app::DescribePatch(c.path, app::InfoFormat::Json,
                                 [&](std::string_view piece) { out += piece; }),
              c.problem);
    EXPECT_EQ(out, "");
  }
}

TEST(InfoTest, AnInterleavedImageIsNamedForWhatItIs) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const std::string smd = dir.Write("game.smd", Interleaved(SegaRom(16 * 1024)));
  ScriptedPrompts prompts;
  const app::RomDescription text = app::DescribeRom(smd, app::InfoFormat::Text, prompts);
  EXPECT_EQ(text.problem, std::nullopt);
  EXPECT_EQ(text.body,
            "format: interleaved copier image (.smd), 1 blocks of 16 KiB behind a 512-byte "
            "header; zqv-patch convert writes its plain image\nlength: 16896 bytes\n");
  const app::RomDescription json = app::DescribeRom(smd, app::InfoFormat::Json, prompts);
  EXPECT_EQ(json.body, "{\"format\": \"interleaved\", \"length\": 16896, \"blocks\": 1}");
  EXPECT_TRUE(prompts.shown.empty());
}

TEST(InfoTest, APlainRomIsSummarisedWithoutALineBreakBehindItsJson) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  const std::string rom = dir.Write("game.bin", SegaRom(0x400));
  ScriptedPrompts prompts;
  const app::RomDescription text = app::DescribeRom(rom, app::InfoFormat::Text, prompts);
  EXPECT_EQ(text.problem, std::nullopt);
  EXPECT_NE(text.body.find("length: 1024"), std::string::npos);
  const app::RomDescription json = app::DescribeRom(rom, app::InfoFormat::Json, prompts);
  ASSERT_FALSE(json.body.empty());
  EXPECT_EQ(json.body.front(), '{');
  EXPECT_EQ(json.body.back(), '}');
  EXPECT_NE(json.body.find("\"length\": 1024"), std::string::npos);
}

// What is no plain file is refused by its identity, without being opened: a FIFO would wait for
// a writer for ever.
TEST(InfoTest, WhatCannotBeDescribedIsRefused) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  std::filesystem::create_directory(dir.File("folder.bin"));
  struct Case {
    std::string path;
    app::InfoProblem problem;
  } cases[] = {
      {dir.File("folder.bin"), app::InfoProblem::NotPlainFile},
      {dir.File("missing.bin"), app::InfoProblem::CannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScriptedPrompts prompts;
    const app::RomDescription rom = app::DescribeRom(c.path, app::InfoFormat::Text, prompts);
    EXPECT_EQ(rom.problem, c.problem);
    EXPECT_EQ(rom.body, "");
  }
#if !defined(_WIN32)
  const std::string fifo = dir.File("fifo.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ScriptedPrompts prompts;
  EXPECT_EQ(app::DescribeRom(fifo, app::InfoFormat::Json, prompts).problem,
            app::InfoProblem::NotPlainFile);
#endif
}

}  // namespace
