// SPDX-License-Identifier: GPL-3.0-or-later
// The native window does what the Qt window and zqv-patch do, through the same actions: the same
// ROM to the byte, the same messages and the same final message with its details.
#include <shlobj.h>

#include <cstring>

#include "NativeWindow.h"
#include "app/WindowLayout.h"
#include "journal/Journal.h"
#include "support/CutShort.h"
#include "support/SameAsCommandLine.h"

namespace {

using namespace testing_support;
using win_testing::NativeWindowTest;

// The cases are shared with the Qt window (support/SameAsCommandLine.cpp).
TEST_F(NativeWindowTest, TheWindowAndTheCommandLineGiveTheSameRomMessagesAndDetails) {
  ExpectTheWindowToDoAsTheCommandLine(
      ZQV_PATCH_BINARY, dir, prompts,
      {[this](const char* button) { Click(button); },
       [this](const std::string& address) { EnterAddress(address); }, ReadThroughFileLayer});
}

// A drop as Windows delivers it: the files in a DROPFILES block.
HGLOBAL DropOf(const std::vector<std::string>& paths) {
  std::wstring names;
  for (const std::string& path : paths) names += win::Wide(path) + L'\0';
  names += L'\0';
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                 sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return memory;
}

TEST_F(NativeWindowTest, FilesDroppedOnTheWindowAreChosenUnderTheQtWindowsRules) {
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA")));
  const std::string other = dir.Write("q.ZQV", Patch1(Hex("81 00 01 BB")));
  const std::string rom = dir.Write("r.bin", PatternRom(0x200));
  const std::string text = dir.Write("notes.txt", Hex("41"));
  auto drop = [&](const std::vector<std::string>& paths) {
    ::SendMessageW(window.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(paths)), 0);
    Pump();
  };

  // Refused whole: a file that is neither, or two patches.
  drop({patch, text});
  drop({patch, other});
  EXPECT_EQ(Shown("FileT"), "C:\\PATCH.ZQV");
  EXPECT_EQ(Shown("ROMT"), "C:\\ROM.BIN");

  drop({rom, patch});
  EXPECT_EQ(Shown("FileT"), patch);
  EXPECT_EQ(Shown("ROMT"), rom);
  EXPECT_TRUE(Enabled("Go"));
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(NativeWindowTest, EnterInTheAddressBoxPressesGoAndAltLettersNeverTypeInIt) {
  const std::string rom = dir.Write("r.bin", PatternRom(0x20));
  // Enter before there is anything to run does nothing.
  Press("OffsetT", VK_RETURN);
  EXPECT_TRUE(prompts.shown.empty());

  window.ChooseFiles({dir.Write("p.zqv", Patch1(Hex("81 00 01 AA"))), rom});
  TypeAddress("0x10");
  // What Windows sends for Alt+A: a system character, and a plain one while Alt is held.
  ::SendMessageW(Find("OffsetT"), WM_SYSCHAR, L'a', 1 << 29);
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  keys[VK_MENU] = 0x80;
  ::SetKeyboardState(keys);
  ::SendMessageW(Find("OffsetT"), WM_CHAR, L'a', 1 << 29);
  keys[VK_MENU] = 0;
  ::SetKeyboardState(keys);
  EXPECT_EQ(Shown("OffsetT"), "0x10");

  Press("OffsetT", VK_RETURN);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  EXPECT_EQ(Shown("OffsetT"), "0x00000010");
  Bytes expected = PatternRom(0x20);
  expected[0x10] = 0xAA;
  EXPECT_EQ(ReadThroughFileLayer(rom), expected);
}

TEST_F(NativeWindowTest, FilesAtStartAndRunsCutShortAreTakenAsInTheQtWindow) {
  const std::string rom = dir.Write("game.bin", PatternRom(0x400));
  // The ROM's folder takes no journal, so the run cut short leaves it in the state folder.
  std::filesystem::create_directory(journal::JournalBeside(rom));
  ASSERT_TRUE(LeaveACutShortCommit(rom, 0x100, Bytes(0x400, 0xEE)));
  window.RecoverAtStart();
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].title, "Information");
  EXPECT_EQ(prompts.Messages()[0].text,
            "The last patch run on game.bin was interrupted. The ROM has been restored to how it "
            "was before that run.");
  EXPECT_EQ(ReadThroughFileLayer(rom), PatternRom(0x400));

  const std::string patch =
      dir.Write("p.zqv", Patch1(Hex("81 00 01 AA"), {"Fix", "1", "Me", "a\nb"}));
  EXPECT_EQ(window.ChooseFiles({rom, "readme.txt", patch}), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(Shown("FileT"), patch);
  EXPECT_EQ(Shown("NameT"), "Fix");
  EXPECT_EQ(Shown("CommentsT"), "a\r\nb");
  EXPECT_EQ(Shown("ROMT"), rom);
  EXPECT_TRUE(Enabled("Go"));
  EXPECT_TRUE(Enabled("Offset_EOF"));
}

// The program itself, started with a patch and a ROM named in Japanese and with accents: both
// are chosen as the command line names them.
TEST(NativeProgram, FilesGivenOnTheCommandLineInAnyScriptAreChosen) {
  TempDir dir;
  const std::string patch = dir.Write("p.zqv", Patch1(Hex("81 00 01 AA"), {"Fix", "", "", ""}));
  const std::string rom =
      dir.path().string() + "\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xC3\x89t\xC3\xA9.bin";
  {
    fileio::File file = fileio::File::CreateNew(rom);
    const Bytes bytes = PatternRom(0x200);
    ASSERT_TRUE(file.WriteAt(0, bytes.data(), bytes.size()));
  }
  std::wstring command = L"\"" + win::Wide(ZQV_PATCHER_BINARY) + L"\" \"" + win::Wide(patch) +
                         L"\" \"" + win::Wide(rom) + L"\"";
  if (command.rfind(L"\"/", 0) == 0) command.insert(1, L"Z:");  // the build machine's path
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  HWND found = nullptr;
  for (int i = 0; i < 300 && !found; ++i) {
    ::Sleep(100);
    found = ::FindWindowW(L"ZqvPatcherMain", L"Tarvosk ZQV Patcher");
  }
  ASSERT_NE(found, nullptr) << "the window did not open";
  // The controls of another process are read through their messages.
  auto text = [&](int index) {
    wchar_t buffer[1024] = {};
    ::SendMessageW(::GetDlgItem(found, 1000 + index), WM_GETTEXT, 1024,
                   reinterpret_cast<LPARAM>(buffer));
    return win::Utf8(buffer);
  };
  std::string fileShown;
  std::string romShown;
  for (int i = 0; i < 100 && romShown != rom; ++i) {
    ::Sleep(50);
    for (std::size_t k = 0; k < app::WindowLayout().size(); ++k) {
      const std::string_view name = app::WindowLayout()[k].name;
      if (name == "FileT") fileShown = text(static_cast<int>(k));
      if (name == "ROMT") romShown = text(static_cast<int>(k));
    }
  }
  EXPECT_EQ(fileShown, patch);
  EXPECT_EQ(romShown, rom);
  ::PostMessageW(found, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 0u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace
