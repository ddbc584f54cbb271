// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowLayout.h"

#include <array>

namespace app {
namespace {

using enum ControlKind;
using enum Alignment;

// The parent named by the frames and by Go, which sit in the window itself rather than inside a
// frame.
constexpr const char* kWindow = "";

// Frames come before the controls they hold, and each control's place is counted from its frame's
// corner. Within a frame the labels' right edges all fall at 855 twips (FileL 480+375, CommentsL
// 60+795), and the boxes start at 960. A box is 285 high from 210 and a label 255 high from 240,
// so both end at 495. The frames and Go all end at 120+5655 = 4380+1395 = 5775, inside the
// 5895-wide client. Only OffsetT is not read-only. Tab indexes run 0 to 12, and each Set button
// comes after its path box in the patch frame but before it in the ROM frame.
constexpr std::array kControls = {
    ControlLayout{"Patch_Box", Frame, kWindow, {120, 60, 5655, 2775}, "Patch"},
    ControlLayout{
        "FileL", Label, "Patch_Box", {480, 240, 375, 255}, "File:", "", -1, false, Right, "FileT"},
    ControlLayout{"FileT", TextBox, "Patch_Box", {960, 210, 3975, 285}, "", "", 0, true},
    ControlLayout{"Set_File",
                  Button,
                  "Patch_Box",
                  {5040, 225, 495, 255},
                  "Set",
                  "Opens a box to select the patch",
                  1,
                  false,
                  Left,
                  "",
                  "Set patch"},
    ControlLayout{
        "Name_L", Label, "Patch_Box", {360, 600, 495, 255}, "Name:", "", -1, false, Right, "NameT"},
    ControlLayout{"NameT",
                  TextBox,
                  "Patch_Box",
                  {960, 570, 4575, 285},
                  "",
                  "",
                  2,
                  true,
                  Left,
                  "",
                  "Patch name"},
    ControlLayout{"Version_L",
                  Label,
                  "Patch_Box",
                  {240, 960, 615, 255},
                  "Version:",
                  "",
                  -1,
                  false,
                  Right,
                  "VersionT"},
    ControlLayout{"VersionT", TextBox, "Patch_Box", {960, 930, 1815, 285}, "", "", 3, true},
    ControlLayout{"AuthorL",
                  Label,
                  "Patch_Box",
                  {3000, 960, 615, 255},
                  "Author:",
                  "",
                  -1,
                  false,
                  Right,
                  "AuthorT"},
    ControlLayout{"AuthorT", TextBox, "Patch_Box", {3720, 930, 1815, 285}, "", "", 4, true},
    ControlLayout{"CommentsL",
                  Label,
                  "Patch_Box",
                  {60, 1320, 795, 255},
                  "Comments:",
                  "",
                  -1,
                  false,
                  Right,
                  "CommentsT"},
    ControlLayout{"CommentsT", MultiLineBox, "Patch_Box", {960, 1290, 4575, 1365}, "", "", 5, true},
    ControlLayout{"ROM_Box", Frame, kWindow, {120, 2880, 5655, 1335}, "ROM"},
    ControlLayout{
        "ROML", Label, "ROM_Box", {360, 240, 495, 255}, "ROM:", "", -1, false, Right, "ROMT"},
    ControlLayout{"ROMT", TextBox, "ROM_Box", {960, 210, 3975, 285}, "", "", 7, true},
    ControlLayout{"Set_ROM",
                  Button,
                  "ROM_Box",
                  {5040, 225, 495, 255},
                  "Set",
                  "Opens a box to select the ROM",
                  6,
                  false,
                  Left,
                  "",
                  "Set ROM"},
    ControlLayout{
        "RNameL", Label, "ROM_Box", {360, 600, 495, 255}, "Name:", "", -1, false, Right, "RNameT"},
    ControlLayout{"RNameT",
                  TextBox,
                  "ROM_Box",
                  {960, 570, 4575, 285},
                  "",
                  "",
                  8,
                  true,
                  Centre,
                  "",
                  "ROM name"},
    ControlLayout{
        "IDL", Label, "ROM_Box", {600, 960, 255, 255}, "ID:", "", -1, false, Right, "IDT"},
    ControlLayout{"IDT", TextBox, "ROM_Box", {960, 930, 1815, 285}, "", "", 9, true, Centre},
    ControlLayout{"Others_Box", Frame, kWindow, {120, 4280, 4095, 615}, ""},
    ControlLayout{"OffsetL",
                  Label,
                  "Others_Box",
                  {120, 240, 1335, 255},
                  "Add data at offset:",
                  "",
                  -1,
                  false,
                  Left,
                  "OffsetT"},
    ControlLayout{
        "OffsetT", TextBox, "Others_Box", {1560, 210, 1815, 285}, "", "", 10, false, Centre},
    ControlLayout{"Offset_EOF",
                  Button,
                  "Others_Box",
                  {3480, 225, 495, 255},
                  "EOF",
                  "Press this button to automatically set this to the end of the ROM",
                  11},
    ControlLayout{"Go",
                  Button,
                  kWindow,
                  {4380, 4380, 1395, 495},
                  "Go !",
                  "Press this button to patch the ROM",
                  12},
};

}  // namespace

// The table lives for the whole program, so the span stays valid after the call and gives the
// controls in table order.
std::span<const ControlLayout> WindowLayout() {
  return kControls;
}

// A linear scan over the 25 controls that compares whole names, case and all: "IDT" finds the ID
// box, while "idt" gives nullptr.
const ControlLayout* FindControl(std::string_view name) {
  for (const ControlLayout& control : kControls) {
    // The names in the table are distinct, so the first match is the only one, and the pointer
    // points into the static table.
    if (name == control.name) return &control;
  }
  return nullptr;
}

}  // namespace app
