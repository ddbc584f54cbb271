// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the program where there is no display to open its window on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "ui/Startup.h"

namespace {

// Each case names which display settings are present, as its label tells. Only "nothing set" and
// an empty DISPLAY expect a message, so an empty DISPLAY counts as no display at all.
TEST(Startup, MissingDisplayIsToldOnlyWhenNothingNamesOne) {
  struct Case {
    const char* what;
    ui::DisplayEnvironment environment;
    bool missing;
  };
  const Case cases[] = {
      {"nothing set", {}, true},
      {"empty DISPLAY", {"", std::nullopt, std::nullopt, false}, true},
      {"X11", {":0", std::nullopt, std::nullopt, false}, false},
      {"Wayland", {std::nullopt, "wayland-0", std::nullopt, false}, false},
      {"platform by environment", {std::nullopt, std::nullopt, "offscreen", false}, false},
      {"platform by argument", {std::nullopt, std::nullopt, std::nullopt, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto message = ui::MissingDisplayMessage(c.environment);
    EXPECT_EQ(message.has_value(), c.missing);
    if (message) {
      // The message must be a single line with no newline in it, and it must mention DISPLAY.
      EXPECT_EQ(message->find('\n'), std::string::npos);
      EXPECT_NE(message->find("DISPLAY"), std::string::npos);
    }
  }
}

struct ProgramRun {
  int exitCode;
  QString out, err;
};

// Runs the built program with exactly this environment and these arguments and waits up to 20
// seconds. It returns the exit code and both outputs decoded as local 8-bit text. A timeout fails
// the expectation, but whatever the process left is still returned.
ProgramRun StartProgram(const QProcessEnvironment& environment, const QStringList& arguments = {}) {
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(ZQV_PATCHER_BINARY), arguments);
  EXPECT_TRUE(program.waitForFinished(20000));
  return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
          QString::fromLocal8Bit(program.readAllStandardError())};
}

QProcessEnvironment WithoutDisplay() {
  // Starts from the test's own environment, so paths and locale are inherited, and drops only the
  // variables that could name a display or platform.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  return environment;
}

TEST(Startup, ProgramWithoutDisplaySaysSoInOneLineAndFails) {
  const ProgramRun run = StartProgram(WithoutDisplay());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.out.isEmpty());
  // Exactly one newline on stderr means the failure is reported in one line.
  EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("no display"))) << run.err.toStdString();
}

TEST(Startup, ProgramWhoseDisplayCannotBeReachedSaysSoInOneLineAndFails) {
  QProcessEnvironment environment = WithoutDisplay();
  // DISPLAY is named, so the missing-display check passes. This test relies on nothing answering
  // at :7391, so the failure comes later, when the window is opened.
  environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7391"));
  const ProgramRun run = StartProgram(environment);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.startsWith(QStringLiteral("zqv-patcher: cannot open the window:")))
      << run.err.toStdString();
}

TEST(Startup, HelpAndVersionNeedNoDisplay) {
  const ProgramRun help = StartProgram(WithoutDisplay(), {QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: zqv-patcher [FILE]...\n")));
  EXPECT_TRUE(help.err.isEmpty());
  const ProgramRun version =
      StartProgram(WithoutDisplay(), {QStringLiteral("game.bin"), QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QStringLiteral("zqv-patcher 1.0.0\n"));
}

}  // namespace
