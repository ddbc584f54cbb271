// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Prompts.h"

namespace win {

// The filter of a file dialog as Windows takes it: "ZQV Patch (*.ZQV)|*.ZQV" becomes the pairs
// "ZQV Patch (*.ZQV)\0*.ZQV\0", ended by a second \0. A description without a pattern is left
// out; an empty filter gives none at all.
std::wstring ToWindowsFilter(const std::string& filter);

// The details of the final message as one text, a line each.
std::wstring DetailsText(const std::vector<std::string>& details);

// The dialogs of the window as Windows draws them: message boxes, the yes/no question, the final
// message with its details folded away in a task dialog, and the system's open-file dialog, which
// opens where the user last chose a file with it.
class WinPrompts : public engine::Prompts {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }

  void Message(const std::string& text, const std::string& title, engine::Icon icon) override;
  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override;
  engine::Answer Question(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override;
  // Files given at start or dropped on the window set where their dialogs open.
  void RememberFolder(engine::DialogKind dialog, const std::string& folder) override;

 private:
  HWND owner_ = nullptr;
  // The folder of the last file chosen with each dialog, by the dialog's name.
  std::map<engine::DialogKind, std::wstring> lastFolders_;
};

}  // namespace win
