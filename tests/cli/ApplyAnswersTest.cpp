// SPDX-License-Identifier: GPL-3.0-or-later
// What zqv-patch answers scripts: a ROM that cannot be used runs nothing, a preview only reads,
// the whole result as JSON, usage errors that name the word, ROMs as people name them and the
// interleaved images of copiers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/Fixtures.h"
#include "support/Program.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

// A plain image with the header's "SEGA" at 0x100.
Bytes PlainImage(std::size_t size) {
  // The size must reach at least 0x110 for the 16 bytes copied at 0x100.
  Bytes image = PatternRom(size);
  // The array holds 17 chars with its NUL; only the first 16 are copied.
  const char sega[] = "SEGA MEGA DRIVE ";
  std::copy(sega, sega + 16, image.begin() + 0x100);
  return image;
}

// The same image as a copier stores it: a 512-byte header marked 0xAA 0xBB at 8 and 9, then
// each 16 KiB with the bytes at odd offsets first and those at even offsets after them.
Bytes Interleaved(const Bytes& plain) {
  // Byte 0 holds the count of 16 KiB blocks, so plain.size() must be a multiple of 16384 and under
  // 256 blocks: 3 * 16384 gives 3 and a file of 512 + 49152 bytes.
  Bytes out(512, 0);
  out[0] = static_cast<std::uint8_t>(plain.size() / 16384);
  out[8] = 0xAA;
  out[9] = 0xBB;
  for (std::size_t block = 0; block < plain.size(); block += 16384) {
    // Bytes 1, 3, ..., 16383 of the block, then 0, 2, ..., 16382.
    for (std::size_t i = 0; i < 8192; ++i) out.push_back(plain[block + 2 * i + 1]);
    for (std::size_t i = 0; i < 8192; ++i) out.push_back(plain[block + 2 * i]);
  }
  return out;
}

class ApplyAnswersTest : public ::testing::Test {
 protected:
  // Runs the built zqv-patch with its state folder set to the fixture's, so the child and the test
  // share that state.
  ProgramRun Patch(std::vector<std::string> arguments) {
    return RunProgram(ZQV_PATCH_BINARY, arguments,
                      {ScopedStateFolder::Assignment(dir.File("state"))});
  }

  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  // It writes AA BB at the --at offset, as the expected bytes of the image test show.
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 02 AA BB")));
};

TEST_F(ApplyAnswersTest, ARomThatCannotBeUsedRunsNothingAndSaysWhyInOneLine) {
  const std::string missing = dir.File("missing.bin");
  const std::string folder = dir.File("folder.bin");
  std::filesystem::create_directory(folder);

  // A missing ROM runs nothing: exit 2, empty stdout and a single stderr line whose reason in
  // parentheses is not compared.
  const ProgramRun gone = Patch({"apply", patch, missing, "--at", "0x10"});
  EXPECT_EQ(gone.exitCode, 2);
  EXPECT_EQ(gone.out, "");
  ASSERT_EQ(gone.err.rfind("zqv-patch: " + missing + ": cannot be opened for writing (", 0), 0u)
      << gone.err;
  EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1);

  // With eof the length read fails first, and its error line comes before the open error.
  const ProgramRun eof = Patch({"apply", patch, missing, "--at", "eof"});
  EXPECT_EQ(eof.exitCode, 2);
  EXPECT_EQ(eof.err.rfind("Error: Could not read the length of the ROM.\nzqv-patch: " + missing +
                              ": cannot be opened for writing (",
                          0),
            0u)
      << eof.err;

  const ProgramRun dir_ = Patch({"apply", patch, folder, "--at", "0"});
  EXPECT_EQ(dir_.exitCode, 2);
  EXPECT_EQ(dir_.err.rfind("zqv-patch: " + folder + ": cannot be opened for writing (", 0), 0u)
      << dir_.err;
  // The folder was not written into.
  EXPECT_TRUE(std::filesystem::is_empty(folder));

#if !defined(_WIN32)
  const std::string fifo = dir.File("fifo.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A FIFO gets its own one-line message, not the open error.
  const ProgramRun pipe = Patch({"apply", patch, fifo, "--at", "0"});
  EXPECT_EQ(pipe.exitCode, 2);
  EXPECT_EQ(pipe.err, "zqv-patch: " + fifo + ": is no plain file\n");
#endif

  // A patch that cannot be opened says why, beside the invalid-patch message.
  const ProgramRun noPatch =
      Patch({"apply", dir.File("none.zqv"), dir.Write("r.bin", PatternRom(0x40)), "--at", "0"});
  EXPECT_EQ(noPatch.exitCode, 2);
  EXPECT_NE(noPatch.err.find("zqv-patch: " + dir.File("none.zqv") + ": cannot be opened ("),
            std::string::npos)
      << noPatch.err;
}

TEST_F(ApplyAnswersTest, ADryRunOnlyReadsAndSaysWhenItCannotTellWhetherThePatchIsApplied) {
  // The body starts with the fixture patch's two-byte write, then an insert the dry run is given
  // no file for.
  const Bytes insert = Join({Hex("00"), Text("Pick"), Text("*.*")});
  const std::string withInsert =
      dir.Write("i.zqv", Patch1(Join({Hex("81 00 02 AA BB 40"), insert, Hex("00")})));
  const std::string rom = dir.Write("r.bin", PatternRom(0x40));
  // A real run first, so the ROM already holds the bytes.
  ASSERT_EQ(Patch({"apply", withInsert, rom, "--at", "0x10"}).exitCode, 0);
  const Bytes applied = ReadFile(rom);
#if !defined(_WIN32)
  ::chmod(rom.c_str(), 0444);  // a write-protected original
#endif
  // The dry run must succeed on the read-only file and leave it as the real run did; with the
  // insert unfilled it cannot say Already applied.
  const ProgramRun dry = Patch({"apply", withInsert, rom, "--at", "0x10", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("Not known to be applied: the ROM holds every byte the run wrote, but 1 "
                         "insert got no file and 0 steps failed."),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("Already applied"), std::string::npos);
  EXPECT_EQ(ReadFile(rom), applied);

  // Files given for inserts the patch never asks for are said to be unused.
  const std::string extra = dir.Write("extra.dat", Hex("01"));
  // The plain patch's two bytes are already in the ROM, so this is Already applied; the unused
  // --insert file draws a warning on stderr.
  const ProgramRun unused =
      Patch({"apply", patch, rom, "--at", "0x10", "--dry-run", "--insert", extra});
  EXPECT_NE(unused.err.find("zqv-patch: warning: " + extra + " was given with --insert"),
            std::string::npos)
      << unused.err;
  EXPECT_NE(unused.out.find("Already applied: the ROM holds every byte"), std::string::npos);
}

TEST_F(ApplyAnswersTest, JsonGivesTheWholeResultAndNothingElseOnStdout) {
  const std::string rom = dir.Write("r.bin", PatternRom(0x40));
  // After the two-byte write, 0x3F sits at patch offset 8 + 5 = 13 (0x0D); the unknown instruction
  // makes the run complete with errors, exit 1.
  const std::string bad = dir.Write("bad.zqv", Patch1(Hex("81 00 02 AA BB 3F 81 00 05 01")));
  const ProgramRun run = Patch({"apply", bad, rom, "--at", "0x10", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  // Only JSON goes to stdout, stderr stays empty, and the output is one object ending in a line
  // break.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), '{');
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
  // The write at --at 0x10 is listed as offset 16, two bytes, and the ROM keeps its 64 bytes.
  for (const char* part : {
           "\"outcome\": \"complete with errors\"",
           "\"exitStatus\": 1",
           "{\"title\": \"Error\", \"text\": \"Unknown instruction: 0x3F at 0x0000000D\"}",
           "\"finalMessage\": {\"title\": \"Information\", \"text\": \"Patching complete. There "
           "were errors.\"}",
           "{\"offset\": 16, \"length\": 2}",
           "\"oldLength\": 64",
           "\"newLength\": 64",
           "\"step\": \"data block\"",
           "\"patchOffset\": 17",
       }) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }

  // A ROM that cannot be opened gives nothing run and exit 2, its message inside the JSON, not on
  // stderr.
  const ProgramRun nothing =
      Patch({"apply", patch, dir.File("missing.bin"), "--at", "0", "--json"});
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_EQ(nothing.err, "");
  EXPECT_NE(nothing.out.find("\"outcome\": \"nothing run\""), std::string::npos) << nothing.out;
  EXPECT_NE(nothing.out.find("missing.bin: cannot be opened for writing ("), std::string::npos)
      << nothing.out;
}

// The end of a ROM of 4 GiB or more is no 32-bit address: --at eof runs nothing there, rather
// than lay the patch's data over the ROM's start. The ROM is sparse: it costs no disk.
TEST_F(ApplyAnswersTest, EofOnARomOf4GiBOrMoreRunsNothing) {
  const Bytes head = PatternRom(0x200);
  const std::string rom = dir.Write("big.bin", head);
  // 4 GiB plus 16 bytes; resize_file leaves the file sparse.
  const std::uint64_t length = 0x100000010;
  std::filesystem::resize_file(rom, length);
  const std::string message = "The ROM is 4 GiB or larger: its end is no address a patch can take.";

  const ProgramRun text = Patch({"apply", patch, rom, "--at", "eof"});
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "Error: " + message + "\n");

  // EOF in capitals is taken as well.
  const ProgramRun json = Patch({"apply", patch, rom, "--at", "EOF", "--json"});
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_EQ(json.err, "");
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.front(), '{');
  // The first closing brace on a line of its own is the last three bytes, so nothing follows the
  // object.
  EXPECT_EQ(json.out.find("\n}\n"), json.out.size() - 3) << "one object, and nothing behind it";
  for (const std::string& part :
       {std::string("\"outcome\": \"nothing run\""), std::string("\"exitStatus\": 2"),
        "{\"title\": \"Error\", \"text\": \"" + message + "\"}"}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
  }

  // The ROM keeps its size and its first 0x200 bytes.
  EXPECT_EQ(std::filesystem::file_size(rom), length);
  std::ifstream in(rom, std::ios::binary);
  Bytes start(head.size());
  in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, head);
}

// Each usage error exits with 2 and ends by pointing to --help.
TEST_F(ApplyAnswersTest, UsageErrorsNameTheWordAndEachCommandSaysItsExitStatuses) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"frobnicate"},
       "zqv-patch: unknown command 'frobnicate'; the commands are apply, info, fix-checksum, "
       "convert, create, undo and history\nRun 'zqv-patch --help' for more.\n"},
      {{"--bogus"},
       "zqv-patch: unknown option '--bogus' (it comes after a command)\nRun 'zqv-patch --help' "
       "for more.\n"},
      {{},
       "zqv-patch: a command is required: apply, info, fix-checksum, convert, create, undo or "
       "history\nRun 'zqv-patch --help' for more.\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Patch(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err);
  }
  // Each of these commands' help exits with 0 and states its exit statuses.
  for (const char* command : {"apply", "info", "fix-checksum", "convert", "create"}) {
    const ProgramRun help = Patch({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << command << help.out;
  }
}

TEST_F(ApplyAnswersTest, PlainImagesByAnyOfTheirNamesAndInterleavedOnesByTheirContent) {
  const Bytes plain = PlainImage(3 * 16384);
  Bytes expected = plain;
  expected[0x10] = 0xAA;
  expected[0x11] = 0xBB;
  // .md, .gen and .bin are taken in any case; a .rom file is refused with exit 2.
  for (const char* name : {"game.md", "game.GEN", "game.Bin"}) {
    const std::string rom = dir.Write(name, plain);
    const ProgramRun run = Patch({"apply", patch, rom, "--at", "0x10"});
    EXPECT_EQ(run.exitCode, 0) << name << run.err;
    EXPECT_EQ(ReadFile(rom), expected) << name;
  }
  EXPECT_EQ(Patch({"apply", patch, dir.Write("game.rom", plain), "--at", "0"}).exitCode, 2);

  // Interleaved, whatever the name: refused, and converted to the plain image on request.
  const Bytes smd = Interleaved(plain);
  // Found by content: a .bin name does not let it through, and the file stays as it was.
  for (const char* name : {"game.smd", "disguised.bin"}) {
    const std::string path = dir.Write(name, smd);
    const ProgramRun run = Patch({"apply", patch, path, "--at", "0x10"});
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_NE(run.err.find("is an interleaved (.smd) image"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(path), smd);
  }
  // info finds 3 blocks in the 3 * 16384-byte image.
  const ProgramRun info = Patch({"info", dir.File("game.smd")});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("format: interleaved copier image (.smd), 3 blocks of 16 KiB"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(Patch({"fix-checksum", dir.File("game.smd")}).exitCode, 2);

  const std::string converted = dir.File("plain.bin");
  const ProgramRun convert = Patch({"convert", dir.File("game.smd"), converted});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_EQ(ReadFile(converted), plain);
  // No work file is left beside the result.
  EXPECT_FALSE(std::filesystem::exists(dir.File(".plain.bin.zqv-convert")));

  // Never over an existing file, and only from an interleaved image.
  EXPECT_EQ(Patch({"convert", dir.File("game.smd"), converted}).exitCode, 2);
  EXPECT_EQ(Patch({"convert", dir.File("game.md"), dir.File("other.bin")}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.bin")));
  // A header mark without "SEGA" behind it is no interleaved image.
  Bytes marked = PatternRom(512 + 16384);
  marked[8] = 0xAA;
  marked[9] = 0xBB;
  // The .smd name does not make it an interleaved image either.
  EXPECT_EQ(Patch({"convert", dir.Write("marked.smd", marked), dir.File("m.bin")}).exitCode, 2);
}

TEST_F(ApplyAnswersTest, TheTextSummaryListsTwentyRangesAndCountsTheRest) {
  // 25 records of one byte each, two bytes apart: 25 ranges.
  Bytes records;
  for (int i = 0; i < 25; ++i) {
    // The third byte steps by two, spacing the 25 one-byte records two bytes apart, 0 to 48.
    const Bytes record = {0x00, 0x00, static_cast<std::uint8_t>(2 * i), 0x00, 0x01, 0xEE};
    records.insert(records.end(), record.begin(), record.end());
  }
  const std::string many =
      dir.Write("many.zqv",
                Patch1(Join({Hex("80 00"), {static_cast<std::uint8_t>(records.size())}, records})));
  const ProgramRun run = Patch({"apply", many, dir.Write("r.bin", PatternRom(0x40)), "--at", "0"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The twentieth range sits at 2 * 19 = 38, 0x26; the five from 40 to 48 are only counted.
  EXPECT_NE(run.out.find("0x00000026-0x00000026, ... and 5 more ranges (5 bytes)\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
