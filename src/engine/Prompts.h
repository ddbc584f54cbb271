// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class Icon { Warning, Information };

enum class Answer { Yes, No };

struct FileDialogOptions {
  bool FileMustExist = true;
  bool PathMustExist = true;
  bool HideReadOnly = true;
};

// An open-file dialog as the window owns it. The filter is in the "description|pattern|..."
// form. The insert-file instruction rewrites Title and Filter of its dialog, which then keeps
// them until the next such instruction, across runs.
// The window's three open-file dialogs.
enum class DialogKind { Patch, Rom, InsertFile };

// The name the form gives a dialog ("Load_Patch", "Load_ROM", "Load_File"), which the page's
// script and the tests' records still use.
inline const char* DialogName(DialogKind kind) {
  switch (kind) {
    case DialogKind::Patch:
      return "Load_Patch";
    case DialogKind::Rom:
      return "Load_ROM";
    case DialogKind::InsertFile:
      return "Load_File";
  }
  return "";
}

struct FileDialog {
  DialogKind Kind = DialogKind::Patch;
  std::string Title;
  std::string Filter;
  FileDialogOptions Options;
};

// Every modal question the program asks goes through this interface, so the openers, the
// engine and the window can be driven by a script in tests.
class Prompts {
 public:
  virtual ~Prompts() = default;

  // A message with one OK button.
  virtual void Message(const std::string& text, const std::string& title, Icon icon) = 0;

  // The message that ends Go ("Patching complete!"), with a line of details for each step that
  // failed (empty when none did). A window shows it like any other message, the details folded
  // away; the command line writes it where the result of a command goes.
  virtual void FinalMessage(const std::string& text, const std::string& title, Icon icon,
                            const std::vector<std::string>& details) {
    (void)details;
    Message(text, title, icon);
  }

  // A yes/no question without icon; Yes is the default button.
  virtual Answer Question(const std::string& text, const std::string& title) = 0;

  // Returns the chosen full path, or nothing when the dialog failed or was cancelled.
  virtual std::optional<std::string> OpenFile(const FileDialog& dialog) = 0;

  // A file was chosen for that dialog without opening it (given at start, or
  // dropped on the window): the dialog opens in its folder next time, as if it had been chosen
  // there. Nothing to do where no dialog keeps a folder.
  virtual void RememberFolder(DialogKind dialog, const std::string& folder) {
    (void)dialog;
    (void)folder;
  }
};

}  // namespace engine
