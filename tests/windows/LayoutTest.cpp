// SPDX-License-Identifier: GPL-3.0-or-later
// The native window right after start: where its controls are at the DPI of the monitor, what
// they say and how the keyboard moves through them.
#include <oleacc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "NativeWindow.h"
#include "app/WindowLayout.h"

namespace {

using win_testing::NativeWindowTest;

// A control's rectangle in the window's client coordinates.
RECT Placed(HWND window, HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The font a control draws with, as the control itself reports it.
LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
  return font;
}

// The height of the system's message font at dpi, in pixels.
int MessageFontPixels(int dpi) {
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  const auto forDpi = reinterpret_cast<ForDpi>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return std::abs(metrics.lfMessageFont.lfHeight);
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return ::MulDiv(std::abs(metrics.lfMessageFont.lfHeight), dpi, 96);
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT both{};
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

// Every control where the table puts it at dpi: inside a frame relative to the frame, each
// place and size rounded to the nearest pixel as MulDiv rounds. Every control draws in one font,
// the system's message font at its size or the dialog font at 8 points, never smaller. A label
// whose caption is too wide for its place in that font is wider, clear of the other controls;
// every other caption fits its control.
void ExpectLaidOutAt(win::MainWindow& window, int dpi) {
  SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
  EXPECT_EQ(window.Dpi(), dpi);
  RECT client{};
  ::GetClientRect(window.Handle(), &client);
  EXPECT_EQ(client.right, ::MulDiv(app::kClientWidthTwips, dpi, 1440));
  EXPECT_EQ(client.bottom, ::MulDiv(app::kClientHeightTwips, dpi, 1440));

  const int eightPoints = ::MulDiv(8, dpi, 72);
  const LOGFONTW font = FontOf(window.Control("NameT"));
  EXPECT_LT(font.lfHeight, 0);
  EXPECT_GE(-font.lfHeight, eightPoints);
  EXPECT_TRUE(-font.lfHeight == eightPoints ||
              -font.lfHeight == std::max(eightPoints, MessageFontPixels(dpi)))
      << font.lfHeight;

  HDC dc = ::GetDC(window.Handle());
  HGDIOBJ before = ::SelectObject(dc, window.Font());
  for (const app::ControlLayout& c : app::WindowLayout()) {
    SCOPED_TRACE(c.name);
    HWND control = window.Control(c.name);
    EXPECT_EQ(FontOf(control).lfHeight, font.lfHeight);
    const RECT rect = Placed(window.Handle(), control);
    POINT origin{0, 0};
    if (*c.parent) {
      const RECT frame = Placed(window.Handle(), window.Control(c.parent));
      origin = {frame.left, frame.top};
    }
    const RECT table{origin.x + ::MulDiv(c.place.left, dpi, 1440),
                     origin.y + ::MulDiv(c.place.top, dpi, 1440), 0, 0};
    const int width = ::MulDiv(c.place.width, dpi, 1440);
    EXPECT_EQ(rect.top, table.top);
    EXPECT_EQ(rect.bottom - rect.top, ::MulDiv(c.place.height, dpi, 1440));
    SIZE extent{};
    if (c.kind == app::ControlKind::Label || c.kind == app::ControlKind::Button) {
      const std::wstring caption = win::Wide(c.text);
      ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      EXPECT_LE(extent.cy, rect.bottom - rect.top);
    }
    if (c.kind == app::ControlKind::Label && extent.cx > width) {
      EXPECT_LE(rect.left, table.left);
      EXPECT_GT(rect.right - rect.left, width);
      for (const app::ControlLayout& other : app::WindowLayout()) {
        if (other.kind == app::ControlKind::Frame || &other == &c) continue;
        EXPECT_FALSE(Overlap(rect, Placed(window.Handle(), window.Control(other.name))))
            << other.name;
      }
      continue;
    }
    EXPECT_EQ(rect.left, table.left);
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_LE(extent.cx, rect.right - rect.left);
  }
  ::SelectObject(dc, before);
  ::ReleaseDC(window.Handle(), dc);
}

TEST_F(NativeWindowTest, AFixedSizeWindowWithCaptionIconAndNoMaximizeButton) {
  wchar_t caption[64] = {};
  ::GetWindowTextW(window.Handle(), caption, 64);
  EXPECT_EQ(win::Utf8(caption), "Tarvosk ZQV Patcher");
  const LONG_PTR style = ::GetWindowLongPtrW(window.Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_NE(::GetClassLongPtrW(window.Handle(), GCLP_HICON), 0);
}

TEST_F(NativeWindowTest, EveryControlSitsWhereTheTableSaysAtTheMonitorsDpiAndAfterAChange) {
  ExpectLaidOutAt(window, 96);

  // Moved to a monitor of 144 DPI: Windows suggests a place, the window lays itself out again.
  RECT suggested{40, 30, 40 + 600, 30 + 520};
  ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
  ExpectLaidOutAt(window, 144);
  RECT outer{};
  ::GetWindowRect(window.Handle(), &outer);
  EXPECT_EQ(outer.left, 40);
  EXPECT_EQ(outer.top, 30);

  ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96),
                 reinterpret_cast<LPARAM>(&suggested));
  ExpectLaidOutAt(window, 96);
}

TEST_F(NativeWindowTest, CaptionsTextsTooltipsAndStatesAtStart) {
  const struct {
    const char* name;
    const char* text;
  } texts[] = {
      {"Patch_Box", "Patch"},
      {"FileL", "File:"},
      {"FileT", "C:\\PATCH.ZQV"},
      {"Set_File", "Set"},
      {"Name_L", "Name:"},
      {"Version_L", "Version:"},
      {"AuthorL", "Author:"},
      {"CommentsL", "Comments:"},
      {"ROM_Box", "ROM"},
      {"ROML", "ROM:"},
      {"ROMT", "C:\\ROM.BIN"},
      {"Set_ROM", "Set"},
      {"RNameL", "Name:"},
      {"IDL", "ID:"},
      {"Others_Box", ""},
      {"OffsetL", "Add data at offset:"},
      {"OffsetT", ""},
      {"Offset_EOF", "EOF"},
      {"Go", "Go !"},
      {"NameT", ""},
      {"CommentsT", ""},
  };
  for (const auto& t : texts) EXPECT_EQ(Shown(t.name), t.text) << t.name;

  EXPECT_EQ(window.Tooltip("Set_File"), "Opens a box to select the patch");
  EXPECT_EQ(window.Tooltip("Set_ROM"), "Opens a box to select the ROM");
  EXPECT_EQ(window.Tooltip("Offset_EOF"),
            "Press this button to automatically set this to the end of the ROM");
  EXPECT_EQ(window.Tooltip("Go"), "Press this button to patch the ROM");
  EXPECT_FALSE(Enabled("Go"));
  EXPECT_FALSE(Enabled("Offset_EOF"));
  EXPECT_TRUE(Enabled("Set_File"));

  for (const app::ControlLayout& c : app::WindowLayout()) {
    SCOPED_TRACE(c.name);
    const LONG_PTR style = ::GetWindowLongPtrW(Find(c.name), GWL_STYLE);
    if (c.kind == app::ControlKind::TextBox || c.kind == app::ControlKind::MultiLineBox) {
      EXPECT_EQ((style & ES_READONLY) != 0, c.readOnly);
      EXPECT_EQ((style & ES_CENTER) != 0, c.alignment == app::Alignment::Centre);
    }
    if (c.kind == app::ControlKind::MultiLineBox) {
      EXPECT_TRUE(style & ES_MULTILINE);
      EXPECT_FALSE(style & (WS_VSCROLL | WS_HSCROLL));
    }
    if (c.kind == app::ControlKind::Label) {
      EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT, c.alignment == app::Alignment::Right);
    }
  }
}

// The height of a line in the font a control draws with.
int LineHeight(HWND control) {
  HDC dc = ::GetDC(control);
  HGDIOBJ before =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, before);
  ::ReleaseDC(control, dc);
  return metrics.tmHeight;
}

// Where a box shows the character at index, in its client coordinates.
POINT CharacterAt(HWND box, int index) {
  const LRESULT at = ::SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  return {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
}

// A single-line box shows its line as far from its top edge as from its bottom one, as the
// system's own boxes do, at any DPI.
TEST_F(NativeWindowTest, SingleLineBoxesShowTheirLineInTheMiddle) {
  TypeAddress("0x200");
  for (const int dpi : {96, 144}) {
    RECT suggested{0, 0, 600, 520};
    ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    for (const char* name : {"FileT", "ROMT", "OffsetT"}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi) + " DPI");
      HWND box = Find(name);
      POINT top = CharacterAt(box, 0);
      ::ClientToScreen(box, &top);
      RECT outer{};
      ::GetWindowRect(box, &outer);
      const int above = top.y - outer.top;
      const int below = outer.bottom - (top.y + LineHeight(box));
      EXPECT_GE(above, 0);
      EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    }
  }
}

// A path too long for its box is shown by its end, the file's name, and stays so when the font
// changes with the DPI; the box holds the whole path, nothing selected.
TEST_F(NativeWindowTest, APathTooLongForItsBoxIsShownByItsFileName) {
  const std::string folder = "a folder with a name long enough to push the file out of sight";
  std::filesystem::create_directories(dir.path() / folder / folder);
  const std::string patch = dir.Write(folder + "\\" + folder + "\\music.zqv",
                                      testing_support::Patch1(testing_support::Hex("81 00 01 AA")));
  const std::string rom =
      dir.Write(folder + "\\" + folder + "\\game.bin", testing_support::PatternRom(0x200));
  ChoosePatch(patch);
  ChooseRom(rom);
  for (const int dpi : {144, 96}) {
    RECT suggested{0, 0, 600, 520};
    ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    for (const auto& [name, path] : {std::pair{"FileT", patch}, std::pair{"ROMT", rom}}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi) + " DPI");
      HWND box = Find(name);
      EXPECT_EQ(Shown(name), path);
      RECT inside{};
      ::GetClientRect(box, &inside);
      const int last = static_cast<int>(win::Wide(path).size()) - 1;
      EXPECT_LT(CharacterAt(box, 0).x, 0);  // too long to be seen whole
      const POINT end = CharacterAt(box, last);
      EXPECT_GE(end.x, 0);
      EXPECT_LT(end.x, inside.right);
      DWORD start = 1;
      DWORD stop = 0;
      ::SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&stop));
      EXPECT_EQ(start, stop);
    }
  }
}

TEST_F(NativeWindowTest, ReadOnlyBoxesCanBeSelectedAndCopied) {
  HWND box = Find("FileT");
  ::SendMessageW(box, EM_SETSEL, 3, 8);
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 8u);
  ASSERT_TRUE(::OpenClipboard(window.Handle()));
  ::EmptyClipboard();
  ::CloseClipboard();
  ::SendMessageW(box, WM_COPY, 0, 0);
  ASSERT_TRUE(::OpenClipboard(window.Handle()));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(win::Utf8(static_cast<const wchar_t*>(::GlobalLock(data))), "PATCH");
  ::GlobalUnlock(data);
  ::CloseClipboard();
  // Typing changes nothing in it.
  ::SendMessageW(box, WM_CHAR, L'x', 0);
  EXPECT_EQ(Shown("FileT"), "C:\\PATCH.ZQV");
}

TEST_F(NativeWindowTest, TabMovesThroughTheControlsInTheTablesOrder) {
  // Go and EOF take part once a patch and a ROM are chosen.
  ChoosePatch(dir.Write("p.zqv", testing_support::Patch1(testing_support::Hex("81 00 01 AA"))));
  ChooseRom(dir.Write("r.bin", testing_support::PatternRom(0x200)));
  ASSERT_TRUE(Enabled("Go"));

  std::map<int, std::string> order;
  for (const app::ControlLayout& c : app::WindowLayout()) {
    if (c.tabIndex >= 0) order[c.tabIndex] = c.name;
  }
  HWND at = Find(order.begin()->second.c_str());
  for (auto it = std::next(order.begin()); it != order.end(); ++it) {
    at = ::GetNextDlgTabItem(window.Handle(), at, FALSE);
    EXPECT_EQ(at, Find(it->second.c_str())) << "after " << std::prev(it)->second;
  }
  EXPECT_EQ(::GetNextDlgTabItem(window.Handle(), at, FALSE), Find(order.begin()->second.c_str()));
}

// The name Active Accessibility gives a screen reader for a control, or nothing when it has none.
std::optional<std::wstring> AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  // __uuidof: the library's IID_IAccessible is defined twice among Windows' import libraries.
  if (FAILED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible))))
    return std::nullopt;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::optional<std::wstring> out;
  if (accessible->get_accName(self, &name) == S_OK && name) out = std::wstring(name);
  ::SysFreeString(name);
  accessible->Release();
  return out;
}

// Wine has no annotations: it answers them with "not implemented". Windows keeps them.
bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// What names a control where the table gives it no name of its own: a button's caption, or the
// caption of the label of a box.
std::wstring DefaultName(const app::ControlLayout& control) {
  if (control.kind == app::ControlKind::Button) return win::Wide(control.text);
  for (const app::ControlLayout& label : app::WindowLayout()) {
    if (label.kind == app::ControlKind::Label && label.buddy == std::string_view(control.name))
      return win::Wide(label.text);
  }
  return L"";
}

// A label's colon may or may not be read out.
bool SaysCaption(const std::wstring& said, const std::wstring& caption) {
  return said == caption || said + L":" == caption;
}

// Every control the keyboard reaches has a name of its own for a screen reader: the two Set
// buttons and the two Name boxes, alike in caption and label, through the names the table gives
// them; the others through their captions and labels. What the window shows stays as it was.
TEST_F(NativeWindowTest, ScreenReadersTellEveryControlApart) {
  std::set<std::wstring> heard;
  for (const app::ControlLayout& c : app::WindowLayout()) {
    if (c.tabIndex < 0) continue;
    SCOPED_TRACE(c.name);
    const HRESULT annotated = window.AccessibleNameResult(c.name);
    const std::optional<std::wstring> said = AccessibleName(Find(c.name));
    ASSERT_TRUE(said.has_value());
    if (!*c.accessibleName) {
      EXPECT_EQ(annotated, S_FALSE);
      EXPECT_TRUE(SaysCaption(*said, DefaultName(c))) << win::Utf8(*said);
    } else if (UnderWine() && annotated == E_NOTIMPL) {
      // Named by its caption or label as before, and so not apart from its twin: left out.
      EXPECT_TRUE(SaysCaption(*said, DefaultName(c))) << win::Utf8(*said);
      continue;
    } else {
      EXPECT_EQ(annotated, S_OK);
      EXPECT_EQ(*said, win::Wide(c.accessibleName));
    }
    EXPECT_TRUE(heard.insert(*said).second) << "a second control is named " << win::Utf8(*said);
  }
  EXPECT_EQ(Shown("Set_File"), "Set");
  EXPECT_EQ(Shown("Set_ROM"), "Set");
}

}  // namespace
