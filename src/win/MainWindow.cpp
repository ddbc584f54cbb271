// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/MainWindow.h"

#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "app/FormRules.h"
#include "app/WindowLayout.h"
#include "win/Wide.h"
#include "win/resources/ResourceIds.h"

namespace win {
namespace {

constexpr const wchar_t* kWindowClass = L"ZqvPatcherMain";
constexpr int kIconResource = ZQV_IDI_APP;
constexpr int kFirstControlId = 1000;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Calls of newer Windows versions, looked up at run time so that the program still starts on an
// older one, which then gets the system's DPI.
template <typename Function>
Function Find(const char* name) {
  HMODULE user = ::GetModuleHandleW(L"user32.dll");
  return user ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user, name)))
              : nullptr;
}

int DpiOf(HWND window) {
  static const auto getDpiForWindow = Find<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow && window) {
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

SIZE OuterSize(int clientWidth, int clientHeight, int dpi) {
  static const auto adjustForDpi =
      Find<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, clientWidth, clientHeight};
  if (!adjustForDpi || !adjustForDpi(&rect, kWindowStyle, FALSE, 0, static_cast<UINT>(dpi))) {
    ::AdjustWindowRectEx(&rect, kWindowStyle, FALSE, 0);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The size the form was drawn for: the shell dialog font's 8 points, 11 pixels at 96 DPI. No
// font of the window is smaller.
int DialogFontPixels(int dpi) {
  return ::MulDiv(8, dpi, 72);
}

// The system's message font at dpi, at its own size (never under the dialog font's).
LOGFONTW MessageFont(int dpi) {
  static const auto parametersForDpi =
      Find<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  if (parametersForDpi && parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                           static_cast<UINT>(dpi))) {
    font = metrics.lfMessageFont;
  } else if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font = metrics.lfMessageFont;
    font.lfHeight = ::MulDiv(font.lfHeight, dpi, DpiOf(nullptr));
  } else {
    font.lfHeight = -::MulDiv(9, dpi, 72);
    ::wcscpy(font.lfFaceName, L"Segoe UI");
  }
  // A height given as the cell's rather than the characters' is near enough for this floor.
  font.lfHeight = -std::max(static_cast<int>(std::abs(font.lfHeight)), DialogFontPixels(dpi));
  font.lfWidth = 0;
  return font;
}

// A shell dialog font at 8 points, which Windows maps to its face for dialogs.
LOGFONTW DialogFont(int dpi, const wchar_t* face) {
  LOGFONTW font = MessageFont(dpi);
  font.lfHeight = -DialogFontPixels(dpi);
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  ::wcscpy(font.lfFaceName, face);
  return font;
}

// A control's rectangle in its window's client coordinates.
RECT Placed(HWND window, HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

SIZE Extent(HDC dc, HFONT font, std::string_view text) {
  HGDIOBJ before = ::SelectObject(dc, font);
  const std::wstring wide = Wide(std::string(text));
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  ::SelectObject(dc, before);
  return extent;
}

int Pixels(int twips, int dpi) {
  return app::TwipsToPixels(twips, dpi);
}

// The box's text as an edit control shows it: its lines broken by CR LF.
std::wstring EditText(const std::string& utf8) {
  const std::wstring text = Wide(utf8);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

const app::ControlLayout* ControlOfId(int id) {
  const auto layout = app::WindowLayout();
  const int index = id - kFirstControlId;
  if (index < 0 || static_cast<std::size_t>(index) >= layout.size()) return nullptr;
  return &layout[static_cast<std::size_t>(index)];
}

}  // namespace

MainWindow::MainWindow(engine::Prompts& prompts, HINSTANCE instance)
    : prompts_([this] { ShowModel(); }, prompts),
      patcher_(prompts_),
      model_(patcher_.Model()),
      instance_(instance) {}

MainWindow::~MainWindow() {
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
  if (accessibility_) accessibility_->Release();
  if (comStarted_) ::CoUninitialize();
}

bool MainWindow::Create() {
  static const bool registered = [this] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = &MainWindow::Procedure;
    kind.hInstance = instance_;
    kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = kWindowClass;
    kind.hIcon = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource),
                                                 IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    if (!kind.hIcon) kind.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    return ::RegisterClassExW(&kind) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return false;
  // The accessible names are kept by a COM service. Where the thread runs COM already, in
  // whatever model, that serves as well.
  if (!comStarted_) comStarted_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  window_ =
      ::CreateWindowExW(0, kWindowClass, Wide(app::kWindowCaption).c_str(), kWindowStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance_, this);
  if (!window_) return false;
  CreateControls();
  ::DragAcceptFiles(window_, TRUE);
  LayOut(DpiOf(window_));
  ShowModel();
  return true;
}

void MainWindow::CreateControls() {
  const auto layout = app::WindowLayout();
  // The frames first, then the controls the keyboard reaches in their tab order, each right
  // behind the label that names it: the dialog manager moves through a window's controls in the
  // order they stand among siblings, and Active Accessibility names a box after the label just
  // before it.
  std::vector<std::size_t> tabbed;
  for (const app::ControlLayout* c : app::TabOrder()) {
    tabbed.push_back(static_cast<std::size_t>(c - layout.data()));
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].kind == app::ControlKind::Frame) order.push_back(i);
  }
  for (std::size_t t : tabbed) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].kind == app::ControlKind::Label &&
          layout[i].buddy == std::string_view(layout[t].name))
        order.push_back(i);
    }
    order.push_back(t);
  }
  // A label that names no control the keyboard reaches still has its place, last.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }

  tooltips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                                nullptr, instance_, nullptr);

  HWND previous = HWND_TOP;
  for (std::size_t i : order) {
    const app::ControlLayout& c = layout[i];
    const wchar_t* kind = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (c.kind) {
      case app::ControlKind::Frame:
        style |= BS_GROUPBOX;
        break;
      case app::ControlKind::Label:
        kind = L"STATIC";
        style |= SS_CENTERIMAGE | SS_NOPREFIX |
                 (c.alignment == app::Alignment::Right    ? SS_RIGHT
                  : c.alignment == app::Alignment::Centre ? SS_CENTER
                                                          : SS_LEFT);
        break;
      case app::ControlKind::TextBox:
        kind = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        if (c.readOnly) style |= ES_READONLY;
        if (c.alignment == app::Alignment::Centre) style |= ES_CENTER;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case app::ControlKind::MultiLineBox:
        // No scroll bars; lines wrap at the box's width.
        kind = L"EDIT";
        style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
        if (c.readOnly) style |= ES_READONLY;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case app::ControlKind::Button:
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    }
    HWND control = ::CreateWindowExW(
        exStyle, kind, Wide(c.text).c_str(), style, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
        instance_, nullptr);
    ::SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
    controls_[c.name] = control;
    NameForScreenReaders(control, c);

    if (*c.tooltip && tooltips_) {
      const std::wstring tip = Wide(c.tooltip);
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = window_;
      tool.uId = reinterpret_cast<UINT_PTR>(control);
      tool.lpszText = const_cast<wchar_t*>(tip.c_str());
      ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }

  // The address box and the comments box take some keys differently from a plain edit control,
  // and every single-line box shows its line in the middle of its height, as the system's own
  // boxes of that height do.
  for (const app::ControlLayout& c : layout) {
    if (c.kind != app::ControlKind::TextBox && c.kind != app::ControlKind::MultiLineBox) continue;
    HWND box = Control(c.name);
    boxProcedures_[box] = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::BoxProcedure)));
  }
  // Any text of any length may be typed; Go decides what it means.
  ::SendMessageW(Control(app::kAddressBox), EM_SETLIMITTEXT, 0, 0);
}

void MainWindow::NameForScreenReaders(HWND control, const app::ControlLayout& layout) {
  if (!*layout.accessibleName) return;
  if (!accessibility_) {
    const HRESULT made =
        ::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IAccPropServices, reinterpret_cast<void**>(&accessibility_));
    if (FAILED(made)) {
      accessibility_ = nullptr;
      accessibleNames_[layout.name] = made;
      return;
    }
  }
  accessibleNames_[layout.name] =
      accessibility_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                     PROPID_ACC_NAME, Wide(layout.accessibleName).c_str());
}

HRESULT MainWindow::AccessibleNameResult(std::string_view name) const {
  const auto found = accessibleNames_.find(name);
  return found == accessibleNames_.end() ? S_FALSE : found->second;
}

HWND MainWindow::Control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

std::string MainWindow::Tooltip(std::string_view name) const {
  wchar_t text[512] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(Control(name));
  tool.lpszText = text;
  ::SendMessageW(tooltips_, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return Utf8(text);
}

void MainWindow::LayOut(int dpi) {
  dpi_ = dpi;
  // Inside a frame, places count from the frame's corner, each rounded on its own, as the Qt
  // window places a control inside its frame.
  std::map<std::string, POINT, std::less<>> origins;
  for (const app::ControlLayout& c : app::WindowLayout()) {
    POINT origin{0, 0};
    if (*c.parent) origin = origins.at(c.parent);
    const int left = origin.x + Pixels(c.place.left, dpi);
    const int top = origin.y + Pixels(c.place.top, dpi);
    if (c.kind == app::ControlKind::Frame) origins[c.name] = {left, top};
    ::SetWindowPos(Control(c.name), nullptr, left, top, Pixels(c.place.width, dpi),
                   Pixels(c.place.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const int width = Pixels(app::kClientWidthTwips, dpi);
  const int height = Pixels(app::kClientHeightTwips, dpi);
  const SIZE outer = OuterSize(width, height, dpi);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame the system actually draws may differ from what it said beforehand (a caption of
  // another monitor's size, a theme): what counts is the inside, so that is measured and mended.
  RECT client{};
  RECT frame{};
  if (::GetClientRect(window_, &client) && ::GetWindowRect(window_, &frame) &&
      (client.right != width || client.bottom != height)) {
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                   frame.bottom - frame.top + height - client.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ChooseFont();
  GiveCaptionsRoom();
}

void MainWindow::GiveCaptionsRoom() {
  const int gap = ::MulDiv(2, dpi_, 96);
  RECT client{};
  ::GetClientRect(window_, &client);
  HDC dc = ::GetDC(window_);
  for (const app::ControlLayout& c : app::WindowLayout()) {
    if (c.kind != app::ControlKind::Label) continue;
    HWND label = Control(c.name);
    RECT place = Placed(window_, label);
    const SIZE extent = Extent(dc, font_, c.text);
    int need = extent.cx - (place.right - place.left);
    if (need <= 0) continue;
    // The room: inside its frame, and clear of every control beside it.
    RECT room = client;
    if (*c.parent) {
      room = Placed(window_, Control(c.parent));
      ::InflateRect(&room, -gap, 0);
    }
    for (const app::ControlLayout& other : app::WindowLayout()) {
      if (other.kind == app::ControlKind::Frame || &other == &c) continue;
      const RECT o = Placed(window_, Control(other.name));
      if (o.bottom <= place.top || o.top >= place.bottom) continue;
      if (o.right <= place.left) room.left = std::max(room.left, o.right + gap);
      if (o.left >= place.right) room.right = std::min(room.right, o.left - gap);
    }
    // Away from the box it names first, so that the caption's edge beside the box stays put.
    const RECT buddy = *c.buddy ? Placed(window_, Control(c.buddy)) : RECT{};
    const bool boxOnTheRight = *c.buddy && buddy.left >= place.right;
    for (int side = 0; side < 2 && need > 0; ++side) {
      const bool left = (side == 0) == boxOnTheRight;
      const int take = std::max(
          0L, std::min<LONG>(need, left ? place.left - room.left : room.right - place.right));
      (left ? place.left : place.right) += left ? -take : take;
      need -= take;
    }
    ::SetWindowPos(label, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ReleaseDC(window_, dc);
}

// The font rule of every window (app::FontRule), over the system's message font at its own size,
// then the shell dialog fonts at 8 points, the sizes the form was drawn for: "MS Shell Dlg 2"
// (Tahoma) and "MS Shell Dlg" (Microsoft Sans Serif on Windows, narrower, the face of the
// form's own days). Where none fits every caption, the last is kept, at its full size, and the
// labels too narrow for their captions are widened (GiveCaptionsRoom): letters smaller than the
// system's dialogs' would be harder to read than a label a few pixels wider than drawn.
void MainWindow::ChooseFont() {
  const std::vector<LOGFONTW> wanted = {MessageFont(dpi_), DialogFont(dpi_, L"MS Shell Dlg 2"),
                                        DialogFont(dpi_, L"MS Shell Dlg")};
  std::vector<HFONT> candidates;
  for (const LOGFONTW& font : wanted) candidates.push_back(::CreateFontIndirectW(&font));
  const std::vector<app::CaptionRoom> rooms = app::CaptionRooms(app::kWindowsFontRule, dpi_);
  HDC dc = ::GetDC(window_);
  const std::size_t index = app::FirstFittingFont(candidates.size(), [&](std::size_t i) {
    return app::CaptionsFit(rooms, [&](std::string_view caption) {
      const SIZE extent = Extent(dc, candidates[i], caption);
      return app::TextExtent{extent.cx, extent.cy};
    });
  });
  HFONT chosen = candidates[index];
  for (HFONT font : candidates) {
    if (font != chosen) ::DeleteObject(font);
  }
  TEXTMETRICW metrics{};
  HGDIOBJ before = ::SelectObject(dc, chosen);
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, before);
  ::ReleaseDC(window_, dc);
  if (!chosen) return;
  lineHeight_ = metrics.tmHeight;

  for (const auto& [name, control] : controls_) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
  }
  // The boxes place their line again for the new font's height.
  for (const auto& [box, inner] : boxProcedures_) {
    ::SetWindowPos(box, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (font_) ::DeleteObject(font_);
  font_ = chosen;
  for (const app::ModelBox& box : app::ModelBoxes()) {
    if (box.path) ShowEnd(Control(box.name));
  }
}

void MainWindow::SetText(HWND control, const std::wstring& text) {
  settingText_ = true;
  ::SetWindowTextW(control, text.c_str());
  settingText_ = false;
}

void MainWindow::ShowEnd(HWND box) {
  // The caret at the end, where nothing is selected either, and the box scrolled to it.
  const LPARAM end = ::GetWindowTextLengthW(box);
  ::SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), end);
  ::SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

void MainWindow::ShowModel() {
  if (!window_) return;
  // Nothing has been shown yet: every control is set the first time.
  const bool first = !shownOnce_;
  shownOnce_ = true;
  for (const app::ModelBox& box : app::ModelBoxes()) {
    std::string& shown = shown_.*box.text;
    const std::string& text = model_.*box.text;
    if (!first && shown == text) continue;
    shown = text;
    // A long text is read from its start, where a new text leaves the caret; a path is read
    // for its file's name, at its end.
    SetText(Control(box.name), EditText(text));
    if (box.path) ShowEnd(Control(box.name));
  }
  for (const app::ModelButton& button : app::ModelButtons()) {
    const bool enabled = (model_.*button.state).Enabled;
    bool& shown = (shown_.*button.state).Enabled;
    if (!first && shown == enabled) continue;
    shown = enabled;
    ::EnableWindow(Control(button.name), enabled);
  }
}

void MainWindow::Set_File_Click() {
  patcher_.SetFile();
  ShowModel();
}

void MainWindow::Set_ROM_Click() {
  patcher_.SetRom();
  ShowModel();
}

void MainWindow::Offset_EOF_Click() {
  patcher_.TakeEof();
  ShowModel();
}

void MainWindow::Go_Click() {
  patcher_.Go();
  ShowModel();
}

void MainWindow::RecoverAtStart() {
  patcher_.RecoverAtStart();
  ShowModel();
}

std::vector<std::string> MainWindow::ChooseFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> neither = patcher_.ChooseFiles(paths);
  ShowModel();
  return neither;
}

bool MainWindow::Drop(const std::vector<std::string>& paths) {
  const auto taken = app::Patcher::DroppableFiles(paths);
  if (!taken) return false;
  ChooseFiles(*taken);
  return true;
}

void MainWindow::Dispatch(HWND window, MSG& message) {
  if (window && ::IsDialogMessageW(window, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, w, l);
  return self->OnMessage(message, w, l);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(w), HIWORD(w));
      return 0;
    case WM_DROPFILES: {
      auto* drop = reinterpret_cast<HDROP>(w);
      std::vector<std::string> paths;
      const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(Utf8(path));
      }
      ::DragFinish(drop);
      Drop(paths);
      return 0;
    }
    case WM_DPICHANGED: {
      // Laid out again for the new monitor, at the place Windows suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      LayOut(LOWORD(w));
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // The service would keep the annotations after the controls are gone: they are taken off
      // while the controls still exist.
      if (accessibility_) {
        const MSAAPROPID name = PROPID_ACC_NAME;
        for (const auto& [control, result] : accessibleNames_) {
          if (SUCCEEDED(result)) {
            accessibility_->ClearHwndProps(Control(control), static_cast<DWORD>(OBJID_CLIENT),
                                           CHILDID_SELF, &name, 1);
          }
        }
      }
      if (quitOnClose_) ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      controls_.clear();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

void MainWindow::OnCommand(int id, int code) {
  const app::ControlLayout* control = ControlOfId(id);
  if (!control) return;
  const std::string_view name = control->name;
  if (code == BN_CLICKED && control->kind == app::ControlKind::Button) {
    if (name == "Set_File") Set_File_Click();
    if (name == "Set_ROM") Set_ROM_Click();
    if (name == "Offset_EOF") Offset_EOF_Click();
    if (name == "Go") Go_Click();
  } else if (code == EN_CHANGE && name == app::kAddressBox && !settingText_) {
    // The model follows the address box keystroke by keystroke, paste and undo included.
    model_.OffsetT = Utf8(TextOf(Control(app::kAddressBox)));
    shown_.OffsetT = model_.OffsetT;
  }
}

LRESULT CALLBACK MainWindow::BoxProcedure(HWND box, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(::GetParent(box), GWLP_USERDATA));
  return self->OnBoxMessage(box, message, w, l);
}

LRESULT MainWindow::OnBoxMessage(HWND box, UINT message, WPARAM w, LPARAM l) {
  const WNDPROC inner = boxProcedures_.at(box);
  const bool address = box == Control(app::kAddressBox);
  const bool singleLine = (::GetWindowLongPtrW(box, GWL_STYLE) & ES_MULTILINE) == 0;
  switch (message) {
    case WM_NCCALCSIZE: {
      // An edit control draws its line at the top of its inside: the inside is made one line
      // high, in the middle, and the strips above and below it are painted as its background.
      const LRESULT result = ::CallWindowProcW(inner, box, message, w, l);
      if (!singleLine || lineHeight_ <= 0) return result;
      RECT& inside =
          w ? reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0] : *reinterpret_cast<RECT*>(l);
      const int spare = std::max(0L, inside.bottom - inside.top - lineHeight_);
      inside.top += spare / 2;
      inside.bottom -= spare - spare / 2;
      return result;
    }
    case WM_NCHITTEST: {
      // A click above or below the line is a click in the box, as anywhere in the system's own.
      const LRESULT hit = ::CallWindowProcW(inner, box, message, w, l);
      return singleLine && (hit == HTNOWHERE || hit == HTBORDER) ? HTCLIENT : hit;
    }
    case WM_NCPAINT: {
      const LRESULT result = ::CallWindowProcW(inner, box, message, w, l);
      if (singleLine) PaintBoxMargins(box);
      return result;
    }
    case WM_GETDLGCODE: {
      LRESULT code = ::CallWindowProcW(inner, box, message, w, l);
      const auto* keyboard = reinterpret_cast<const MSG*>(l);
      if (address && keyboard && keyboard->message == WM_KEYDOWN && keyboard->wParam == VK_RETURN) {
        code |= DLGC_WANTMESSAGE;  // Enter is for the box (app::AddressBoxKey)
      }
      if (!address) code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);  // Tab leaves the comments
      return code;
    }
    case WM_KEYDOWN:
      if (address && w == VK_RETURN) {
        if (app::AddressBoxKey({.enter = true}, model_.Go.Enabled) == app::AddressKeyEffect::Go) {
          Go_Click();
        }
        return 0;
      }
      break;
    case WM_CHAR:
      if (address) {
        // The character Enter makes once its key has been taken.
        if (w == L'\r' || w == L'\n') return 0;
        const app::AddressKey key{.alt = ::GetKeyState(VK_MENU) < 0,
                                  .control = ::GetKeyState(VK_CONTROL) < 0,
                                  .character = true};
        if (app::AddressBoxKey(key, model_.Go.Enabled) == app::AddressKeyEffect::Nothing) return 0;
      }
      break;
    default:
      break;
  }
  return ::CallWindowProcW(inner, box, message, w, l);
}

void MainWindow::PaintBoxMargins(HWND box) {
  RECT outer{};
  RECT inside{};
  ::GetWindowRect(box, &outer);
  ::GetClientRect(box, &inside);
  ::MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&inside), 2);
  ::OffsetRect(&inside, -outer.left, -outer.top);
  ::OffsetRect(&outer, -outer.left, -outer.top);
  // Inside the frame the system draws: as wide as the inside, from the frame to it.
  const int edge = ::GetSystemMetrics(SM_CYEDGE);
  const RECT above{inside.left, edge, inside.right, inside.top};
  const RECT below{inside.left, inside.bottom, inside.right, outer.bottom - edge};
  HDC dc = ::GetWindowDC(box);
  // The brush the box erases its inside with, as its parent gives it.
  const bool plain = (::GetWindowLongPtrW(box, GWL_STYLE) & ES_READONLY) || !::IsWindowEnabled(box);
  auto* brush = reinterpret_cast<HBRUSH>(
      ::SendMessageW(window_, plain ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                     reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box)));
  if (!brush) brush = ::GetSysColorBrush(plain ? COLOR_BTNFACE : COLOR_WINDOW);
  if (above.bottom > above.top) ::FillRect(dc, &above, brush);
  if (below.bottom > below.top) ::FillRect(dc, &below, brush);
  ::ReleaseDC(box, dc);
}

}  // namespace win
