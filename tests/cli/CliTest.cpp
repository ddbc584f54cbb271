// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch as scripts meet it: the real program, its exit status, stdout and stderr.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
#include "support/Fixtures.h"
#include "support/Program.h"
#include "support/StateFolder.h"

namespace {

using namespace testing_support;

class CliTest : public ::testing::Test {
 protected:
  // The body runs after every member is built in declaration order (dir, state, original, rom), so
  // original already holds GameRom's bytes when they are written to game.bin, and rom then holds
  // that file's path.
  CliTest() { rom = dir.Write("game.bin", original); }

  // Each run gets the state-folder assignment for dir/state, so the checks on dir/state and its
  // zqv-patcher folder see only what this test's runs left there.
  ProgramRun Patch(std::vector<std::string> arguments) {
    return RunProgram(ZQV_PATCH_BINARY, arguments,
                      {ScopedStateFolder::Assignment(dir.File("state"))});
  }

  // A ROM with a title, a product code and a stored checksum in its header.
  static Bytes GameRom() {
    // 0x400 bytes is the 1024 that the apply and info outputs give as the ROM length.
    Bytes rom = PatternRom(0x400);
    // The title field at 0x120 is 48 spaces with "DEMO" over its first four; copy_n takes no
    // terminator, so the rest stays spaces. The product code at 0x180 is built the same way: 14
    // spaces, then "GM 0001". The stored checksum at 0x18E-0x18F is left as PatternRom made it,
    // which is why the fix-checksum test reads it back from the bytes.
    std::fill_n(rom.begin() + 0x120, 48, ' ');
    std::copy_n("DEMO", 4, rom.begin() + 0x120);
    std::fill_n(rom.begin() + 0x180, 14, ' ');
    std::copy_n("GM 0001", 7, rom.begin() + 0x180);
    return rom;
  }

  // dir holds game.bin, every patch and image the tests write, and the state folder.
  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  // The bytes game.bin is reset to; each test compares ReadFile(rom) with them to tell whether a
  // run wrote to the ROM.
  const Bytes original = GameRom();
  std::string rom;
};

// One table of apply runs, each checked for its exit status, a stdout prefix, all of stderr, and
// whether the ROM changed. Status 0 is complete, 1 means patching ran with errors, and 2 means
// refused before patching.
TEST_F(CliTest, ApplyExitStatusesWithWhatGoesToStdoutAndStderr) {
  // good: a 2-byte data block at --at, then 0x3F, then a 1-byte block. Apply reports 0x3F on
  // stderr but goes on and writes CC at 0x102: 3 bytes over 0x100-0x102, exit 0. The 0x0D in the
  // message counts from the file's start: "ZQV", the version byte and four empty texts end at 8,
  // and the 5-byte block ends at 0x0D.
  const std::string good = dir.Write("good.zqv", Patch1(Hex("81 00 02 AA BB 3F 81 00 01 CC")));
  // cut: the block announces 5 bytes but holds 2, so the run fails it, writes nothing and exits 1;
  // its "Failed" line goes to stdout, not stderr. --at=256 shows the "=" form and a decimal
  // address (0x100).
  const std::string cut = dir.Write("cut.zqv", Patch1(Hex("81 00 05 AA BB")));
  // newer: the same magic with version byte 02, then a 1-byte block. It is refused unless
  // --accept-newer is given; with it, the byte lands at eof, giving the range 0x400-0x400.
  const std::string newer = dir.Write("newer.zqv", Join({Hex("5A 51 56 02"), Text(""), Text(""),
                                                         Text(""), Text(""), Hex("81 00 01 DD")}));
  // The length of a header, but the third byte breaks the magic, so the patch is refused by its
  // content, not by its .zqv name.
  const std::string notPatch = dir.Write("fake.zqv", Hex("5A 51 00 02"));
  // notes.txt serves as both the patch and the ROM: its extension alone refuses it either way.
  // 4294967296 in the address case is 2^32, one past the largest 32-bit address.
  const std::string text = dir.Write("notes.txt", Hex("00"));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;  // the start of stdout
    std::string err;
    bool romChanged;
  } cases[] = {
      {"complete",
       {"apply", good, rom, "--at", "0x100"},
       0,
       "Information: Patching complete!\nRanges changed: 0x00000100-0x00000102\n"
       "Bytes written: 3 (3 of them changed)\nROM length: 1024 -> 1024 bytes\n",
       "Error: Unknown instruction: 0x3F at 0x0000000D\n",
       true},
      {"errors",
       {"apply", cut, rom, "--at=256"},
       1,
       "Information: Patching complete. There were errors.\nRanges changed: none\n"
       "Bytes written: 0 (0 of them changed)\nROM length: 1024 -> 1024 bytes\n"
       "Failed: data block at patch offset 0x0000000B, ROM offset 0x00000100: the patch ends "
       "before its 5 bytes do\n",
       "",
       false},
      {"no address", {"apply", good, rom}, 2, "", "--at is required\n", false},
      {"invalid address",
       {"apply", good, rom, "--at", "4294967296"},
       2,
       "",
       "Error: Invalid address! Type it again.\n",
       false},
      {"no patch by its name",
       {"apply", text, rom, "--at", "eof"},
       2,
       "",
       "zqv-patch: " + text + " is no .ZQV patch\n",
       false},
      {"no ROM by its name",
       {"apply", good, text, "--at", "eof"},
       2,
       "",
       "zqv-patch: " + text + " is no .bin, .md or .gen ROM\n",
       false},
      {"no patch by its magic",
       {"apply", notPatch, rom, "--at", "eof"},
       2,
       "",
       "Invalid file: This is not a valid ZQV file!\n",
       false},
      {"newer version refused",
       {"apply", newer, rom, "--at", "eof"},
       2,
       "",
       "Unknown ZQV version: This ZQV format (version 2) is not supported. Do you want to try to "
       "open it as a ZQV version 1 ? No\n",
       false},
      {"newer version accepted",
       {"apply", newer, rom, "--at", "eof", "--accept-newer"},
       0,
       "Information: Patching complete!\nRanges changed: 0x00000400-0x00000400\n",
       "Unknown ZQV version: This ZQV format (version 2) is not supported. Do you want to try to "
       "open it as a ZQV version 1 ? Yes\n",
       true},
  };
  // Each case starts from the original ROM, since the complete and accepted cases change it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(rom, original);
    const ProgramRun run = Patch(c.arguments);
    EXPECT_EQ(run.exitCode, c.status);
    // Only a prefix of stdout is compared; an empty out matches any prefix, so the next check then
    // demands that stdout be empty.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    // For the missing --at, the argument parser appends its usage advice, so only the start of
    // stderr is fixed.
    if (std::string(c.name) == "no address") {
      EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);  // the parser's advice follows
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    // This compares content, so a run that rewrote the same bytes would still count as unchanged.
    EXPECT_EQ(ReadFile(rom) != original, c.romChanged);
  }
}

// The patch reserves three slots (0x40, 0x41, 0x42), each followed by an insert of "Pick" and
// "*.*". Only two files are given, so the third insert is skipped with a message, and the run
// still exits 0.
TEST_F(CliTest, InsertsTakeTheGivenFilesInOrderThenAreSkipped) {
  const Bytes insert = Join({Hex("00"), Text("Pick"), Text("*.*")});
  const std::string patch =
      dir.Write("two.zqv",
                Patch1(Join({Hex("40"), insert, Hex("41"), insert, Hex("42"), insert, Hex("00")})));
  const std::string a = dir.Write("a.dat", Hex("A1 A2"));
  const ProgramRun run = Patch({"apply", patch, rom, "--at", "0x300", "--insert", a, "--insert",
                                dir.Write("b.dat", Hex("B1"))});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "Information: File skipped.\n");
  Bytes expected = original;
  // Slot 1 at 0 and a.dat at 4; the pointer into slot 1 leaves the ROM's offset at 4, so slot 2
  // is reserved there and b.dat goes to 8; slot 3, reserved at 8, gets no file.
  const Bytes written = Hex("00 00 00 04  00 00 00 08  B1");
  // Only the first 9 bytes differ from the original. a.dat's A1 A2, written at 4, are then covered
  // by slot 2's four bytes, so they do not appear among the expected bytes.
  std::copy(written.begin(), written.end(), expected.begin());
  EXPECT_EQ(ReadFile(rom), expected);
}

TEST_F(CliTest, ADryRunWritesNothingAndTellsWhenThePatchIsAlreadyApplied) {
  // A 2-byte data block at --at, then the pointer table at 0x000010 that info names for F0 00 00
  // 10. Its 4 bytes at 0x10-0x13 plus the 2 at 0x400-0x401 make the 6 bytes, and the two written
  // at eof grow the ROM from 1024 to 1026.
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 02 AA BB F0 00 00 10")));
  const ProgramRun dry = Patch({"apply", patch, rom, "--at", "eof", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_EQ(dry.out,
            "Information: Patching complete!\nDry run: nothing was written.\n"
            "Ranges that would change: 0x00000010-0x00000013, 0x00000400-0x00000401\n"
            "Bytes that would be written: 6 (6 of them changed)\n"
            "ROM length: 1024 -> 1026 bytes\n");
  // A dry run leaves the ROM, the state folder and the journal beside the ROM exactly as they
  // were.
  EXPECT_EQ(ReadFile(rom), original);
  EXPECT_TRUE(!std::filesystem::exists(dir.path() / "state") ||
              std::filesystem::is_empty(dir.path() / "state"));
  EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(rom)));

  // Applied for real at the same address, the same patch is already in the ROM.
  ASSERT_EQ(Patch({"apply", patch, rom, "--at", "0x400"}).exitCode, 0);
  const ProgramRun again = Patch({"apply", patch, rom, "--at", "0x400", "--dry-run"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find("Already applied: the ROM holds every byte the patch would write.\n"),
            std::string::npos)
      << again.out;
}

// A run whose every byte the ROM holds already writes nothing, whether it keeps an undo step or
// not: no journal and no note (whose state folder is never even made), and the ROM keeps its
// modification time.
TEST_F(CliTest, ARunThatChangesNothingWritesNothingWithOrWithoutAStep) {
  // The data block carries the original's own bytes 0x10-0x12 and is applied at 0x10, so all 3
  // bytes written match what is there.
  const std::string patch = dir.Write(
      "p.zqv",
      Patch1(Join({Hex("81 00 03"), Bytes(original.begin() + 0x10, original.begin() + 0x13)})));
  // Whole seconds, which every file system keeps exactly.
  const auto past = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  for (const bool keepStep : {false, true}) {
    SCOPED_TRACE(keepStep ? "keeping a step" : "--no-undo");
    // The folder is cleared and the time reset on each pass, so the --no-undo pass and the pass
    // keeping a step are each judged on their own.
    std::filesystem::remove_all(dir.path() / "state");
    std::filesystem::last_write_time(rom, past);
    std::vector<std::string> arguments = {"apply", patch, rom, "--at", "0x10"};
    if (!keepStep) arguments.push_back("--no-undo");
    const ProgramRun run = Patch(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Bytes written: 3 (0 of them changed)\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(rom), original);
    EXPECT_EQ(std::filesystem::last_write_time(rom), past);
    EXPECT_TRUE(!std::filesystem::exists(dir.path() / "state") ||
                std::filesystem::is_empty(dir.path() / "state"));
  }
}

TEST_F(CliTest, ARunCutShortIsUndoneFirstAndSaidOnStderr) {
  // A cut-short run has 0x200 bytes of 0xEE at 0x300. Had they stayed, the ROM would reach 0x500
  // and eof would put AA there; the expected AA at 0x400 shows the rollback came before the apply.
  ASSERT_TRUE(LeaveACutShortCommit(rom, 0x300, Bytes(0x200, 0xEE)));
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA")));
  const ProgramRun run = Patch({"apply", patch, rom, "--at", "eof"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "Information: The last patch run on game.bin was interrupted. The ROM has been "
            "restored to how it was before that run.\n");
  Bytes expected = original;
  expected.push_back(0xAA);  // at the end of the ROM as it was, not of the half-written one
  EXPECT_EQ(ReadFile(rom), expected);
}

TEST_F(CliTest, ARunCutShortUnderOneNameIsUndoneUnderAnother) {
  // Cut short on game.bin, then used through a hard link, and then again after a rename.
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA")));
  Bytes expected = original;
  expected.push_back(0xAA);
  // link.bin is a second name for game.bin, so the journal was left under the other name.
  const std::string link = dir.File("link.bin");
  std::filesystem::create_hard_link(rom, link);
  const std::string renamed = dir.File("renamed.bin");
  for (const std::string& name : {link, renamed}) {
    SCOPED_TRACE(name);
    // Each pass starts with a fresh original and a fresh cut-short run on game.bin.
    WriteFile(rom, original);
    ASSERT_TRUE(LeaveACutShortCommit(rom, 0x300, Bytes(0x200, 0xEE)));
    // After the rename no game.bin exists, so the run must find the interrupted run through
    // renamed.bin alone.
    if (name == renamed) std::filesystem::rename(rom, renamed);
    const ProgramRun run = Patch({"apply", patch, name, "--at", "eof"});
    EXPECT_EQ(run.exitCode, 0);
    // The message names the file as it was given on the command line, not game.bin.
    EXPECT_EQ(run.err, "Information: The last patch run on " + fileio::NameOf(name) +
                           " was interrupted. The ROM has been restored to how it was before "
                           "that run.\n");
    EXPECT_EQ(ReadFile(name), expected);
    EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(dir.File("game.bin"))));
    // The rename is undone so that rom names the file again for the code after the loop.
    if (name == renamed) std::filesystem::rename(renamed, rom);
  }
  // Nothing of the cut-short runs is left there: only the undo steps of the runs that went
  // through.
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path() / "state" / "zqv-patcher"))
    EXPECT_EQ(entry.path().filename(), "undo");
}

// One journal that no run can roll back, met by info, fix-checksum and apply in turn. Each must
// refuse, and the ROM and the journal must both stay as they are.
TEST_F(CliTest, AJournalThatCannotBeRolledBackStopsEveryWriterAndInfo) {
  {
    // The journal of a run that grew the ROM to 2 KiB; the ROM is 1 KiB: it cannot be that one.
    fileio::File file = fileio::File::OpenForUpdate(rom);
    journal::UndoJournal journal;
    // 0x800 and 0x900 are the 2048 and 2304 bytes the message quotes; neither fits the 1024-byte
    // ROM. The braces end the test's file and journal objects before any run starts.
    ASSERT_TRUE(journal.Begin(rom, file, 0x800, 0x900, {}));
  }
  const std::string why = "its undo journal " + journal::JournalBeside(rom) +
                          " does not fit the ROM: the ROM is 1024 bytes long, while the journal "
                          "says 2048 bytes before that run and 2304 after it";

  const ProgramRun info = Patch({"info", rom});
  EXPECT_EQ(info.exitCode, 2);
  EXPECT_EQ(info.err, "zqv-patch: " + rom + ": " + why + "\n");
  EXPECT_EQ(info.out, "");

  const ProgramRun fix = Patch({"fix-checksum", rom});
  EXPECT_EQ(fix.exitCode, 2);
  EXPECT_EQ(fix.err, "zqv-patch: " + rom + ": " + why + ", so nothing was written\n");
  EXPECT_EQ(fix.out, "");

  const ProgramRun apply =
      Patch({"apply", dir.Write("p.zqv", Patch1(Hex("81 00 01 AA"))), rom, "--at", "0"});
  // Apply reports the failed rollback as a failed step on stdout and exits 1, while info and
  // fix-checksum exit 2 with the reason on stderr.
  EXPECT_EQ(apply.exitCode, 1);
  EXPECT_NE(apply.out.find("Failed: undoing a run cut short on the ROM: " + why +
                           ", so nothing was written\n"),
            std::string::npos)
      << apply.out;

  EXPECT_EQ(ReadFile(rom), original);
  EXPECT_TRUE(std::filesystem::exists(journal::JournalBeside(rom)));
}

TEST_F(CliTest, ALockedRomIsRefused) {
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA")));
  // The test holds the exclusive lock for the whole run, as another patching process would.
  fileio::File other = fileio::File::OpenForUpdate(rom);
  ASSERT_EQ(other.TryLockExclusive(), fileio::LockResult::Locked);
  const ProgramRun run = Patch({"apply", patch, rom, "--at", "eof"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Error: The ROM is being patched by another window or zqv-patch.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(rom), original);
}

TEST_F(CliTest, InfoDescribesPatchesOfBothVersionsAndWhereOneIsCutShort) {
  // With the texts "Fix", "1.1", "Me" and "Note", the body starts at 0x14. The 5-byte data block
  // then puts 0x40 at 0x19 and F0 at 0x1A.
  const std::string one = dir.Write(
      "one.zqv", Patch1(Hex("81 00 02 AA BB 40 F0 00 00 10 00"), {"Fix", "1.1", "Me", "Note"}));
  const std::string zero = dir.Write("zero.zqv", Patch0(20, 1, Hex("00 01 00 01 00 11  22")));
  // cut's pointer instruction starts the body at 8, behind the four empty texts, and the file ends
  // inside it, so info reports it cut short at 0x00000008.
  const std::string cut = dir.Write("cut.zqv", Patch1(Hex("F2 00 00 10 00")));
  const ProgramRun run = Patch({"info", one, zero, cut});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // The version-1 body starts at 0x14, behind "ZQV", the version byte and the four texts.
  for (const char* line :
       {"patch: ", "name: \"Fix\"", "0x00000014  81 data block, 2 bytes",
        "0x00000019  40 reserve slot 1", "0x0000001A  F0 pointer table: 0x000010",
        "record area end: 0x00000014", "cut short at 0x00000008"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // --json output is one array: "[" on the first line, and a last entry closed with "}" and no
  // comma before "]".
  const ProgramRun json = Patch({"info", one, rom, "--json"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out.substr(0, 2), "[\n");
  EXPECT_NE(json.out.find("\"type\": \"patch\""), std::string::npos);
  EXPECT_NE(json.out.find("\"type\": \"rom\""), std::string::npos);
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n") << json.out;

  // Both bad names are reported, each on its own line of stderr, and together they give status 2.
  // notes.txt is refused by its extension.
  const ProgramRun bad = Patch({"info", dir.Write("bad.zqv", Hex("00")), "notes.txt"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err,
            "zqv-patch: " + dir.File("bad.zqv") +
                " is not a valid ZQV file: it does not start with \"ZQV\"\n"
                "zqv-patch: notes.txt is neither a .ZQV patch nor a .bin, .md or .gen ROM\n");
}

// A name as a JSON string holds it: a Windows path's backslashes doubled.
std::string InJson(const std::string& name) {
  // Only backslashes are doubled, so the paths compared through InJson must hold no other
  // character that JSON escapes. Example: C:\a becomes C:\\a.
  std::string out;
  for (const char c : name) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Every message names its file, and with --json every file given has its entry, in order: one
// that could not be described says why in "error".
TEST_F(CliTest, InfoGivesEveryFileAnEntryAndNamesItInEveryMessage) {
  // missing is never created. other breaks the magic in its third byte. header has the magic and
  // version 01, then a lone FF.
  const std::string missing = dir.File("missing.zqv");
  const std::string other = dir.Write("other.zqv", Hex("5A 51 57 01"));
  const std::string header = dir.Write("header.zqv", Hex("5A 51 56 01 FF"));
  const std::string good = dir.Write("good.zqv", Patch1(Hex("40")));
  const ProgramRun run = Patch({"info", "--json", missing, other, "notes.txt", good, header});
  // One good file among four bad ones still gives status 2, and every file keeps its place in the
  // array.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err,
            "zqv-patch: " + missing + " cannot be opened\n" + "zqv-patch: " + other +
                " is not a valid ZQV file: it does not start with \"ZQV\"\n"
                "zqv-patch: notes.txt is neither a .ZQV patch nor a .bin, .md or .gen ROM\n"
                "zqv-patch: " +
                header +
                " is not a valid ZQV file: its header is cut short or holds a value out "
                "of range\n");
  // Everything before good's entry must be exactly the three error entries. Files named .zqv are
  // typed "patch" even when they could not be opened, and notes.txt gets a null type.
  const std::size_t goodAt = run.out.find("{\"file\": \"" + InJson(good) +
                                          "\", \"type\": \"patch\", "
                                          "\"patch\": {\n");
  ASSERT_NE(goodAt, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(0, goodAt),
            "[\n"
            "{\"file\": \"" +
                InJson(missing) +
                "\", \"type\": \"patch\", \"error\": \"cannot be opened\"},\n"
                "{\"file\": \"" +
                InJson(other) +
                "\", \"type\": \"patch\", \"error\": \"not a valid ZQV file: "
                "it does not start with \\\"ZQV\\\"\"},\n"
                "{\"file\": \"notes.txt\", \"type\": null, \"error\": \"neither a .ZQV patch nor a "
                ".bin, .md or .gen ROM\"},\n");
  // good's body is one byte starting at 8, so its end is 9. The header error entry follows as the
  // last one, with no comma.
  EXPECT_EQ(run.out.substr(run.out.find("  \"end\"")),
            "  \"end\": 9,\n"
            "  \"cutShort\": null\n"
            "}},\n"
            "{\"file\": \"" +
                InJson(header) +
                "\", \"type\": \"patch\", \"error\": \"not a valid ZQV file: "
                "its header is cut short or holds a value out of range\"}\n"
                "]\n");
}

// Names go into JSON as they are: UTF-8 whole, and any other name with its bytes besides. Only
// POSIX systems have names that are no UTF-8; Windows' are UTF-16 throughout.
#if !defined(_WIN32)
TEST_F(CliTest, InfoGivesFileNamesAsTheyAre) {
  // The same two accented letters, once as UTF-8 and once as one byte each; the second name is not
  // valid UTF-8.
  const std::string utf8 = dir.File("\xC3\x89t\xC3\xA9.bin");  // Été.bin
  const std::string latin1 = dir.File("\xC9t\xE9.bin");        // the same in Latin-1 bytes
  WriteFile(utf8, original);
  WriteFile(latin1, original);
  const ProgramRun run = Patch({"info", "--json", utf8, latin1});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("{\"file\": \"" + utf8 + "\", \"type\": \"rom\""), std::string::npos)
      << run.out;
  std::string hex;
  // The full path, byte for byte, as two lowercase hex digits each, directory included.
  for (const char c : latin1) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += pair;
  }
  // Each byte that is not UTF-8 shows as an escaped U+FFFD; the directory part is expected
  // unchanged.
  const std::string shown = dir.File("\\uFFFDt\\uFFFD.bin");
  EXPECT_NE(run.out.find("{\"file\": \"" + shown + "\", \"fileBytes\": \"" + hex +
                         "\", \"type\": \"rom\""),
            std::string::npos)
      << run.out;
}
#endif

// A file longer than any cartridge is described at once, without a checksum.
TEST_F(CliTest, InfoSumsNoRomLongerThanAnyCartridge) {
  // 64 MiB plus 2 bytes, just past the limit the message names; info answers at once instead of
  // summing the whole file.
  std::filesystem::resize_file(rom, (std::uint64_t{64} << 20) + 2);  // sparse
  const ProgramRun text = Patch({"info", rom});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("computed checksum: none (the file is longer than 64 MiB"),
            std::string::npos)
      << text.out;
  const ProgramRun json = Patch({"info", "--json", rom});
  EXPECT_NE(json.out.find("\"computedChecksum\": null,\n  \"noChecksumWhy\": "), std::string::npos)
      << json.out;
}

TEST_F(CliTest, FixChecksumWritesTheSumThatInfoComputes) {
  // 0x200 to the end: words 0x00FF and 0x0001 carry into the high byte; a last odd byte is left
  // out.
  Bytes game = original;
  // Cutting the ROM to 0x205 bytes leaves 0x00FF, 0x0001 and a lone 0x77 after 0x200. The two
  // words sum to 0x0100; the 0x77 is left out, and info mentions it as odd.
  game.resize(0x205);
  std::fill(game.begin() + 0x200, game.end(), 0);
  game[0x201] = 0xFF;
  game[0x203] = 0x01;
  game[0x204] = 0x77;
  WriteFile(rom, game);
  const ProgramRun before = Patch({"info", rom});
  EXPECT_NE(before.out.find("computed checksum: 0x0100 (does not match)"), std::string::npos)
      << before.out;
  EXPECT_NE(before.out.find("odd"), std::string::npos);

  const ProgramRun fix = Patch({"fix-checksum", rom});
  EXPECT_EQ(fix.exitCode, 0);
  EXPECT_EQ(fix.err, "");
  char was[8];
  // The old value is read from the header bytes themselves and printed as uppercase hex, so the
  // check holds whatever PatternRom put at 0x18E.
  std::snprintf(was, sizeof was, "0x%02X%02X", game[0x18E], game[0x18F]);
  EXPECT_EQ(fix.out, "Checksum: 0x0100 (was " + std::string(was) +
                         ")\nUndo step kept: 'zqv-patch undo " + rom + "' puts the ROM back.\n");
  // The sum is stored high byte first: 0x0100 as 01 00.
  game[0x18E] = 0x01;
  game[0x18F] = 0x00;
  EXPECT_EQ(ReadFile(rom), game);

  EXPECT_EQ(Patch({"fix-checksum", rom}).out, "Checksum: 0x0100 (already right)\n");
  // 0x18F bytes stop one short of the checksum's second byte at 0x18F, so fix-checksum refuses
  // with status 2 and writes nothing.
  WriteFile(rom, Bytes(0x18F, 0));
  const ProgramRun tooShort = Patch({"fix-checksum", rom});
  EXPECT_EQ(tooShort.exitCode, 2);
  EXPECT_EQ(ReadFile(rom), Bytes(0x18F, 0));
}

TEST_F(CliTest, ARomNamedInAnyScriptIsPatched) {
  // Written through the file layer, which takes UTF-8 names on every system.
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xC3\x89t\xC3\xA9.bin";
  // The path is joined as a string and the file is made through fileio, so the program receives
  // the name exactly as these bytes.
  const std::string path = dir.path().string() + "/" + name;
  {
    fileio::File file = fileio::File::CreateNew(path);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.WriteAt(0, original.data(), original.size()));
  }
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA")));
  const ProgramRun run = Patch({"apply", patch, path, "--at", "eof"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Information: Patching complete!");
  // The single byte appended at eof grows the file by one.
  EXPECT_EQ(fileio::FileLengthByPath(path), original.size() + 1);
}

TEST_F(CliTest, CreateMakesAPatchThatApplyGivesBackAndInfoLists) {
  Bytes modified = original;
  modified[0x150] ^= 0xFF;
  // One byte changes and four are appended, so applying writes 5 bytes and grows the ROM from 1024
  // to 1028.
  modified.insert(modified.end(), {0xC1, 0xC2, 0xC3, 0xC4});
  const std::string hacked = dir.Write("hacked.bin", modified);
  const std::string patch = dir.File("hack.zqv");
  const ProgramRun made =
      Patch({"create", rom, hacked, "-o", patch, "--name", "Caf\xC3\xA9", "--author", "Me"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // A record for the changed byte; the growth in a data block at the end of the original.
  EXPECT_EQ(made.out, "Wrote " + patch +
                          ": 30 bytes, 1 record in 1 record block, 1 data block.\n"
                          "Bytes written when applied: 5; ROM length: 1024 -> 1028 bytes\n"
                          "Apply at: eof (the end of the original)\n"
                          "Apply it with: zqv-patch apply " +
                          patch + " " + rom + " --at eof\n");

  const ProgramRun applied = Patch({"apply", patch, rom, "--at", "eof"});
  EXPECT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_NE(applied.out.find("Bytes written: 5 (5 of them changed)\n"), std::string::npos)
      << applied.out;
  EXPECT_EQ(ReadFile(rom), modified);

  const ProgramRun info = Patch({"info", patch});
  EXPECT_EQ(info.exitCode, 0);
  for (const char* line : {"name: \"Caf\xC3\xA9\"", "author: \"Me\"", "80 record block, 6 bytes",
                           "record 0x000150, 1 byte\n", "81 data block, 4 bytes"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
}

TEST_F(CliTest, CreateRefusesWithExitStatus2AndWritesNothing) {
  const std::string same = dir.Write("same.bin", original);
  // Two bytes short of the original: 1022 < 1024 in the message.
  const std::string shorter = dir.Write("short.bin", Bytes(original.begin(), original.end() - 2));
  Bytes changed = original;
  changed[0x10] ^= 1;
  const std::string hacked = dir.Write("hacked.bin", changed);
  // taken exists already, holding one byte, so create must refuse it without --force.
  const std::string taken = dir.Write("taken.zqv", Hex("00"));
  const std::string patch = dir.File("new.zqv");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"shorter",
       {"create", rom, shorter, "-o", patch},
       "zqv-patch: " + shorter + " is shorter than " + rom +
           " (1022 < 1024 bytes), and no ZQV patch can cut a ROM; nothing was written\n"},
      {"identical",
       {"create", rom, same, "-o", patch},
       "zqv-patch: " + rom + " and " + same +
           " are identical (--allow-empty writes a patch that changes nothing); nothing was "
           "written\n"},
      {"a text holding 0xFF",
       {"create", rom, hacked, "-o", patch, "--author", "\xC3\xBF"},
       "zqv-patch: the author text holds \"\xC3\xBF\" (U+00FF), which a patch stores as 0xFF, "
       "the byte that ends a text; nothing was written\n"},
      {"a character outside Windows-1252",
       {"create", rom, hacked, "-o", patch, "--comments", "\xC4\x81"},
       "zqv-patch: the comments text holds \"\xC4\x81\" (U+0101), which Windows-1252, the "
       "encoding of patch texts, does not have; nothing was written\n"},
      {"an existing patch",
       {"create", rom, hacked, "-o", taken},
       "zqv-patch: " + taken + " exists already (--force replaces it); nothing was written\n"},
      {"no .ZQV name",
       {"create", rom, hacked, "-o", dir.File("p.txt")},
       "zqv-patch: " + dir.File("p.txt") + " is no .ZQV name; nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Patch(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // No refusal may leave even a partial new.zqv behind.
    EXPECT_FALSE(fileio::FileExists(patch));
  }
  EXPECT_EQ(ReadFile(taken), Hex("00"));
  // With --force, create replaces taken with a patch holding a single one-byte record for the byte
  // changed at 0x10.
  EXPECT_EQ(Patch({"create", rom, hacked, "-o", taken, "--force"}).exitCode, 0);
  EXPECT_EQ(ReadFile(taken), Patch1(Join({Hex("80 00 06  00 00 10 01 00"), Bytes{changed[0x10]}})));
}

// Images no patch can be made from, and patch names that lead to an image, are refused before
// anything is read or written, whatever --force says.
TEST_F(CliTest, CreateRefusesImagesItCannotReadAsTheyAreAndNeverWritesOverOne) {
  Bytes changed = original;
  changed[0x10] ^= 1;
  const std::string hacked = dir.Write("hacked.bin", changed);
  const std::string folder = dir.File("folder.bin");
  std::filesystem::create_directory(folder);
  const std::string huge = dir.Write("huge.bin", changed);
  // 0x100000001 is 4 GiB plus one byte, the 4294967297 in the message.
  std::filesystem::resize_file(huge, 0x100000001);  // sparse: it costs no disk
  const std::string link = dir.File("link.zqv");
  // link.zqv shares game.bin's content, so writing a patch to it would overwrite the original.
  std::filesystem::create_hard_link(rom, link);
  // An image whose own name ends in .zqv, named once as it is and once through "./".
  const std::string named = dir.Write("named.zqv", changed);
  // The "./" makes the text differ from named's path, though both name the same file.
  const std::string dotted = (dir.path() / "." / "named.zqv").string();
  // Another zqv-patch (here the test itself) is patching this one.
  const std::string locked = dir.Write("locked.bin", changed);
  // The lock stays held until the test ends, through every case.
  fileio::File lock = fileio::File::OpenForUpdate(locked);
  ASSERT_EQ(lock.TryLockExclusive(), fileio::LockResult::Locked);
  // A run cut short on this one left a journal that does not fit it: it cannot be rolled back.
  const std::string journaled = dir.Write("journaled.bin", original);
  {
    fileio::File file = fileio::File::OpenForUpdate(journaled);
    journal::UndoJournal journal;
    // Same journal as in the three-command test above: 2048 and 2304 bytes against a 1024-byte
    // image.
    ASSERT_TRUE(journal.Begin(journaled, file, 0x800, 0x900, {}));
  }
  const std::string patch = dir.File("new.zqv");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
    {"a folder",
     {"create", folder, hacked, "-o", patch},
     "zqv-patch: " + folder + " is no plain file (a folder, a device or a FIFO)"},
    {"longer than 4 GiB",
     {"create", rom, huge, "-o", patch},
     "zqv-patch: " + huge +
         " is longer than 4 GiB (4294967297 bytes), past what the 32-bit addresses of a ZQV "
         "patch reach"},
    {"a hard link to the original",
     {"create", rom, hacked, "-o", link, "--force"},
     "zqv-patch: " + link + " is the same file as " + rom +
         ", and a patch is never written over an image, not even with --force"},
    {"the modified image through ./",
     {"create", rom, named, "-o", dotted, "--force"},
     "zqv-patch: " + dotted + " is the same file as " + named +
         ", and a patch is never written over an image, not even with --force"},
    {"being patched",
     {"create", rom, locked, "-o", patch},
     "zqv-patch: " + locked + " is being patched by another window or zqv-patch"},
    {"a journal that cannot be rolled back",
     {"create", journaled, hacked, "-o", patch},
     "zqv-patch: " + journaled + ": its undo journal " + journal::JournalBeside(journaled) +
         " does not fit the ROM: the ROM is 1024 bytes long, while the journal says 2048 bytes "
         "before that run and 2304 after it"},
#if !defined(_WIN32)
    {"a device",
     {"create", rom, "/dev/zero", "-o", patch},
     "zqv-patch: /dev/zero is no plain file (a folder, a device or a FIFO)"},
    {"a symbolic link to the modified image",
     {"create", rom, hacked, "-o", dir.File("symlink.zqv"), "--force"},
     "zqv-patch: " + dir.File("symlink.zqv") + " is the same file as " + hacked +
         ", and a patch is never written over an image, not even with --force"},
#endif
  };
#if !defined(_WIN32)
  // Made after the table, which only needs the name, and before the entries are counted, so it is
  // part of before.
  std::filesystem::create_symlink(hacked, dir.File("symlink.zqv"));
#endif
  // The entry count catches any file a refusal might leave, temporary or hidden ones included.
  const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Patch(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // Every refusal ends with "; nothing was written".
    EXPECT_EQ(run.err, c.err + "; nothing was written\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before)
        << "no patch and no hidden file";
  }
  EXPECT_EQ(ReadFile(rom), original);
  EXPECT_EQ(ReadFile(hacked), changed);
  EXPECT_EQ(ReadFile(named), changed);
  EXPECT_TRUE(std::filesystem::exists(journal::JournalBeside(journaled)));
}

#if !defined(_WIN32)
// A FIFO or a device named like a ROM is no ROM: info refuses it without reading it. The FIFO is
// held open for writing, so that a read would wait instead of ending at once; timeout turns such
// a wait into a failure.
TEST_F(CliTest, InfoRefusesAFifoOrADeviceWithoutReadingIt) {
  const std::string fifo = dir.File("pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // O_RDWR opens a FIFO without waiting for a reader and keeps a writer on it, so a read would
  // block instead of seeing end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string zero = dir.File("zero.bin");
  // A .bin name that leads through a symbolic link to a device.
  std::filesystem::create_symlink("/dev/zero", zero);
  // If info read either file, timeout would end it after 20 seconds with its own status, not 2.
  const ProgramRun run =
      RunProgram("/usr/bin/timeout", {"20", ZQV_PATCH_BINARY, "info", fifo, zero, "--json"},
                 {ScopedStateFolder::Assignment(dir.File("state"))});
  ::close(writer);
  EXPECT_EQ(run.exitCode, 2);
  const std::string why = "no plain file (a folder, a device or a FIFO)";
  EXPECT_EQ(run.err,
            "zqv-patch: " + fifo + " is " + why + "\nzqv-patch: " + zero + " is " + why + "\n");
  // Both files are typed "rom" by their .bin names, yet each entry gives the reason as its error.
  EXPECT_EQ(run.out, "[\n{\"file\": \"" + fifo + "\", \"type\": \"rom\", \"error\": \"" + why +
                         "\"},\n{\"file\": \"" + zero + "\", \"type\": \"rom\", \"error\": \"" +
                         why + "\"}\n]\n");
}
#endif

TEST_F(CliTest, HelpAndVersion) {
  const ProgramRun help = Patch({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"apply", "info", "fix-checksum", "convert", "create"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  const ProgramRun version = Patch({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "zqv-patch 1.0.0\n");
  // With no arguments at all, the program exits 2.
  EXPECT_EQ(Patch({}).exitCode, 2);
  const ProgramRun create = Patch({"create", "--help"});
  EXPECT_EQ(create.exitCode, 0);
  // The help of create must name both image arguments and every option it takes.
  for (const char* option : {"ORIGINAL", "MODIFIED", "--output", "--name", "--version", "--author",
                             "--comments", "--allow-empty", "--force"}) {
    EXPECT_NE(create.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
