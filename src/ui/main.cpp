// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/WindowStartup.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompts.h"
#include "ui/Startup.h"

int main(int argc, char* argv[]) {
  // Answered before anything else, so they work where no display is.
  const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (app::ReadStartArguments(given, false)) {
    case app::StartRequest::Help:
      std::fputs(app::WindowUsage(app::UsageShape::Console).c_str(), stdout);
      return 0;
    case app::StartRequest::Version:
      std::printf("%s\n", app::WindowVersion(ZQV_VERSION).c_str());
      return 0;
    case app::StartRequest::Window:
      break;
  }

  // Without a display Qt would end with a page of advice; one line says it better.
  if (auto message = ui::MissingDisplayMessage(argc, argv)) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }

  ui::BeginPlatformStart();
  QApplication application(argc, argv);
  ui::EndPlatformStart();
  QApplication::setApplicationName(QStringLiteral("ZQV Patcher"));
  QApplication::setDesktopFileName(QStringLiteral("zqv-patcher"));

  // What is left once Qt has taken its own options are the files to open.
  std::vector<std::string> files;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) files.push_back(ui::ToFilePath(arguments[i]));

  ui::QtPrompts prompts;
  ui::MainWindow window(prompts);
  prompts.SetParent(&window);
  window.show();
  window.RecoverAtStart();
  for (const std::string& ignored : window.ChooseFiles(files)) {
    std::fprintf(stderr, "%s: %s\n", app::kWindowProgram, app::NotOpenedMessage(ignored).c_str());
  }
  return application.exec();
}
