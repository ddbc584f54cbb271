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
struct FileDialog {
  std::string Name;  // "Load_Patch", "Load_ROM" or "Load_File"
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

  // A file was chosen for the dialog of that name without opening it (given at start, or
  // dropped on the window): the dialog opens in its folder next time, as if it had been chosen
  // there. Nothing to do where no dialog keeps a folder.
  virtual void RememberFolder(const std::string& dialogName, const std::string& folder) {
    (void)dialogName;
    (void)folder;
  }
};

}  // namespace engine
