// SPDX-License-Identifier: GPL-3.0-or-later
// The native window right after start: where its controls are at the DPI of the monitor, what
// they say and how the keyboard moves through them.
#include <oleacc.h>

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

// Every control where the table puts it at dpi: inside a frame relative to the frame, each
// place and size rounded to the nearest pixel as MulDiv rounds; and no caption wider than its
// control in the font the window chose.
void ExpectLaidOutAt(win::MainWindow& window, int dpi) {
  SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
  EXPECT_EQ(window.Dpi(), dpi);
  RECT client{};
  ::GetClientRect(window.Handle(), &client);
  EXPECT_EQ(client.right, ::MulDiv(app::kClientWidthTwips, dpi, 1440));
  EXPECT_EQ(client.bottom, ::MulDiv(app::kClientHeightTwips, dpi, 1440));

  HDC dc = ::GetDC(window.Handle());
  HGDIOBJ before = ::SelectObject(dc, window.Font());
  for (const app::ControlLayout& c : app::WindowLayout()) {
    SCOPED_TRACE(c.name);
    const RECT rect = Placed(window.Handle(), window.Control(c.name));
    POINT origin{0, 0};
    if (*c.parent) {
      const RECT frame = Placed(window.Handle(), window.Control(c.parent));
      origin = {frame.left, frame.top};
    }
    EXPECT_EQ(rect.left - origin.x, ::MulDiv(c.place.left, dpi, 1440));
    EXPECT_EQ(rect.top - origin.y, ::MulDiv(c.place.top, dpi, 1440));
    EXPECT_EQ(rect.right - rect.left, ::MulDiv(c.place.width, dpi, 1440));
    EXPECT_EQ(rect.bottom - rect.top, ::MulDiv(c.place.height, dpi, 1440));
    if (c.kind == app::ControlKind::Label || c.kind == app::ControlKind::Button) {
      const std::wstring caption = win::Wide(c.text);
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      EXPECT_LE(extent.cx, rect.right - rect.left);
      EXPECT_LE(extent.cy, rect.bottom - rect.top);
    }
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
