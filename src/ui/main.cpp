#include "ui/Main.h"

#include <QApplication>
#include <cstdio>

#include "ui/QtPrompts.h"
#include "ui/Startup.h"

int main(int argc, char* argv[]) {
  // Without a display Qt would end with a page of advice; one line says it better.
  if (auto message = ui::MissingDisplayMessage(argc, argv)) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }

  ui::BeginPlatformStart();
  QApplication app(argc, argv);
  ui::EndPlatformStart();
  QApplication::setApplicationName(QStringLiteral("ZQV Patcher"));
  QApplication::setDesktopFileName(QStringLiteral("zqv-patcher"));

  ui::QtPrompts prompts;
  ui::Main window(prompts);
  prompts.SetParent(&window);
  window.show();
  window.RecoverAtStart();
  return app.exec();
}
