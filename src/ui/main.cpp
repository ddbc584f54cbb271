// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Main.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/QtPrompts.h"
#include "ui/Startup.h"

namespace {

constexpr const char* kUsage =
    "Usage: zqv-patcher [FILE]...\n"
    "Applies ZQV patches to Sega Mega Drive ROM images in a window.\n"
    "\n"
    "Each FILE is chosen at start as its Set button would choose it: a .ZQV file as the patch,\n"
    "a .BIN file as the ROM.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Without a window, use zqv-patch (see zqv-patch --help).\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before anything else, so they work where no display is.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zqv-patcher %s\n", ZQV_VERSION);
      return 0;
    }
  }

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

  // What is left once Qt has taken its own options are the files to open.
  std::vector<std::string> files;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) files.push_back(ui::ToFilePath(arguments[i]));

  ui::QtPrompts prompts;
  ui::Main window(prompts);
  prompts.SetParent(&window);
  window.show();
  window.RecoverAtStart();
  for (const std::string& ignored : window.ChooseFiles(files)) {
    std::fprintf(stderr, "zqv-patcher: %s is neither a .ZQV patch nor a .BIN ROM; not opened\n",
                 ignored.c_str());
  }
  return app.exec();
}
