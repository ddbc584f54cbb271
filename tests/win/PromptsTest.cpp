// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows dialogs are given: filters in Windows' own form and the final message's
// details a line each.
#include <gtest/gtest.h>

#include "win/WinPrompts.h"

namespace {

TEST(WinPrompts, FiltersBecomeWindowsPairsAndDetailsLines) {
  using namespace std::string_literals;
  struct Case {
    const char* filter;
    std::wstring expected;
  } cases[] = {
      {"ZQV Patch (*.ZQV)|*.ZQV", L"ZQV Patch (*.ZQV)\0*.ZQV\0\0"s},
      {"Data|*.dat|All|*.*", L"Data\0*.dat\0All\0*.*\0\0"s},
      {"Music|*.vgm;*.vgz", L"Music\0*.vgm;*.vgz\0\0"s},
      {"Lonely description", L""s},             // no pattern: nothing to filter by
      {"Data|*.dat|Odd", L"Data\0*.dat\0\0"s},  // a last description without its pattern
      {"", L""s},
      {"Empty|  ", L""s},
  };
  for (const auto& c : cases) EXPECT_EQ(win::ToWindowsFilter(c.filter), c.expected) << c.filter;

  EXPECT_EQ(win::DetailsText({"data block at patch offset 0x00000008: cut short", "b"}),
            L"data block at patch offset 0x00000008: cut short\r\nb");
  EXPECT_EQ(win::DetailsText({}), L"");
}

}  // namespace
