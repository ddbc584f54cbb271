// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"
#include "ui/MainWindow.h"

namespace ui_testing {

// The window as a user meets it: shown, with its controls found by name, clicked with the mouse
// and typed into with the keyboard. The prompts are scripted.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <typename T = QWidget>
  T* Find(const char* name) {
    auto* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
  QLineEdit* Box(const char* name) { return Find<QLineEdit>(name); }

  // What a box shows, as UTF-8.
  std::string Shown(const char* name) {
    if (auto* plain = window.findChild<QPlainTextEdit*>(QString::fromLatin1(name))) {
      return plain->toPlainText().toStdString();
    }
    return Box(name)->text().toStdString();
  }

  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }

  // Replaces the text of the address box the way a user does: select all, then type.
  void TypeAddress(const std::string& text) {
    QLineEdit* box = Box("OffsetT");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.empty()) {
      QTest::keyClick(box, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(box, QString::fromStdString(text));
    }
  }

  // The address as zqv-patch's --at takes it: "eof" is the EOF button, anything else is typed.
  void EnterAddress(const std::string& address) {
    if (address == "eof") {
      Click("Offset_EOF");
    } else {
      TypeAddress(address);
    }
  }

  void ChoosePatch(const std::string& path) {
    prompts.files.push_back(path);
    Click("Set_File");
  }
  void ChooseRom(const std::string& path) {
    prompts.files.push_back(path);
    Click("Set_ROM");
  }

  bool Enabled(const char* button) { return Button(button)->isEnabled(); }

  testing_support::TempDir dir;
  testing_support::ScriptedPrompts prompts;
  ui::MainWindow window{prompts};
};

}  // namespace ui_testing
