// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliPrompts.h"

namespace cli {

void CliPrompts::Message(const std::string& text, const std::string& title, engine::Icon) {
  if (collect_) {
    said_.push_back({title, text});
    return;
  }
  std::fprintf(err_, "%s: %s\n", title.c_str(), text.c_str());
}

// The details are in the summary that follows.
void CliPrompts::FinalMessage(const std::string& text, const std::string& title, engine::Icon,
                              const std::vector<std::string>&) {
  if (collect_) {
    said_.push_back({title, text, false, false, true});
    return;
  }
  std::fflush(err_);
  std::fprintf(out_, "%s: %s\n", title.c_str(), text.c_str());
}

engine::Answer CliPrompts::Question(const std::string& text, const std::string& title) {
  if (collect_) {
    said_.push_back({title, text, true, answerYes_});
  } else {
    std::fprintf(err_, "%s: %s %s\n", title.c_str(), text.c_str(), answerYes_ ? "Yes" : "No");
  }
  return answerYes_ ? engine::Answer::Yes : engine::Answer::No;
}

std::optional<std::string> CliPrompts::OpenFile(const engine::FileDialog& dialog) {
  // Only the insert dialog can come up: the patch and the ROM are given as arguments.
  if (dialog.Kind != engine::DialogKind::InsertFile) return std::nullopt;
  if (inserts_.empty()) {
    ++skipped_;
    return std::nullopt;
  }
  std::string next = inserts_.front();
  inserts_.pop_front();
  return next;
}

}  // namespace cli
