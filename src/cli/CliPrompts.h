// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/Prompts.h"

namespace cli {

// The window's prompts on a terminal: every message and question is one line "TITLE: TEXT" on
// stderr (a question with the answer given after it), the message that ends Go goes to stdout,
// and an insert-file dialog takes the next of the files given with --insert, or is cancelled
// when none is left.
class CliPrompts : public engine::Prompts {
 public:
  CliPrompts(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  // The answer to every question: only the unknown-version question is ever asked.
  void AnswerYes(bool yes) { answerYes_ = yes; }
  void AddInsertFile(const std::string& path) { inserts_.push_back(path); }
  // Keeps every message instead of writing it, for a result given whole as JSON.
  void Collect() { collect_ = true; }

  // A message, question or final message as shown; a question with its answer.
  struct Said {
    std::string title;
    std::string text;
    bool question = false;
    bool answeredYes = false;
    bool final = false;
  };
  const std::vector<Said>& Collected() const { return said_; }
  // Insert-file instructions that got no file.
  int SkippedInserts() const { return skipped_; }
  // Files given with --insert that no instruction asked for.
  const std::deque<std::string>& UnusedInserts() const { return inserts_; }

  void Message(const std::string& text, const std::string& title, engine::Icon icon) override;
  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override;
  engine::Answer Question(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override;

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool answerYes_ = false;
  bool collect_ = false;
  int skipped_ = 0;
  std::deque<std::string> inserts_;
  std::vector<Said> said_;
};

}  // namespace cli
