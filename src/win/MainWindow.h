// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Patcher.h"
#include "app/ShowingPrompts.h"
#include "app/WindowLayout.h"
#include "app/WindowModel.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"

struct IAccPropServices;

namespace win {

// The program's one window on Windows, drawn with the system's own controls from the layout
// table that the Qt window reads too. What its buttons do lives in app::Patcher, exactly as in
// the Qt window: this class only shows the model and passes clicks, typed text, dropped files and
// the files it was started with on. Every prompt goes through the Prompts handed in, after the
// controls have been brought up to date.
class MainWindow {
 public:
  MainWindow(engine::Prompts& prompts, HINSTANCE instance);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window (hidden until shown) at the DPI of the monitor it opens on. False when
  // Windows would not make it.
  bool Create();
  HWND Handle() const { return window_; }
  // Ends the message loop when the window is closed: for the program, not for tests.
  void QuitOnClose() { quitOnClose_ = true; }

  // A control by its name in the layout table, or nullptr.
  HWND Control(std::string_view name) const;
  // The tooltip of a button, as the tooltip control holds it.
  std::string Tooltip(std::string_view name) const;
  // How naming a control for screen readers went: S_OK once the control of that name carries
  // the accessible name of the layout table; S_FALSE for a control without one, whose caption or
  // label names it.
  HRESULT AccessibleNameResult(std::string_view name) const;
  int Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }

  const engine::PatchSession& Session() const { return patcher_.Session(); }
  const app::WindowModel& Model() const { return patcher_.Model(); }

  // The files the program was started with: each chosen as Set would choose it. Returns those
  // that are neither a patch nor a ROM.
  std::vector<std::string> ChooseFiles(const std::vector<std::string>& paths);
  // Files dropped on the window: taken under the Qt window's rules (a .ZQV, a .BIN, or one of
  // each), or refused whole. True when taken.
  bool Drop(const std::vector<std::string>& paths);
  // Rolls back what runs cut short left in the state folder, telling the user of each ROM.
  void RecoverAtStart();

  // The four button handlers.
  void Set_File_Click();
  void Set_ROM_Click();
  void Offset_EOF_Click();
  void Go_Click();

  // Handles one message of the loop: the keyboard moves between the controls as in a dialog.
  static void Dispatch(HWND window, MSG& message);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK BoxProcedure(HWND box, UINT message, WPARAM w, LPARAM l);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  LRESULT OnBoxMessage(HWND box, UINT message, WPARAM w, LPARAM l);
  void OnCommand(int id, int code);

  void CreateControls();
  // Gives the control the accessible name of the layout table, through Active Accessibility's
  // annotation of its window, which the system's own accessible object for it then reports.
  void NameForScreenReaders(HWND control, const app::ControlLayout& layout);
  // Places every control and sizes the window for dpi, and picks the font for it.
  void LayOut(int dpi);
  void ChooseFont();
  // Widens a label whose caption is too wide for its place in the font chosen, as far as the
  // controls beside it and its frame let it, away from the box it names first.
  void GiveCaptionsRoom();
  // Scrolls a box to the end of its text, where a path names its file.
  void ShowEnd(HWND box);
  // Paints a single-line box between its frame and its text's line.
  void PaintBoxMargins(HWND box);
  // Brings every control in line with the model.
  void ShowModel();
  void SetText(HWND control, const std::wstring& text);

  app::ShowingPrompts prompts_;
  app::Patcher patcher_;
  app::WindowModel& model_;
  // What the controls show now, so that unchanged boxes keep their selection.
  app::WindowModel shown_;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND tooltips_ = nullptr;
  HFONT font_ = nullptr;
  // The height of a line of text in font_.
  int lineHeight_ = 0;
  int dpi_ = 96;
  bool quitOnClose_ = false;
  bool settingText_ = false;
  bool shownOnce_ = false;
  std::map<std::string, HWND, std::less<>> controls_;
  std::map<HWND, WNDPROC> boxProcedures_;
  // COM, started by the window for the annotations, and the service that keeps them.
  bool comStarted_ = false;
  IAccPropServices* accessibility_ = nullptr;
  std::map<std::string, HRESULT, std::less<>> accessibleNames_;
};

}  // namespace win
