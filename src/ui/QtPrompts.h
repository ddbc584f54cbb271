// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "engine/Prompts.h"

class QWidget;

namespace ui {

// Turns a filter of the "description|pattern|description|pattern" form into Qt name filters,
// one per pair. A pattern field may hold several patterns separated by ";". Patterns match
// regardless of case (game.bin is listed under *.BIN also where file names are case-sensitive),
// and "*.*" stands for every file, as it does where these filters come from. A description
// without a pattern, and a pair whose patterns are all empty, are left out.
QStringList ToQtNameFilters(const std::string& filter);

// One file-name pattern made case-blind: "*.BIN" becomes "*.[bB][iI][nN]". Characters that a Qt
// name filter cannot carry (blanks, brackets, parentheses, non-ASCII) become "?", which matches
// them and any other single character.
QString CaseBlindPattern(const QString& pattern);

// A file name as the core takes it: UTF-8 on Windows, whose file layer speaks UTF-16 to the
// system; the system's own bytes elsewhere, where a name need not be valid UTF-8.
std::string ToFilePath(const QString& name);
// And back: a file name of the core as Qt takes it.
QString FromFilePath(const std::string& path);

// The toolkit side of Prompts: message boxes and Qt's open-file dialog.
class QtPrompts : public engine::Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Message(const std::string& text, const std::string& title, engine::Icon icon) override;
  // The final message keeps its text, title and icon; the reasons of the failed steps go into
  // the box's details, which the user unfolds when they want them.
  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override;
  engine::Answer Question(const std::string& text, const std::string& title) override;
  // Each dialog, told apart by its name, opens in the folder of the last file chosen with it.
  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override;
  // Files given at start or dropped on the window set where their dialogs open.
  void RememberFolder(engine::DialogKind dialog, const std::string& folder) override;

 private:
  QWidget* parent_;
  // Kept for this run of the program only; nothing is saved.
  std::map<engine::DialogKind, QString> lastFolders_;
};

}  // namespace ui
