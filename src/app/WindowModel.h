// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace app {

struct ButtonState {
  bool Enabled = false;
};

// What the window shows: the texts of its boxes (UTF-8) and the enabled state of the two buttons
// that can be disabled. The openers and handlers write it; the window mirrors it.
struct WindowModel {
  // The two paths are placeholders only: no patch or ROM counts as chosen at start.
  std::string FileT = "C:\\PATCH.ZQV";
  std::string NameT;
  std::string VersionT;
  std::string AuthorT;
  std::string CommentsT;
  std::string ROMT = "C:\\ROM.BIN";
  std::string RNameT;
  std::string IDT;
  std::string OffsetT;

  ButtonState Go;
  ButtonState Offset_EOF;
};

}  // namespace app
