// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Prompts.h"

namespace testing_support {

// A Prompts that records every prompt and answers from a script. Unscripted questions get Yes
// and unscripted file dialogs are cancelled, so a test states only the answers it cares about.
class ScriptedPrompts : public engine::Prompts {
 public:
  enum class Kind { Message, Question, OpenFile };

  struct Shown {
    Kind kind;
    std::string title;
    std::string text;                               // empty for file dialogs
    engine::Icon icon = engine::Icon::Information;  // messages only
    std::string filter;                             // file dialogs only
    std::string dialogName;                         // file dialogs only
    engine::FileDialogOptions options;              // file dialogs only
    std::vector<std::string> details;               // the final message only
  };

  std::vector<Shown> shown;
  std::deque<engine::Answer> answers;
  // nullopt in the queue means the user cancels.
  std::deque<std::optional<std::string>> files;
  // Called with each prompt as it is shown, before it is answered (for checks of the state the
  // user sees, or to end the process in the middle of a run).
  std::function<void(const Shown&)> onShow;
  // The folder each dialog was last told to open in, by the dialog's name.
  std::map<std::string, std::string> rememberedFolders;

  void Message(const std::string& text, const std::string& title, engine::Icon icon) override {
    Record({Kind::Message, title, text, icon, {}, {}, {}, {}});
  }

  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override {
    Record({Kind::Message, title, text, icon, {}, {}, {}, details});
  }

  engine::Answer Question(const std::string& text, const std::string& title) override {
    Record({Kind::Question, title, text, engine::Icon::Information, {}, {}, {}, {}});
    if (answers.empty()) return engine::Answer::Yes;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override {
    Record({Kind::OpenFile,
            dialog.Title,
            {},
            engine::Icon::Information,
            dialog.Filter,
            engine::DialogName(dialog.Kind),
            dialog.Options,
            {}});
    if (files.empty()) return std::nullopt;
    auto file = files.front();
    files.pop_front();
    return file;
  }

  void RememberFolder(engine::DialogKind dialog, const std::string& folder) override {
    rememberedFolders[engine::DialogName(dialog)] = folder;
  }

  std::vector<Shown> Messages() const { return Only(Kind::Message); }
  std::vector<Shown> Questions() const { return Only(Kind::Question); }
  std::vector<Shown> Dialogs() const { return Only(Kind::OpenFile); }

 private:
  void Record(Shown entry) {
    shown.push_back(entry);
    if (onShow) onShow(shown.back());
  }
  std::vector<Shown> Only(Kind kind) const {
    std::vector<Shown> out;
    for (const auto& s : shown) {
      if (s.kind == kind) out.push_back(s);
    }
    return out;
  }
};

}  // namespace testing_support
