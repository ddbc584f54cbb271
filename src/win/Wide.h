// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace win {

// The program works in UTF-8; Windows' own calls take UTF-16.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace win
