#pragma once

#include "core/Prompts.h"

class QWidget;

namespace ui {

// The toolkit side of Prompts: message boxes and the system's open-file dialog.
class QtPrompts : public core::Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Message(const std::string& text, const std::string& title, core::Icon icon) override;
  core::Answer Question(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const core::FileDialog& dialog) override;

 private:
  QWidget* parent_;
};

}  // namespace ui
