// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests need one QApplication for the whole run. Without a display they draw
// offscreen, so they run the same on a desktop, a server and in CI.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
