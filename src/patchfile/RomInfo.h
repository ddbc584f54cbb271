// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace patchfile {

// True when the path names a ROM: its last three characters, upper-cased, are "BIN".
bool IsRomPath(std::string_view path);

// The title and product code in a ROM's header, decoded and trimmed; each nothing when the file
// cannot supply it. The code is not read when the title could not be.
struct RomHeaderTexts {
  std::optional<std::string> title;
  std::optional<std::string> code;
};
RomHeaderTexts ReadRomInfo(const std::string& romPath);

}  // namespace patchfile
