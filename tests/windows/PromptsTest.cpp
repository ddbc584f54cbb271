// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows dialogs are given: filters in Windows' own form, the final message's details
// a line each, and the folder the open-file dialog starts in.
#include <gtest/gtest.h>
#include <windows.h>
// commdlg.h after windows.h, which it needs.
#include <commdlg.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/Fixtures.h"
#include "support/StateFolder.h"
#include "win/MainWindow.h"
#include "win/Wide.h"
#include "win/WinPrompts.h"

namespace {

TEST(WinPrompts, FiltersBecomeWindowsPairsAndDetailsLines) {
  using namespace std::string_literals;
  struct Case {
    const char* filter;
    std::wstring expected;
  } cases[] = {
      {"ZQV Patch (*.ZQV)|*.ZQV", L"ZQV Patch (*.ZQV)\0*.ZQV\0\0"s},
      {"Data|*.dat|All|*.*", L"Data\0*.dat\0All\0*.*\0\0"s},
      {"Music|*.vgm;*.vgz", L"Music\0*.vgm;*.vgz\0\0"s},
      {"Lonely description", L""s},             // no pattern: nothing to filter by
      {"Data|*.dat|Odd", L"Data\0*.dat\0\0"s},  // a last description without its pattern
      {"", L""s},
      {"Empty|  ", L""s},
  };
  for (const auto& c : cases) EXPECT_EQ(win::ToWindowsFilter(c.filter), c.expected) << c.filter;

  EXPECT_EQ(win::DetailsText({"data block at patch offset 0x00000008: cut short", "b"}),
            L"data block at patch offset 0x00000008: cut short\r\nb");
  EXPECT_EQ(win::DetailsText({}), L"");
}

// The folder the open-file dialog of this thread shows, read once it is up; the dialog is then
// cancelled. Called by a timer of the thread, which the dialog's own message loop runs.
std::wstring g_dialogFolder;

BOOL CALLBACK CancelFileDialog(HWND window, LPARAM found) {
  wchar_t kind[16] = {};
  ::GetClassNameW(window, kind, 16);
  if (std::wstring(kind) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
  wchar_t folder[MAX_PATH] = {};
  if (::SendMessageW(window, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder)) <= 0)
    return TRUE;
  g_dialogFolder = folder;
  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

void CALLBACK WhenDialogIsUp(HWND, UINT, UINT_PTR timer, DWORD) {
  bool found = false;
  ::EnumThreadWindows(::GetCurrentThreadId(), &CancelFileDialog, reinterpret_cast<LPARAM>(&found));
  if (found) ::KillTimer(nullptr, timer);
}

// Files given at start by names relative to the working folder, as a shell passes them: the
// boxes show them in full, as the dialogs would name them, and each Set dialog opens in its
// file's folder, as if the file had been chosen with it.
TEST(WinPromptsDialog, FilesGivenAtStartAreNamedInFullAndSetWhereTheirDialogsOpen) {
  using namespace testing_support;
  TempDir dir;
  ScopedStateFolder state{dir.File("state")};
  std::filesystem::create_directories(dir.path() / "work" / "roms");
  std::filesystem::create_directories(dir.path() / "patches");
  const std::string patch = dir.Write("patches\\music.zqv", Patch1(Hex("81 00 01 5A")));
  const std::string rom = dir.Write("work\\roms\\game.bin", PatternRom(0x400));

  win::WinPrompts prompts;
  win::MainWindow window(prompts, ::GetModuleHandleW(nullptr));
  ASSERT_TRUE(window.Create());
  prompts.SetOwner(window.Handle());
  {
    // Restored however the choice ends, so no other test runs in the wrong folder.
    struct WorkingFolder {
      std::filesystem::path before = std::filesystem::current_path();
      ~WorkingFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(dir.path() / "work");
    EXPECT_TRUE(window.ChooseFiles({"..\\patches\\music.zqv", "roms/./game.bin"}).empty());
  }
  auto shown = [&](const char* box) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(window.Control(box), text, 1024);
    return win::Utf8(text);
  };
  EXPECT_EQ(shown("FileT"), patch);
  EXPECT_EQ(shown("ROMT"), rom);

  const struct {
    const char* button;
    std::filesystem::path folder;
  } dialogs[] = {{"Set_File", dir.path() / "patches"}, {"Set_ROM", dir.path() / "work" / "roms"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.button);
    g_dialogFolder.clear();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &WhenDialogIsUp);
    ::SendMessageW(window.Control(d.button), BM_CLICK, 0, 0);
    ::KillTimer(nullptr, timer);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(g_dialogFolder, d.folder, error))
        << win::Utf8(g_dialogFolder);
  }
}

// The caption of the open-file dialog of this thread, read once it is up; the dialog is then
// cancelled.
std::optional<std::wstring> g_dialogTitle;

BOOL CALLBACK ReadTitleAndCancel(HWND window, LPARAM) {
  wchar_t kind[16] = {};
  ::GetClassNameW(window, kind, 16);
  if (std::wstring(kind) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
  std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  g_dialogTitle = title;
  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  return FALSE;
}

void CALLBACK WhenTitledDialogIsUp(HWND, UINT, UINT_PTR timer, DWORD) {
  ::EnumThreadWindows(::GetCurrentThreadId(), &ReadTitleAndCancel, 0);
  if (g_dialogTitle) ::KillTimer(nullptr, timer);
}

// The dialog is titled by exactly the text it is given, an empty one too, where the system would
// put its own word; as in any window's caption, the text ends at its first NUL.
TEST(WinPromptsDialog, TheOpenFileDialogIsTitledExactlyAsAsked) {
  using namespace std::string_literals;
  const struct {
    std::string title;
    std::wstring caption;
  } cases[] = {{"", L""}, {"Tunes\0 for the title screen"s, L"Tunes"}};
  win::WinPrompts prompts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    g_dialogTitle.reset();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &WhenTitledDialogIsUp);
    EXPECT_EQ(prompts.OpenFile({engine::DialogKind::InsertFile, c.title, "Music|*.vgm", {}}),
              std::nullopt);
    ::KillTimer(nullptr, timer);
    ASSERT_TRUE(g_dialogTitle.has_value());
    EXPECT_EQ(*g_dialogTitle, c.caption);
  }
}

}  // namespace
