#pragma once

#include <QIcon>
#include <QWidget>
#include <optional>
#include <string>

#include "core/PatchSession.h"
#include "core/Prompts.h"
#include "core/WindowModel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {

inline constexpr const char* kWindowCaption = "Tarvosk ZQV Patcher";
inline constexpr const char* kInvalidAddressText = "Invalid address! Type it again.";
inline constexpr const char* kRomLengthUnreadableText = "Could not read the length of the ROM.";
inline constexpr const char* kPatchingCompleteText = "Patching complete!";
inline constexpr const char* kPatchingErrorsText = "Patching complete. There were errors.";

// Places and sizes of the layout are given in twips; Qt works in device-independent pixels,
// which its own high-DPI scaling maps to the screen.
constexpr int TwipsToPixels(int twips) {
  return (twips + 7) / 15;
}

// The program's one window. It owns the session and the window model for the life of the
// program; the model is the truth and the controls mirror it. Every prompt goes through the
// Prompts handed in, after the controls have been brought up to date, so the user always sees
// the state the question is about.
class Main : public QWidget {
  Q_OBJECT

 public:
  explicit Main(core::Prompts& prompts, QWidget* parent = nullptr);
  ~Main() override;

  const core::PatchSession& Session() const { return session_; }
  const core::WindowModel& Model() const { return model_; }
  const core::FileDialog& LoadPatch() const { return loadPatch_; }
  const core::FileDialog& LoadRom() const { return loadRom_; }
  const core::FileDialog& LoadFile() const { return loadFile_; }

  // Rolls back what runs cut short by a crash or a power loss left in the state folder, telling
  // the user of each ROM restored. Called once the window is up.
  void RecoverAtStart();

  // The four button handlers; the buttons' clicked signals call them.
  void Set_File_Click();
  void Set_ROM_Click();
  void Offset_EOF_Click();
  void Go_Click();

 private:
  // Forwards to the injected Prompts after showing the model, so a message or dialog never
  // appears over stale boxes.
  class ShowingPrompts : public core::Prompts {
   public:
    ShowingPrompts(Main& window, core::Prompts& inner) : window_(window), inner_(inner) {}
    void Message(const std::string& text, const std::string& title, core::Icon icon) override;
    core::Answer Question(const std::string& text, const std::string& title) override;
    std::optional<std::string> OpenFile(const core::FileDialog& dialog) override;

   private:
    Main& window_;
    core::Prompts& inner_;
  };

  void BuildControls();
  void SetTabOrder();
  void ChooseFont();
  // Brings every control in line with the model.
  void ShowModel();
  void Warn(const char* text);

  core::PatchSession session_;
  core::WindowModel model_;
  // What the controls show now, so unchanged boxes keep their cursor and scroll position.
  core::WindowModel shown_;
  ShowingPrompts prompts_;

  core::FileDialog loadPatch_;
  core::FileDialog loadRom_;
  // The insert-file dialog: its title and filter come from the patch being run and stay as the
  // last insert-file instruction set them.
  core::FileDialog loadFile_;

  QGroupBox* patchBox_ = nullptr;
  QLineEdit* fileT_ = nullptr;
  QPushButton* setFile_ = nullptr;
  QLineEdit* nameT_ = nullptr;
  QLineEdit* versionT_ = nullptr;
  QLineEdit* authorT_ = nullptr;
  QPlainTextEdit* commentsT_ = nullptr;
  QGroupBox* romBox_ = nullptr;
  QLineEdit* romT_ = nullptr;
  QPushButton* setRom_ = nullptr;
  QLineEdit* rNameT_ = nullptr;
  QLineEdit* idT_ = nullptr;
  QGroupBox* othersBox_ = nullptr;
  QLineEdit* offsetT_ = nullptr;
  QPushButton* offsetEof_ = nullptr;
  QPushButton* go_ = nullptr;
};

// The window's icon, drawn as SVG, with pixmaps of it for systems without the SVG icon engine.
QIcon ProgramIcon();

}  // namespace ui
