// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Startup.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/WindowStartup.h"

namespace ui {
namespace {

// Decides before Qt starts whether any display can be reached, and shortens Qt's report of a
// failed platform start to one line. BeginPlatformStart installs StartHandler, which holds every
// non-fatal message in a static list; on a fatal one it prints a single reason and exits with
// status 1. EndPlatformStart puts the previous handler back, replays the held messages to it and
// empties the list, so the two calls must bracket the QApplication construction.
bool IsSet(const std::optional<std::string>& value) {
  // An empty value counts as unset: DISPLAY="" is treated like no DISPLAY at all.
  return value && !value->empty();
}

[[maybe_unused]] std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

QString FirstLine(const QString& text) {
  return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Messages Qt logs while its platform starts, held back until it is known whether the start
// failed: then the last of them usually says why, in fewer words than the final fatal message.
QtMessageHandler previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>>& HeldMessages() {
  static std::vector<std::pair<QtMsgType, QString>> held;
  return held;
}

void StartHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    HeldMessages().emplace_back(type, message);
    return;
  }
  (void)context;
  QString reason = FirstLine(message);
  // Scans from the newest held message; without any warning or critical one, the fatal message's
  // own first line is used.
  for (auto it = HeldMessages().rbegin(); it != HeldMessages().rend(); ++it) {
    if (it->first == QtWarningMsg || it->first == QtCriticalMsg) {
      reason = FirstLine(it->second);
      break;
    }
  }
  std::fprintf(stderr, "%s: cannot open the window: %s\n", app::kWindowProgram,
               reason.toLocal8Bit().constData());
  std::fflush(stderr);
  // _Exit ends the process at once, running no atexit handlers or static destructors.
  std::_Exit(1);
}

}  // namespace

std::optional<std::string> MissingDisplayMessage(const DisplayEnvironment& environment) {
  if (IsSet(environment.display) || IsSet(environment.waylandDisplay) ||
      IsSet(environment.qpaPlatform) || environment.platformArgument) {
    return std::nullopt;
  }
  return std::string(app::kWindowProgram) +
         ": no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
         "start it from a desktop session";
}

std::optional<std::string> MissingDisplayMessage(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
  DisplayEnvironment environment{Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"),
                                 Variable("QT_QPA_PLATFORM"), false};
  for (int i = 1; i < argc; ++i) {
    // Either spelling counts, whether or not a value follows it.
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      environment.platformArgument = true;
    }
  }
  return MissingDisplayMessage(environment);
#else
  (void)argc;
  (void)argv;
  return std::nullopt;
#endif
}

void BeginPlatformStart() {
  previousHandler = qInstallMessageHandler(StartHandler);
}

void EndPlatformStart() {
  qInstallMessageHandler(previousHandler);
  // What Qt said on a start that worked still reaches the user, as it would have.
  QMessageLogContext context;
  for (const auto& [type, message] : HeldMessages()) {
    // Messages are replayed only when there was a handler to give them to; the empty context
    // carries no file or line.
    if (previousHandler) previousHandler(type, context, message);
  }
  HeldMessages().clear();
}

}  // namespace ui
