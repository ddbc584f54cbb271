// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The window's layout as drawn, in twips (1440 to the inch), which every front end reads: the Qt
// window on Linux, the native window on Windows. Each turns twips into its own pixels.
namespace app {

inline constexpr const char* kWindowCaption = "Tarvosk ZQV Patcher";

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The inside of the window, where the frames and Go sit.
inline constexpr int kClientWidthTwips = 5895;
inline constexpr int kClientHeightTwips = 4995;

enum class ControlKind {
  Frame,         // a captioned frame that holds controls
  Label,         // a caption for the box named by `buddy`
  TextBox,       // a single-line text box
  MultiLineBox,  // a multi-line text box without scroll bars, wrapping at its width
  Button,
};

enum class Alignment { Left, Right, Centre };

struct ControlLayout {
  const char* name;
  ControlKind kind;
  const char* parent;  // the frame it sits in, or "" for the window itself
  TwipsRect place;     // relative to the parent's top left corner
  const char* text;    // the caption of a frame, label or button; boxes show the window model
  const char* tooltip = "";
  int tabIndex = -1;  // place in the keyboard's tab order from 0; -1 for frames and labels
  bool readOnly = false;
  Alignment alignment = Alignment::Left;
  const char* buddy = "";  // for a label: the box it names
  // What a screen reader calls the control where its caption or its label would not tell it
  // from another (the two Set buttons, the two Name boxes); "" where they do.
  const char* accessibleName = "";
};

// Every control, each frame before the controls inside it.
std::span<const ControlLayout> WindowLayout();

// The control of that name, or nullptr.
const ControlLayout* FindControl(std::string_view name);

// Twips into pixels at dpi dots to the inch, rounded to the nearest pixel with halves away from
// zero, as Windows' MulDiv rounds: 15 twips a pixel at 96 DPI.
constexpr int TwipsToPixels(int twips, int dpi) {
  const std::int64_t product = std::int64_t{twips} * dpi;
  const std::int64_t half = 720;
  return static_cast<int>(product >= 0 ? (product + half) / 1440 : -((-product + half) / 1440));
}

}  // namespace app
