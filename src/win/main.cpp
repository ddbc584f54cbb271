// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patcher.exe: the window on Windows. No console opens with it; what it has to say at start
// it says in message boxes.
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/WindowStartup.h"
#include "win/MainWindow.h"
#include "win/Wide.h"
#include "win/WinPrompts.h"

namespace {

// The arguments as the user typed them: the wide command line keeps every character of a name
// in any script, where the local code page would not.
std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; wide && i < count; ++i) arguments.emplace_back(wide[i]);
  if (wide) ::LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  std::vector<std::string> files;
  for (const std::wstring& argument : Arguments()) files.push_back(win::Utf8(argument));
  switch (app::ReadStartArguments(files, true)) {
    case app::StartRequest::Help:
      ::MessageBoxW(nullptr, win::Wide(app::WindowUsage(app::UsageShape::MessageBox)).c_str(),
                    L"ZQV Patcher", MB_OK | MB_ICONINFORMATION);
      return 0;
    case app::StartRequest::Version:
      ::MessageBoxW(nullptr, win::Wide(app::WindowVersion(ZQV_VERSION)).c_str(), L"ZQV Patcher",
                    MB_OK | MB_ICONINFORMATION);
      return 0;
    case app::StartRequest::Window:
      break;
  }

  win::WinPrompts prompts;
  win::MainWindow window(prompts, instance);
  if (!window.Create()) {
    ::MessageBoxW(nullptr, L"The window could not be opened.", L"ZQV Patcher",
                  MB_OK | MB_ICONERROR);
    return 1;
  }
  prompts.SetOwner(window.Handle());
  window.QuitOnClose();
  ::ShowWindow(window.Handle(), show);
  ::UpdateWindow(window.Handle());
  window.RecoverAtStart();
  for (const std::string& ignored : window.ChooseFiles(files)) {
    prompts.Message(app::NotOpenedMessage(ignored), "Error", engine::Icon::Warning);
  }

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    win::MainWindow::Dispatch(window.Handle(), message);
  return static_cast<int>(message.wParam);
}
