// SPDX-License-Identifier: GPL-3.0-or-later
// The actions every front end calls, driven without a window.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Apply.h"
#include "app/Patcher.h"
#include "app/UndoSteps.h"
#include "fileio/File.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

using namespace testing_support;

// EOF writes the ROM's length as an address of eight hex digits: from 4 GiB on its top would be
// cut off and the patch's data sent over the ROM's start. The ROMs are sparse: they cost no disk.
TEST(PatcherTest, EofTakesTheEndOfNoRomOf4GiBOrMore) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  struct Case {
    std::uint64_t length;
    const char* address;  // what EOF writes; nothing when it refuses
  } cases[] = {
      {0xFFFFFFFF, "0xFFFFFFFF"},
      {0x100000000, nullptr},
      {0x100000010, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string rom = dir.Write("big.bin", PatternRom(0x200));
    std::filesystem::resize_file(rom, c.length);
    ScriptedPrompts prompts;
    app::Patcher patcher(prompts);
    ASSERT_TRUE(patcher.ChooseRom(rom));
    patcher.Model().OffsetT = "0x200";
    EXPECT_EQ(patcher.TakeEof(), c.address != nullptr);
    if (c.address) {
      EXPECT_EQ(patcher.Model().OffsetT, c.address);
      EXPECT_TRUE(prompts.shown.empty());
      continue;
    }
    EXPECT_EQ(patcher.Model().OffsetT, "0x200");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(prompts.shown[0].text,
              "The ROM is 4 GiB or larger: its end is no address a patch can take.");
    EXPECT_EQ(prompts.shown[0].title, "Error");
    EXPECT_EQ(prompts.shown[0].icon, engine::Icon::Warning);
  }
}

// Where the file layer takes files up to a limit (the web page), a larger patch or ROM is
// refused when it is chosen, by Set and by a drop alike, with a message naming the limit, and
// nothing of the choice changes; a file of exactly the limit is taken. The desktops set none.
TEST(PatcherTest, ChoosingRefusesAFileOverTheLimit) {
  EXPECT_FALSE(fileio::LargestFile().has_value());
  constexpr std::uint64_t kLimit = 1 << 20;
  struct Case {
    const char* what;
    std::uint64_t patchSize;
    std::uint64_t romSize;
    bool drop;
  } cases[] = {
      {"both over the limit, by Set", kLimit + 1, kLimit + 1, false},
      {"both over the limit, dropped", kLimit + 1, kLimit + 1, true},
      {"the patch over it, the ROM at it", kLimit + 1, kLimit, false},
      {"both at the limit", kLimit, kLimit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedStateFolder state(dir.File("state"));
    // Grown with zeros, the patch keeps its magic and texts.
    const std::string patch =
        dir.Write("p.zqv", Patch1(Hex("81 00 01 5A 00"), {"Name", "1", "Me", "Notes"}));
    std::filesystem::resize_file(patch, c.patchSize);
    const std::string rom = dir.Write("r.bin", PatternRom(0x400));
    std::filesystem::resize_file(rom, c.romSize);
    ScriptedPrompts prompts;
    app::Patcher patcher(prompts);
    patcher.LimitFileSize(kLimit);
    const app::WindowModel before = patcher.Model();
    if (c.drop) {
      patcher.ChooseFiles({patch, rom});
    } else {
      patcher.ChoosePatch(patch);
      patcher.ChooseRom(rom);
    }
    const bool patchTaken = c.patchSize <= kLimit;
    const bool romTaken = c.romSize <= kLimit;
    EXPECT_EQ(patcher.Session().PatchPath.empty(), !patchTaken);
    EXPECT_EQ(patcher.Model().FileT, patchTaken ? patcher.Session().PatchPath : before.FileT);
    EXPECT_EQ(patcher.Model().NameT, patchTaken ? "Name" : "");
    EXPECT_EQ(patcher.Session().RomPath.empty(), !romTaken);
    EXPECT_EQ(patcher.Model().ROMT, romTaken ? patcher.Session().RomPath : before.ROMT);
    EXPECT_EQ(patcher.Model().Offset_EOF.Enabled, romTaken);
    EXPECT_EQ(patcher.Model().Go.Enabled, patchTaken && romTaken);
    ASSERT_EQ(prompts.shown.size(), (patchTaken ? 0u : 1u) + (romTaken ? 0u : 1u));
    for (const auto& shown : prompts.shown) {
      EXPECT_EQ(shown.text,
                "The file is too large for this page: it takes files of at most 1 MiB.");
      EXPECT_EQ(shown.title, "Error");
      EXPECT_EQ(shown.icon, engine::Icon::Warning);
    }
  }
}

}  // namespace

#if defined(__linux__)
namespace {

// An overlay mount of lower under upper at merged, in a mount namespace of the test process's
// own that nothing mounted in it leaves, unmounted again with the object. Mounting takes root
// (or a user namespace where overlay mounts are allowed); Error() says why there is none.
class OverlayMount {
 public:
  OverlayMount(const std::string& lower, const std::string& upper, const std::string& work,
               const std::string& merged)
      : merged_(merged) {
    if (::unshare(CLONE_NEWNS) != 0) {
      error_ = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
      return;
    }
    const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
      error_ = std::string("no overlay mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~OverlayMount() {
    if (mounted_) ::umount2(merged_.c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;
  const std::string& Error() const { return error_; }

 private:
  std::string merged_;
  std::string error_;
  bool mounted_ = false;
};

// A ROM in the lower layer of an overlay mount is copied up to the upper layer when it is first
// opened to write: a new file (another birth time) under the same name, and the same ROM to the
// user. zqv-patch's apply (which opens it to write before Go) and Go in the window patch it, its
// undo step finds it, Go runs on it again, and a file put in its place is refused as ever.
TEST(PatcherTest, ARomCopiedUpByAnOverlayMountIsStillTheOneChosen) {
  TempDir dir;
  ScopedStateFolder state(dir.File("state"));
  for (const char* folder : {"lower", "upper", "work", "merged"}) {
    std::filesystem::create_directory(dir.File(folder));
  }
  const Bytes rom = PatternRom(0x400);
  dir.Write("lower/applied.bin", rom);
  dir.Write("lower/window.bin", rom);
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("80 00 06  00 00 10 01 00 AA")));
  Bytes patched = rom;
  patched[0x10] = 0xAA;
  OverlayMount overlay(dir.File("lower"), dir.File("upper"), dir.File("work"), dir.File("merged"));
  if (!overlay.Error().empty()) GTEST_SKIP() << overlay.Error();
  ScriptedPrompts prompts;

  const std::string applied = dir.File("merged/applied.bin");
  app::ApplyRequest request{patch, applied, "0x400"};
  request.keepStep = true;
  ASSERT_EQ(app::Apply(request, prompts).outcome, app::ApplyOutcome::Complete);
  EXPECT_EQ(ReadFile(applied), patched);
  EXPECT_EQ(ReadFile(dir.File("lower/applied.bin")), rom) << "the lower layer is never written";
  EXPECT_EQ(app::UndoSteps(applied, 1, false, prompts).outcome, app::UndoOutcome::Undone);
  EXPECT_EQ(ReadFile(applied), rom);

  const std::string path = dir.File("merged/window.bin");
  app::Patcher patcher(prompts);
  ASSERT_TRUE(patcher.ChoosePatch(patch));
  ASSERT_TRUE(patcher.ChooseRom(path));
  patcher.Model().OffsetT = "0x400";
  ASSERT_EQ(patcher.Go(), app::GoOutcome::Complete);
  EXPECT_EQ(ReadFile(path), patched);
  WriteFile(path, rom);
  EXPECT_EQ(patcher.Go(), app::GoOutcome::Complete);
  EXPECT_EQ(ReadFile(path), patched);

  const Bytes other = PatternRom(0x300);
  std::filesystem::rename(dir.Write("merged/other.bin", other), path);
  EXPECT_EQ(patcher.Go(), app::GoOutcome::Refused);
  EXPECT_EQ(ReadFile(path), other);
}

}  // namespace
#endif
