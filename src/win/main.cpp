// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patcher.exe: the window on Windows. No console opens with it; what it has to say at start
// it says in message boxes.
#include <windows.h>

#include <string>
#include <vector>

#include "app/WindowStartup.h"
#include "fileio/File.h"
#include "win/MainWindow.h"
#include "win/Wide.h"
#include "win/WinPrompts.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The arguments as the user typed them, in any script, without the program's own name.
  std::vector<std::string> files = fileio::Utf8Arguments();
  if (!files.empty()) files.erase(files.begin());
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
