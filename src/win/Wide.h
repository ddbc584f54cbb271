// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "fileio/File.h"

namespace win {

// The program works in UTF-8; Windows' own calls take UTF-16. The file layer converts.
inline std::wstring Wide(const std::string& utf8) {
  return fileio::WideFromUtf8(utf8);
}
inline std::string Utf8(const std::wstring& wide) {
  return fileio::Utf8FromWide(wide);
}

}  // namespace win
