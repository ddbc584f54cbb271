// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "support/StateFolder.h"
#include "win/MainWindow.h"
#include "win/Wide.h"

namespace win_testing {

// The native window as a user meets it: shown, its controls found by name, clicked and typed
// into through Windows' own messages, every message of the queue handled as the program's loop
// handles it. The prompts are scripted.
class NativeWindowTest : public ::testing::Test {
 protected:
  NativeWindowTest() {
    EXPECT_TRUE(window.Create());
    ::ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    Pump();
  }

  HWND Find(const char* name) {
    HWND control = window.Control(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Handles what is waiting in the queue, as the program's message loop would.
  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      win::MainWindow::Dispatch(window.Handle(), message);
    }
  }

  // A click as the button takes it from the mouse: pressed and let go over it.
  void Click(const char* button) {
    ::SendMessageW(Find(button), BM_CLICK, 0, 0);
    Pump();
  }

  // Replaces the text of the address box as a user does: select all, then type.
  void TypeAddress(const std::string& text) {
    HWND box = Find("OffsetT");
    ::SetFocus(box);
    ::SendMessageW(box, EM_SETSEL, 0, -1);
    if (text.empty()) ::SendMessageW(box, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : win::Wide(text)) ::SendMessageW(box, WM_CHAR, c, 0);
    Pump();
  }

  // The address as zqv-patch's --at takes it: "eof" is the EOF button, anything else is typed.
  void EnterAddress(const std::string& address) {
    if (address == "eof") {
      Click("Offset_EOF");
    } else {
      TypeAddress(address);
    }
  }

  // A key pressed in a control, through the message loop's own handling (and so the dialog
  // manager's).
  void Press(const char* control, WPARAM key) {
    MSG message{Find(control), WM_KEYDOWN, key, 1, 0, {}};
    win::MainWindow::Dispatch(window.Handle(), message);
    message.message = WM_KEYUP;
    win::MainWindow::Dispatch(window.Handle(), message);
    Pump();
  }

  std::string Shown(const char* name) {
    HWND control = Find(name);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return win::Utf8(text);
  }

  bool Enabled(const char* name) { return ::IsWindowEnabled(Find(name)) != FALSE; }

  void ChoosePatch(const std::string& path) {
    prompts.files.push_back(path);
    Click("Set_File");
  }
  void ChooseRom(const std::string& path) {
    prompts.files.push_back(path);
    Click("Set_ROM");
  }

  testing_support::TempDir dir;
  testing_support::ScopedStateFolder state{dir.File("state")};
  testing_support::ScriptedPrompts prompts;
  win::MainWindow window{prompts, ::GetModuleHandleW(nullptr)};
};

}  // namespace win_testing
