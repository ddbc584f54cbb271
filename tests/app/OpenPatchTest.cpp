// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>

#include "app/Openers.h"
#include "patchfile/PatchOpener.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace testing_support;
using Kind = ScriptedPrompts::Kind;

// Each test gets a fresh temporary folder, session, window model and scripted prompts; Open hands
// the same three objects to app::OpenPatch every time, so what one open leaves is what the next
// starts from, and prompts.shown keeps growing until a test resets it.
class OpenPatchTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) { app::OpenPatch(path, session, model, prompts); }

  // Values a header read must not touch unless it reads them.
  void SeedSession() {
    // The three numbers differ from anything a header here gives, so a test can tell which fields
    // a read wrote: a version 1 header sets BodyStart but leaves 111 and 222.
    session.RecordAreaEnd = 111;
    session.DataLength = 222;
    session.BodyStart = 333;
    model.NameT = "old name";
    model.VersionT = "old version";
    model.AuthorT = "old author";
    model.CommentsT = "old comments";
  }

  void ExpectCleared() {
    EXPECT_EQ(session.PatchPath, "");
    EXPECT_EQ(model.FileT, "");
    EXPECT_EQ(model.NameT, "");
    EXPECT_EQ(model.VersionT, "");
    EXPECT_EQ(model.AuthorT, "");
    EXPECT_EQ(model.CommentsT, "");
    EXPECT_FALSE(model.Go.Enabled);
  }

  void ExpectInvalidFileMessageOnly() {
    // ASSERT rather than EXPECT, so the checks below never index an empty list.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, Kind::Message);
    EXPECT_EQ(prompts.shown[0].text, "This is not a valid ZQV file!");
    EXPECT_EQ(prompts.shown[0].title, "Invalid file");
    EXPECT_EQ(prompts.shown[0].icon, engine::Icon::Warning);
  }

  TempDir dir;
  engine::PatchSession session;
  app::WindowModel model;
  ScriptedPrompts prompts;
};

TEST_F(OpenPatchTest, Version1HeaderWithEmptyTexts) {
  SeedSession();
  // Four header bytes, then each of the four texts ends at once at its FF, so the body starts at 4
  // + 4 = 8.
  auto path = dir.Write("p.zqv", Hex("5A 51 56 01 FF FF FF FF"));
  Open(path);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(session.PatchPath, path);
  EXPECT_EQ(model.FileT, path);
  EXPECT_EQ(session.FormatVersion, 1);
  EXPECT_EQ(session.BodyStart, 8);
  // Version 1 reads no header values, so the seeded ones stay.
  EXPECT_EQ(session.RecordAreaEnd, 111);
  EXPECT_EQ(session.DataLength, 222);
  EXPECT_EQ(model.NameT, "");
  EXPECT_EQ(model.CommentsT, "");
  EXPECT_FALSE(model.Go.Enabled);  // no ROM chosen yet
}

TEST_F(OpenPatchTest, Version0HeaderValuesAndTexts) {
  session.RomPath = "/roms/game.bin";
  // 0x0010 and 0x0020 are the two header values; the RomPath set beforehand is what lets Go turn
  // on.
  auto path = dir.Write("P.ZQV", Patch0(0x0010, 0x0020, Hex("AA BB"), {"Name", "1.0", "Me", "Hi"}));
  Open(path);
  EXPECT_EQ(session.FormatVersion, 0);
  EXPECT_EQ(session.RecordAreaEnd, 16);
  EXPECT_EQ(session.DataLength, 32);
  // Eight header bytes (four, then two 2-byte values), then each text with its FF: 5 for Name, 4
  // for 1.0, 3 for Me and 3 for Hi, 23 in all.
  EXPECT_EQ(session.BodyStart, 8 + 5 + 4 + 3 + 3);
  EXPECT_EQ(model.NameT, "Name");
  EXPECT_EQ(model.VersionT, "1.0");
  EXPECT_EQ(model.AuthorT, "Me");
  EXPECT_EQ(model.CommentsT, "Hi");
  EXPECT_TRUE(model.Go.Enabled);
}

TEST_F(OpenPatchTest, HeaderValueLimits) {
  // 0x7FFF is the largest signed 16-bit value; with empty texts the body starts at 8 + 4 = 12.
  Open(dir.Write("a.zqv", Patch0(0x7FFF, 0x0000, {})));
  EXPECT_EQ(session.RecordAreaEnd, 32767);
  EXPECT_EQ(session.BodyStart, 12);
  EXPECT_TRUE(prompts.shown.empty());

  // 80 00 overflows a signed 16-bit value: the header cannot be read and the patch is dropped.
  Open(dir.Write("b.zqv", Patch0(0x0005, 0x8000, {})));
  EXPECT_EQ(session.RecordAreaEnd, 5);  // read before the failing value
  // The path and texts of the good patch opened just before are cleared.
  ExpectCleared();
  ExpectInvalidFileMessageOnly();
}

TEST_F(OpenPatchTest, TextsKeepControlBytesAndShowAsWindows1252) {
  // Only FF ends a text: the 00 inside the name stays, and the last FF alone makes an empty
  // comment.
  auto path = dir.Write("p.zqv", Join({Hex("5A 51 56 01"), Hex("41 00 42 FF"), Hex("0D 0A FF"),
                                       Hex("E9 80 FF"), Hex("FF")}));
  Open(path);
  // Built with a length so the NUL is compared as part of the string.
  EXPECT_EQ(model.NameT, std::string("A\0B", 3));
  EXPECT_EQ(model.VersionT, "\r\n");
  // E9 and 80 are read as Windows-1252 and shown in UTF-8 as é and the euro sign.
  EXPECT_EQ(model.AuthorT, "\u00E9\u20AC");
  // Four header bytes, then 4, 3, 3 and 1 bytes of texts with their FF, 15 in all.
  EXPECT_EQ(session.BodyStart, 4 + 4 + 3 + 3 + 1);
}

TEST_F(OpenPatchTest, WrongExtensionEndsSilently) {
  SeedSession();
  // Only the last three characters count, in any case, so a trailing blank fails like a short or
  // different extension.
  for (const char* name : {"patch.zq", "patch.zqv ", "patch.bin"}) {
    Open(dir.Write(name, Patch1({})));
  }
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(session.PatchPath, "");
  // This is the model's starting text, so none of the three opens wrote the window.
  EXPECT_EQ(model.FileT, "C:\\PATCH.ZQV");
  EXPECT_EQ(model.NameT, "old name");
}

TEST_F(OpenPatchTest, NameWithoutDotPasses) {
  auto path = dir.Write("PATCHZQV", Patch1({}));
  Open(path);
  EXPECT_EQ(session.PatchPath, path);
}

TEST_F(OpenPatchTest, WrongMagicShortFileMissingFileOrFolderWarnAndChangeNothing) {
  // Files that fail before the magic is whole or at it: a wrong magic, zero, one and two bytes, a
  // missing file and a folder.
  std::vector<std::string> paths = {
      dir.Write("lower.zqv", Hex("7A 71 76 01 FF FF FF FF")),
      dir.Write("empty.zqv", {}),
      dir.Write("one.zqv", Hex("5A")),
      dir.Write("two.zqv", Hex("5A 51")),
      dir.File("missing.zqv"),
  };
  std::filesystem::create_directory(dir.File("folder.zqv"));
  paths.push_back(dir.File("folder.zqv"));
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Session, model and prompts start over for each path, so one path's result or message cannot
    // count for the next.
    session = {};
    session.RomPath = "/roms/game.bin";
    model = {};
    SeedSession();
    prompts = {};
    Open(path);
    ExpectInvalidFileMessageOnly();
    EXPECT_EQ(session.PatchPath, "");
    EXPECT_EQ(model.FileT, "C:\\PATCH.ZQV");
    EXPECT_EQ(model.NameT, "old name");
    // Unlike a header cut after the magic, these keep even the seeded values and texts.
    EXPECT_EQ(session.BodyStart, 333);
    EXPECT_FALSE(model.Go.Enabled);
  }
}

TEST_F(OpenPatchTest, UnknownVersionAsksAndYesReadsAsVersion1) {
  for (unsigned version : {2u, 255u}) {
    SCOPED_TRACE(version);
    prompts = {};
    prompts.answers = {engine::Answer::Yes};
    // The window must already show the new path while the question is up.
    std::string fileTWhileAsking;
    // Runs when the question is shown, before OpenPatch has its answer, so it records what the
    // window showed at that moment.
    prompts.onShow = [&](const ScriptedPrompts::Shown&) { fileTWhileAsking = model.FileT; };
    auto path = dir.Write("v.zqv", Join({Hex("5A 51 56"),
                                         {static_cast<std::uint8_t>(version)},
                                         Text("N"),
                                         Text("V"),
                                         Text("A"),
                                         Text("C")}));
    Open(path);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, Kind::Question);
    EXPECT_EQ(prompts.shown[0].title, "Unknown ZQV version");
    EXPECT_EQ(prompts.shown[0].text,
              "This ZQV format (version " + std::to_string(version) +
                  ") is not supported. Do you want to try to open it as a ZQV version 1 ?");
    EXPECT_EQ(fileTWhileAsking, path);
    EXPECT_EQ(session.FormatVersion, 1);
    EXPECT_EQ(model.NameT, "N");
    EXPECT_EQ(model.CommentsT, "C");
    // Four header bytes and four one-letter texts of two bytes each: 12.
    EXPECT_EQ(session.BodyStart, 12);
  }
}

TEST_F(OpenPatchTest, NoToUnknownVersionClearsThePatchWithoutAWarning) {
  // First a good patch with a ROM chosen, so there is something to clear.
  session.RomPath = "/roms/game.bin";
  // A good patch with a ROM turns Go on, so the clearing after No can be seen.
  Open(dir.Write("good.zqv", Patch1({}, {"n", "v", "a", "c"})));
  ASSERT_TRUE(model.Go.Enabled);
  const auto bodyStart = session.BodyStart;

  prompts.answers = {engine::Answer::No};
  Open(dir.Write("v7.zqv", Join({Hex("5A 51 56 07"), Text("x"), Text(""), Text(""), Text("")})));
  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_EQ(prompts.Questions()[0].text,
            "This ZQV format (version 7) is not supported. Do you want to try to open it as a "
            "ZQV version 1 ?");
  EXPECT_TRUE(prompts.Messages().empty());
  ExpectCleared();
  // The version read stays in the session though the patch is dropped, and no body start of its
  // own is set.
  EXPECT_EQ(session.FormatVersion, 7);
  EXPECT_EQ(session.BodyStart, bodyStart);
}

TEST_F(OpenPatchTest, HeaderCutShortAnywhereDropsThePatchAndWarns) {
  // Bytes 0-2 are the magic, 3 the version, 4-5 and 6-7 the two values, then two bytes for each
  // one-letter text.
  const Bytes full = Patch0(0x0020, 0x0004, {}, {"N", "V", "A", "C"});
  // Cut after the magic, the version byte, inside each header value and inside each text.
  for (std::size_t cut : {3u, 4u, 5u, 7u, 9u, 11u, 13u, 15u}) {
    SCOPED_TRACE(cut);
    session = {};
    session.RomPath = "/roms/game.bin";
    model = {};
    prompts = {};
    Open(dir.Write("cut.zqv", Bytes(full.begin(), full.begin() + static_cast<long>(cut))));
    ExpectCleared();
    ExpectInvalidFileMessageOnly();
  }
}

TEST_F(OpenPatchTest, HugeCommentIsReadQuicklyAndShownCut) {
  constexpr std::size_t kCommentBytes = std::size_t{100} << 20;
  std::string path;
  std::size_t commentStart = 0;
  {
    // Four header bytes and three two-byte texts put the comment at 10; the block frees this 100
    // MiB buffer before the open.
    Bytes file = Join({Hex("5A 51 56 01"), Text("N"), Text("V"), Text("A")});
    commentStart = file.size();
    file.resize(commentStart + kCommentBytes, 0x80);
    // FF ends the comment; the 00 after it is the first body byte.
    file.insert(file.end(), {0xFF, 0x00});
    path = dir.Write("big.zqv", file);
  }

  const auto start = std::chrono::steady_clock::now();
  Open(path);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Reading 100 MiB takes a fraction of a second; byte by byte it took many seconds.
  EXPECT_LT(elapsed, std::chrono::seconds(5));

  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(session.PatchPath, path);
  EXPECT_EQ(model.AuthorT, "A");
  std::string shown;
  // Each 0x80 shows as the euro sign, three UTF-8 bytes, and the comment is cut to 65536 of them,
  // 196608 bytes.
  for (int i = 0; i < 65536; ++i) shown += "\u20AC";
  EXPECT_EQ(model.CommentsT.size(), shown.size());
  // EXPECT_TRUE prints no operands on failure, unlike EXPECT_EQ with these 196608-byte strings.
  EXPECT_TRUE(model.CommentsT == shown);
  // 10 + 104857600 + 1 = 104857611, just past the FF, still within int32.
  EXPECT_EQ(session.BodyStart, static_cast<std::int32_t>(commentStart + kCommentBytes + 1));
}

}  // namespace
