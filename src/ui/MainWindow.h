// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Patcher.h"
#include "app/ShowingPrompts.h"
#include "app/WindowLayout.h"
#include "app/WindowModel.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QMimeData;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

inline constexpr const char* kWindowCaption = app::kWindowCaption;

// How far below a frame's top its border line runs, in pixels: through the middle of its
// caption, and above the first row of controls, which the layout puts 14 pixels down.
inline constexpr int kFrameLineY = 7;

// Places and sizes of the layout are given in twips; Qt works in device-independent pixels (96
// to the inch), which its own high-DPI scaling maps to the screen.
inline constexpr int kLayoutDpi = 96;
constexpr int TwipsToPixels(int twips) {
  return app::TwipsToPixels(twips, kLayoutDpi);
}

// The program's one window. What its buttons do lives in app::Patcher, which it owns with the
// session and the window model for the life of the program; the window keeps its widgets and
// dialogs. The model is the truth and the controls mirror it. Every prompt goes through the
// Prompts handed in, after the controls have been brought up to date, so the user always sees
// the state the question is about.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(engine::Prompts& prompts, QWidget* parent = nullptr);
  ~MainWindow() override;

  const engine::PatchSession& Session() const { return patcher_.Session(); }
  const app::WindowModel& Model() const { return patcher_.Model(); }
  const engine::FileDialog& LoadPatch() const { return patcher_.LoadPatch(); }
  const engine::FileDialog& LoadRom() const { return patcher_.LoadRom(); }
  const engine::FileDialog& LoadFile() const { return patcher_.LoadFile(); }

  // Chooses the files the program was started with, or that were dropped on it, as Set with
  // each would: a .ZQV as the patch, a .BIN as the ROM. Returns the files that are neither.
  std::vector<std::string> ChooseFiles(const std::vector<std::string>& paths);

  // The files of a drag that the window takes: local files, a .ZQV patch, a .BIN ROM, or one of
  // each. Nothing for any other drag, which the window refuses whole.
  static std::optional<std::vector<std::string>> DroppableFiles(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 public:
  // Rolls back what runs cut short by a crash or a power loss left in the state folder, telling
  // the user of each ROM restored. Called once the window is up.
  void RecoverAtStart();

  // The four button handlers; the buttons' clicked signals call them.
  void Set_File_Click();
  void Set_ROM_Click();
  void Offset_EOF_Click();
  void Go_Click();

 private:
  void BuildControls();
  void SetTabOrder();
  void ChooseFont();
  void ApplyFont(const QFont& font);
  // Brings every control in line with the model.
  void ShowModel();

  app::ShowingPrompts prompts_;
  app::Patcher patcher_;
  engine::PatchSession& session_;
  app::WindowModel& model_;
  // What the controls show now, so unchanged boxes keep their cursor and scroll position.
  app::WindowModel shown_;

  // Every control of the layout by its name.
  std::map<std::string, QWidget*, std::less<>> controls_;
  QLineEdit* offsetT_ = nullptr;
};

// The window's icon, drawn as SVG, with pixmaps of it for systems without the SVG icon engine.
QIcon ProgramIcon();

}  // namespace ui
