// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Prompts.h"

namespace app {

// A window's prompts: each is passed on to the front end's own after `show` has brought the
// window's controls in line with the model, so that a message or dialog never appears over stale
// boxes. Both windows use it.
class ShowingPrompts : public engine::Prompts {
 public:
  ShowingPrompts(std::function<void()> show, engine::Prompts& inner)
      : show_(std::move(show)), inner_(inner) {}

  void Message(const std::string& text, const std::string& title, engine::Icon icon) override {
    show_();
    inner_.Message(text, title, icon);
  }
  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override {
    show_();
    inner_.FinalMessage(text, title, icon, details);
  }
  engine::Answer Question(const std::string& text, const std::string& title) override {
    show_();
    return inner_.Question(text, title);
  }
  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override {
    show_();
    return inner_.OpenFile(dialog);
  }
  void RememberFolder(engine::DialogKind dialog, const std::string& folder) override {
    inner_.RememberFolder(dialog, folder);
  }

 private:
  std::function<void()> show_;
  engine::Prompts& inner_;
};

}  // namespace app
