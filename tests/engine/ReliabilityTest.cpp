// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a user's machine really produces, each run for real: files that change between choosing
// and Go, folders and FIFOs where files were expected, an empty ROM, offsets past 4 GiB, and
// patches that are nothing but filler. Whatever happens, the run ends, says whether it failed,
// and the ROM holds exactly what the patch could write.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/Openers.h"
#include "fileio/File.h"
#include "support/EngineHarness.h"

namespace {

using namespace testing_support;
using Kind = ScriptedPrompts::Kind;

Bytes Insert(std::string_view title = "Pick", std::string_view filter = "Data|*.dat") {
  return Join({Hex("00"), Text(title), Text(filter)});
}

// Reads n bytes at offset of a file too large to read whole.
Bytes ReadAt(const std::string& path, std::uint64_t offset, std::size_t n) {
  fileio::File file = fileio::File::OpenForReading(path);
  Bytes bytes(n);
  if (!file.Seek(offset) || !file.ReadExact(bytes.data(), n)) return {};
  return bytes;
}

// Ends the test process if a run blocks, so a hang fails one test instead of the whole suite.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

class ReliabilityTest : public EngineTest {
 protected:
  void Replace(const std::string& path, const std::function<void(const std::string&)>& make) {
    std::filesystem::remove(path);
    make(path);
  }
  static void MakeFolder(const std::string& path) { std::filesystem::create_directory(path); }
  static void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }
};

TEST_F(ReliabilityTest, AFolderNamedLikeTheRomOrThePatchAtGoFailsTheRunAndIsLeftAlone) {
  const Bytes rom = PatternRom(0x10);
  const Bytes patch = Patch1(Join({Hex("81 00 01 AA 40"), Insert("Pick", "*.*"), Hex("3F 00")}));

  // The ROM: the patch is still read through, with its dialog and messages.
  Prepare(patch, rom);
  Replace(romPath, MakeFolder);
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_TRUE(std::filesystem::is_directory(romPath));
  EXPECT_TRUE(std::filesystem::is_empty(romPath));
  EXPECT_EQ(prompts.Dialogs().size(), 1u);
  ASSERT_EQ(prompts.Messages().size(), 2u);
  EXPECT_EQ(prompts.Messages()[0].text, "File skipped.");
  EXPECT_EQ(prompts.Messages()[1].text, "Unknown instruction: 0x3F at 0x00000017");
  EXPECT_EQ(session.PointerSlots[1], engine::kNoPosition);  // no ROM, no current offset
  EXPECT_EQ(session.InsertPos, 0);

  // The patch: nothing can be read, nothing is written.
  std::filesystem::remove(romPath);
  prompts = {};
  Prepare(patch, rom);
  Replace(patchPath, MakeFolder);
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(Rom(), rom);
  EXPECT_TRUE(std::filesystem::is_directory(patchPath));
}

TEST_F(ReliabilityTest, APatchCutShorterAfterItWasOpenedIsRefused) {
  struct Case {
    const char* name;
    Bytes patch;
  } cases[] = {
      {"version 0",
       Patch0(30, 2, Hex("00 00 04 00 02 A1 A2  00 00 08 00 01 B1  C1 C2"), {"N", "", "", ""})},
      {"version 1", Patch1(Hex("81 00 02 AA BB 80 00 06 00 00 04 00 01 CC 00"), {"N", "", "", ""})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = {};
    Prepare(c.patch, PatternRom(0x20));
    // Another program rewrites the patch: now it ends inside its own header.
    WriteFile(patchPath, Bytes(c.patch.begin(), c.patch.begin() + 5));
    session.InsertPos = 77;
    RunAgain("0x00000010");
    EXPECT_EQ(result, engine::RunResult::PatchChanged);
    EXPECT_EQ(session.InsertPos, 77);  // refused before the run set anything up
    EXPECT_EQ(Rom(), PatternRom(0x20));
    EXPECT_TRUE(prompts.shown.empty());
  }
}

TEST_F(ReliabilityTest, AnInsertFileThatIsGoneOrAFolderWhenTheRunReadsItIsAFailure) {
  const std::string chosen = dir.File("chosen.dat");
  struct Case {
    const char* name;
    std::function<void()> afterChoosing;
  } cases[] = {
      {"removed after it was chosen", [&] { std::filesystem::remove(chosen); }},
      {"replaced by a folder",
       [&] {
         std::filesystem::remove(chosen);
         std::filesystem::create_directory(chosen);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(chosen);
    WriteFile(chosen, Hex("01 02 03"));
    prompts = {};
    prompts.files = {chosen};
    prompts.onShow = [&](const ScriptedPrompts::Shown& shown) {
      if (shown.kind == Kind::OpenFile) c.afterChoosing();
    };
    Run(Patch1(Join({Hex("40"), Insert(), Hex("00")})), PatternRom(0x20), "0x00000010");
    // Slot 1 at 0 still points at the insertion position, where nothing was written.
    EXPECT_EQ(Rom(), With(PatternRom(0x20), 0, Hex("00 00 00 04")));
    EXPECT_EQ(session.InsertPos, 4);
    EXPECT_TRUE(session.ErrorPending);
  }
}

TEST_F(ReliabilityTest, FifosWhereFilesWereExpectedNeverHangTheRun) {
  HangGuard guard(60);
  const Bytes rom = PatternRom(0x20);
  const Bytes writes = Patch1(Hex("81 00 01 AA 00"));

  // Chosen as the patch: no magic can be read from it.
  const std::string fifoPatch = dir.File("fifo.zqv");
  MakeFifo(fifoPatch);
  app::OpenPatch(fifoPatch, session, model, prompts);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "This is not a valid ZQV file!");
  EXPECT_EQ(session.PatchPath, "");

  // The patch at Go: its header cannot be read again, so it is no longer the patch chosen.
  prompts = {};
  Prepare(writes, rom);
  Replace(patchPath, MakeFifo);
  RunAgain("0x00000000");
  EXPECT_EQ(result, engine::RunResult::PatchChanged);
  EXPECT_EQ(Rom(), rom);

  // The ROM at Go: the run's writes cannot be put into a FIFO.
  std::filesystem::remove(patchPath);
  Prepare(writes, rom);
  Replace(romPath, MakeFifo);
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  struct stat st {};
  ASSERT_EQ(::stat(romPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // An insert file: it has no length, so nothing is inserted; the slot still gets its pointer.
  std::filesystem::remove(romPath);
  const std::string fifoInsert = dir.File("fifo.dat");
  MakeFifo(fifoInsert);
  prompts = {};
  prompts.files = {fifoInsert};
  Run(Patch1(Join({Hex("40"), Insert(), Hex("00")})), rom, "0x00000010");
  EXPECT_EQ(Rom(), With(rom, 0, Hex("00 00 00 04")));
  EXPECT_EQ(session.InsertPos, 4);
}

TEST_F(ReliabilityTest, ARomOfZeroBytesGrowsOnlyWhereThePatchWrites) {
  struct Case {
    const char* name;
    Bytes patch;
    const char* address;
    bool insertTheRom;
    Bytes expected;
    std::vector<std::string> messages;
  } cases[] = {
      {"data block at 0",
       Patch1(Hex("81 00 03 11 22 33 00")),
       "0x00000000",
       false,
       Hex("11 22 33"),
       {}},
      {"data block behind a gap",
       Patch1(Hex("81 00 02 11 22 00")),
       "0x00000006",
       false,
       Hex("00 00 00 00 00 00 11 22"),
       {}},
      {"pointer record",
       Patch0(12 + 4 + 2, 0, Hex("FF 00 00 02")),
       "0x00ABCDEF",
       false,
       Hex("00 00 00 AB CD EF"),
       {}},
      {"nothing written",
       Patch1(Hex("3F 00")),
       "0x00000000",
       false,
       {},
       {"Unknown instruction: 0x3F at 0x00000008"}},
      // The ROM itself, as it was before the run, is an empty file: only the pointer goes in.
      {"the ROM inserted into itself",
       Patch1(Join({Hex("40"), Insert(), Hex("00")})),
       "0x00000000",
       true,
       Hex("00 00 00 04"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = {};
    Prepare(c.patch, {});
    if (c.insertTheRom) prompts.files = {romPath};
    RunAgain(c.address);
    EXPECT_EQ(Rom(), c.expected);
    EXPECT_FALSE(session.ErrorPending);
    std::vector<std::string> messages;
    for (const auto& m : prompts.Messages()) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
  }
}

TEST_F(ReliabilityTest, DataAtTargetFFFFFFF0RunsPast4GiBWithoutWrapping) {
  const Bytes rom = PatternRom(0x40);

  // Version 1: 8 bytes up to 0xFFFFFFF7, slot 1 behind them, a file across the 4 GiB line whose
  // start still fits a pointer, data behind it, and a pointer table at 0x10.
  prompts.files = {dir.Write("f.dat", Hex("E1 E2 E3 E4 E5 E6 E7 E8"))};
  Run(Patch1(Join({Hex("81 00 08 D1 D2 D3 D4 D5 D6 D7 D8 40"), Insert(),
                   Hex("81 00 02 F1 F2 F0 00 00 10 00")})),
      rom, "0xFFFFFFF0");
  EXPECT_FALSE(session.ErrorPending);
  EXPECT_EQ(session.PointerSlots[1], 0xFFFFFFF8LL);
  EXPECT_EQ(session.InsertPos, 0x100000006LL);
  EXPECT_EQ(std::filesystem::file_size(romPath), 0x100000006ULL);
  EXPECT_EQ(ReadAt(romPath, 0, 0x40), With(rom, 0x10, Hex("FF FF FF F0")));
  EXPECT_EQ(ReadAt(romPath, 0xFFFFFFF0, 22),
            Hex("D1 D2 D3 D4 D5 D6 D7 D8  FF FF FF FC  E1 E2 E3 E4 E5 E6 E7 E8  F1 F2"));

  // Version 0: a pointer record and a data block across the line.
  Bytes data(0x20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
  Run(Patch0(12 + 4 + 2, 0x20, Join({Hex("FF 00 00 20"), data})), rom, "0xFFFFFFF0");
  EXPECT_FALSE(session.ErrorPending);
  EXPECT_EQ(session.InsertPos, 0x100000010LL);
  EXPECT_EQ(std::filesystem::file_size(romPath), 0x100000010ULL);
  EXPECT_EQ(ReadAt(romPath, 0, 0x40), With(rom, 0x20, Hex("FF FF FF F0")));
  EXPECT_EQ(ReadAt(romPath, 0xFFFFFFF0, 0x20), data);
}

TEST_F(ReliabilityTest, SixtyFourKiBOfFFBytes) {
  const Bytes filler(64 * 1024, 0xFF);
  struct Case {
    const char* name;
    Bytes patch;
    Bytes expected;
    bool error;
  } cases[] = {
      // Each FF is a table of sixteen entries FF FF FF: 49 bytes an instruction. The last
      // instruction finds only seven whole entries; the eighth is cut short.
      {"version-1 body", Patch1(filler), With(PatternRom(0x100), 0xFFFFFF, Hex("00 00 12 34")),
       true},
      // Pointer records FF FF FF FF up to the record area's end, then 32767 bytes of FF as the
      // data block at the target.
      {"version-0 body", Patch0(0x7FFF, 0x7FFF, filler),
       With(With(PatternRom(0x100), 0x1234, Bytes(0x7FFF, 0xFF)), 0xFFFFFF, Hex("00 00 12 34")),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = {};
    Run(c.patch, PatternRom(0x100), "0x00001234");
    EXPECT_EQ(ReadAt(romPath, 0, std::filesystem::file_size(romPath)), c.expected);
    EXPECT_EQ(session.ErrorPending, c.error);
    EXPECT_TRUE(prompts.shown.empty());
  }

  // As a whole file it has no magic.
  session = {};
  model = {};
  prompts = {};
  app::OpenPatch(dir.Write("filler.zqv", filler), session, model, prompts);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "This is not a valid ZQV file!");
  EXPECT_EQ(session.PatchPath, "");
  EXPECT_FALSE(model.Go.Enabled);
}

TEST_F(ReliabilityTest, AVersion1BodyOfASingleByteIsExecutedAsItsFirstInstruction) {
  struct Case {
    std::uint8_t opcode;
    bool error;
    std::vector<std::string> messages;
    std::size_t dialogs;
    std::int64_t insertPos;
  } cases[] = {
      // The insert's texts cannot be read: the dialog keeps what it had, the user cancels.
      {0x00, true, {"File skipped."}, 1, 0x20},
      {0x3F, false, {"Unknown instruction: 0x3F at 0x00000008"}, 0, 0x20},
      {0x4F, false, {}, 0, 4},    // slot 16 at the ROM's offset 0
      {0x80, true, {}, 0, 0x20},  // no length bytes
      {0x81, true, {}, 0, 0x20},
      {0xF0, true, {}, 0, 0x20},  // no whole table entry
      {0xFF, true, {}, 0, 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.opcode));
    prompts = {};
    loadFile.Title = "Earlier";
    loadFile.Filter = "Old|*.old";
    session.PointerSlots[16] = engine::kNoPosition;
    Run(Patch1({c.opcode}), PatternRom(0x40), "0x00000020");
    EXPECT_EQ(Rom(), PatternRom(0x40));
    EXPECT_EQ(session.ErrorPending, c.error);
    std::vector<std::string> messages;
    for (const auto& m : prompts.Messages()) messages.push_back(m.text);
    EXPECT_EQ(messages, c.messages);
    ASSERT_EQ(prompts.Dialogs().size(), c.dialogs);
    if (c.dialogs) {
      EXPECT_EQ(prompts.Dialogs()[0].title, "Earlier");
      EXPECT_EQ(prompts.Dialogs()[0].filter, "Old|*.old");
      EXPECT_EQ(session.PointerSlots[0], 1);
    }
    EXPECT_EQ(session.InsertPos, c.insertPos);
    EXPECT_EQ(session.PointerSlots[16], c.opcode == 0x4F ? 0 : engine::kNoPosition);
  }
}

}  // namespace
