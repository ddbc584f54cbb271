// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/WinPrompts.h"

#include <commctrl.h>
#include <commdlg.h>

#include "app/FormRules.h"
#include "win/Wide.h"

namespace win {
namespace {

UINT IconStyle(engine::Icon icon) {
  return icon == engine::Icon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
}

// The task dialog lives in version 6 of the common controls, which the program's manifest asks
// for; looked up at run time, so that a program without that manifest still starts and shows the
// details in a plain message box instead.
using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFunction FindTaskDialog() {
  HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = ::LoadLibraryW(L"comctl32.dll");
  if (!controls) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
}

// Gives the open-file dialog the empty title it was asked for once it is up: the dialog puts its
// own ("Open") in place of an empty title. Called for the dialog's inner part, whose parent is
// the dialog itself.
UINT_PTR CALLBACK EmptyTitleHook(HWND inner, UINT message, WPARAM, LPARAM l) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == CDN_INITDONE) {
    ::SetWindowTextW(::GetParent(inner), L"");
  }
  return 0;
}

}  // namespace

std::wstring ToWindowsFilter(const std::string& filter) {
  std::wstring out;
  for (const app::FilterEntry& entry : app::ParseFilter(filter)) {
    // The dialog takes the patterns as they are; an entry of blanks alone would list nothing.
    if (entry.patterns.find_first_not_of(' ') == std::string::npos) continue;
    out += Wide(entry.description);
    out += L'\0';
    out += Wide(entry.patterns);
    out += L'\0';
  }
  if (!out.empty()) out += L'\0';
  return out;
}

std::wstring DetailsText(const std::vector<std::string>& details) {
  std::wstring text;
  for (const std::string& line : details) {
    if (!text.empty()) text += L"\r\n";
    text += Wide(line);
  }
  return text;
}

void WinPrompts::Message(const std::string& text, const std::string& title, engine::Icon icon) {
  ::MessageBoxW(owner_, Wide(text).c_str(), Wide(title).c_str(), MB_OK | IconStyle(icon));
}

void WinPrompts::FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                              const std::vector<std::string>& details) {
  if (details.empty()) {
    Message(text, title, icon);
    return;
  }
  const std::wstring wideText = Wide(text);
  const std::wstring wideTitle = Wide(title);
  const std::wstring wideDetails = DetailsText(details);
  if (const auto taskDialog = FindTaskDialog()) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner_;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = wideTitle.c_str();
    config.pszMainIcon = icon == engine::Icon::Warning ? TD_WARNING_ICON : TD_INFORMATION_ICON;
    config.pszContent = wideText.c_str();
    config.pszExpandedInformation = wideDetails.c_str();
    config.pszCollapsedControlText = L"Show Details";
    config.pszExpandedControlText = L"Hide Details";
    if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) return;
  }
  const std::wstring both = wideText + L"\r\n\r\n" + wideDetails;
  ::MessageBoxW(owner_, both.c_str(), wideTitle.c_str(), MB_OK | IconStyle(icon));
}

engine::Answer WinPrompts::Question(const std::string& text, const std::string& title) {
  const int answer =
      ::MessageBoxW(owner_, Wide(text).c_str(), Wide(title).c_str(), MB_YESNO | MB_DEFBUTTON1);
  return answer == IDYES ? engine::Answer::Yes : engine::Answer::No;
}

std::optional<std::string> WinPrompts::OpenFile(const engine::FileDialog& dialog) {
  // Room for a long path: the manifest lets the program use names past MAX_PATH.
  std::wstring name(32768, L'\0');
  const std::wstring filter = ToWindowsFilter(dialog.Filter);
  const std::wstring title = Wide(dialog.Title);
  std::wstring& folder = lastFolders_[dialog.Kind];

  OPENFILENAMEW box{};
  box.lStructSize = sizeof box;
  box.hwndOwner = owner_;
  box.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  box.nFilterIndex = 1;
  box.lpstrFile = name.data();
  box.nMaxFile = static_cast<DWORD>(name.size());
  box.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  box.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_LONGNAMES;
  // Like any window's caption, the title ends at its first NUL.
  if (title.c_str()[0] != L'\0') {
    box.lpstrTitle = title.c_str();
  } else {
    // The dialog would call itself "Open": a hook gives it its empty title. A hooked dialog is
    // the older one of Windows, which is sized by the user only when asked to be.
    box.Flags |= OFN_ENABLEHOOK | OFN_ENABLESIZING;
    box.lpfnHook = &EmptyTitleHook;
  }
  if (dialog.Options.FileMustExist) box.Flags |= OFN_FILEMUSTEXIST;
  if (dialog.Options.PathMustExist) box.Flags |= OFN_PATHMUSTEXIST;
  if (dialog.Options.HideReadOnly) box.Flags |= OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&box)) return std::nullopt;

  name.resize(::wcsnlen(name.c_str(), name.size()));
  if (box.nFileOffset > 0 && box.nFileOffset <= name.size()) {
    folder = name.substr(0, box.nFileOffset);
  }
  return Utf8(name);
}

void WinPrompts::RememberFolder(engine::DialogKind dialog, const std::string& folder) {
  lastFolders_[dialog] = Wide(folder);
}

}  // namespace win
