// SPDX-License-Identifier: GPL-3.0-or-later
// Real faults: an interrupted run, a write-protected ROM, a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Openers.h"
#include "journal/Journal.h"
#include "support/EngineHarness.h"

namespace {

using namespace testing_support;

using FaultsTest = EngineTest;

TEST_F(FaultsTest, ARunKilledInTheMiddleLeavesTheRomUntouched) {
  // Writes first, then asks for a file: the process dies while the dialog is up.
  const Bytes rom = PatternRom(0x30000);
  Prepare(Patch1(Join({Hex("80 00 07 00 00 10 00 02 AA BB 81 00 03 01 02 03 F0 02 00 00 40"),
                       Hex("00"), Text("t"), Text("f"), Hex("81 00 01 CC 00")})),
          rom);
  prompts.onShow = [](const ScriptedPrompts::Shown& shown) {
    if (shown.kind == ScriptedPrompts::Kind::OpenFile) ::kill(::getpid(), SIGKILL);
  };
  EXPECT_EXIT(RunAgain("0x00020000"), ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Rom(), rom);

  // The same run, finished, does write.
  prompts.onShow = nullptr;
  RunAgain("0x00020000");
  EXPECT_NE(Rom(), rom);
}

// Runs fn as an unprivileged user when we are root, since root may write a file of mode 0444.
// Returns fn's result, or false when the child could not be run.
template <typename Fn>
bool AsUnprivilegedUser(Fn fn) {
  if (::geteuid() != 0) return fn();
  pid_t child = ::fork();
  if (child == 0) {
    bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && fn() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FaultsTest, AWriteProtectedRomIsReportedAndThePatchStillReadThrough) {
  const Bytes rom = PatternRom(0x40);
  Prepare(Patch1(Hex("81 00 02 AA BB 3F 81 00 01 CC 00")), rom);
  ASSERT_EQ(::chmod(romPath.c_str(), 0444), 0);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(patchPath.c_str(), 0644);
  ASSERT_TRUE(AsUnprivilegedUser([&] {
    RunAgain("0x00000000");
    // Run through to the end: the unknown instruction between the two blocks was met.
    return session.ErrorPending && prompts.Messages().size() == 1 &&
           prompts.Messages()[0].text == "Unknown instruction: 0x3F at 0x0000000D" &&
           session.InsertPos == 0;
  }));
  EXPECT_EQ(Rom(), rom);
}

TEST_F(FaultsTest, AFullDiskIsReportedAndThePatchStillReadThrough) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Prepare(Patch1(Hex("81 00 02 AA BB 3F 81 00 01 CC 00")), PatternRom(0x40));
  const std::string full = dir.File("full.BIN");
  std::filesystem::create_symlink("/dev/full", full);
  session.RomPath = full;
  RunAgain("0x00000000");
  EXPECT_TRUE(session.ErrorPending);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Unknown instruction: 0x3F at 0x0000000D");
  EXPECT_EQ(session.InsertPos, 3);  // the writes went into the image; only writing back failed
}

// The file as a plain byte vector: what the ROM must hold after the write-back.
void Lay(Bytes& file, std::uint64_t offset, const Bytes& data) {
  if (file.size() < offset + data.size()) file.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + static_cast<long>(offset));
}

// A ROM that cannot grow as far as the patch writes: the file system refuses the write-back
// (here through the process's file size limit, so the test needs no full disk). The limit's
// signal, which would end the process, is the program's own business: the run fails and puts
// the ROM back.
TEST(FileSizeLimit, ARomThatCannotGrowFailsTheRun) {
  TempDir dir;
  const Bytes rom = PatternRom(0x100);
  const auto romPath = dir.Write("rom.bin", rom);
  const auto patchPath =
      dir.Write("patch.zqv", Patch1(Hex("81 00 02 AA BB 80 00 06 00 00 10 01 00 CC")));
  auto runWithLimit = [&](const std::string& address) {
    engine::PatchSession session;
    app::WindowModel model;
    ScriptedPrompts prompts;
    engine::FileDialog dialog;
    session.RomPath = romPath;
    app::OpenPatch(patchPath, session, model, prompts);
    model.OffsetT = address;
    engine::ApplyPatch(session, prompts, dialog, engine::RunAt(model.OffsetT));
    return session.ErrorPending;
  };
  // In a child process: the limit and the ignored signal must not outlive the test.
  auto inChild = [&](const std::string& address) -> std::optional<bool> {
    pid_t child = ::fork();
    if (child == 0) {
      rlimit limit{0x200, 0x200};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      ::_exit(runWithLimit(address) ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
      return std::nullopt;
    if (WEXITSTATUS(status) > 1) return std::nullopt;
    return WEXITSTATUS(status) == 1;
  };
  EXPECT_EQ(inChild("0x00000080"), false);  // everything within the limit: no failure
  Bytes expected = rom;
  Lay(expected, 0x80, Hex("AA BB"));
  Lay(expected, 0x10, Hex("CC"));
  EXPECT_EQ(ReadFile(romPath), expected);
  EXPECT_EQ(inChild("0x00001000"), true);  // the data block lies past the limit
  EXPECT_EQ(ReadFile(romPath), expected);
  EXPECT_FALSE(std::filesystem::exists(journal::JournalBeside(romPath)));
}

}  // namespace
