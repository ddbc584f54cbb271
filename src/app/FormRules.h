// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/WindowLayout.h"
#include "app/WindowModel.h"

// How the form behaves, beyond where its controls sit (WindowLayout): the keyboard's order, which
// controls mirror the window model, the keys of the address box, how a window picks its font,
// how a file dialog's filter reads, and what the window program says at start. Every front end
// (the Qt window, the native Windows window, the web page) maps these onto its toolkit, so they
// cannot drift apart.
namespace app {

// The controls the Tab key reaches, in its order: those with a tab index, lowest first.
std::vector<const ControlLayout*> TabOrder();

// A box that shows a text of the window model, and a button whose enabled state it holds.
struct ModelBox {
  const char* name;
  std::string WindowModel::*text;
  bool path = false;  // holds the path of a file chosen, or its placeholder
};
struct ModelButton {
  const char* name;
  ButtonState WindowModel::*state;
};

// Every box the model drives, in the layout's order, and the two buttons it enables.
std::span<const ModelBox> ModelBoxes();
std::span<const ModelButton> ModelButtons();

// The box where the user types the address, the only one that takes typing.
inline constexpr const char* kAddressBox = "OffsetT";

// A key pressed in the address box, as the toolkit reports it.
struct AddressKey {
  bool enter = false;      // Enter or Return
  bool alt = false;        // Alt held
  bool control = false;    // Ctrl held
  bool character = false;  // the key types a character
};

enum class AddressKeyEffect {
  Type,     // the box takes the key as usual
  Nothing,  // the key is swallowed
  Go,       // the key is swallowed and Go pressed
};

// Enter runs Go as the button would, and only while Go can be pressed. Alt with a character is
// meant for the window, never text for the address; Ctrl+Alt is AltGr on many keyboards, which
// types characters of its own.
constexpr AddressKeyEffect AddressBoxKey(AddressKey key, bool goEnabled) {
  if (key.enter) return goEnabled ? AddressKeyEffect::Go : AddressKeyEffect::Nothing;
  if (key.alt && !key.control && key.character) return AddressKeyEffect::Nothing;
  return AddressKeyEffect::Type;
}

// The layout was drawn for a small dialog font, and each system has its own: a window tries the
// fonts it can have, largest first, and takes the first at which every caption it holds to the
// rule fits the control's place as drawn; the last it tries where none does. The places and sizes
// of the controls stay as drawn.
struct FontRule {
  bool labels = true;
  bool buttons = false;
  bool frames = false;
  // What a button's edges take of its width, around the caption.
  int buttonMarginTwips = 0;
};

// The Qt window holds its labels to the rule; the native Windows window its labels and its
// buttons, less the edges of a push button; the page every caption of its form.
inline constexpr FontRule kQtFontRule{true, false, false, 0};
inline constexpr FontRule kWindowsFontRule{true, true, false, 90};
inline constexpr FontRule kPageFontRule{true, true, true, 0};

// The font sizes the page tries, in CSS pixels, largest first.
std::vector<double> PageFontSizes();

// A caption and the room its control gives it at a DPI, in pixels.
struct CaptionRoom {
  std::string_view caption;
  int width = 0;
  int height = 0;
};

// The captions the rule holds to their places at dpi.
std::vector<CaptionRoom> CaptionRooms(const FontRule& rule, int dpi);

// A caption's width and height in some font, in pixels.
struct TextExtent {
  int width = 0;
  int height = 0;
};

// Whether every caption fits its room in the font `measure` measures with.
bool CaptionsFit(std::span<const CaptionRoom> rooms,
                 const std::function<TextExtent(std::string_view caption)>& measure);

// Of `count` fonts, largest first, the index of the first that `fits`, or of the last.
std::size_t FirstFittingFont(std::size_t count, const std::function<bool(std::size_t)>& fits);

// One entry of a file dialog's filter "description|patterns|description|patterns": a trailing
// description without patterns is no entry. The patterns are as given, "*.ZQV;*.BIN", and split at
// ";", each as given, blanks and empty ones included: each dialog reads them its own way.
struct FilterEntry {
  std::string description;
  std::string patterns;
  std::vector<std::string> patternList;
};

std::vector<FilterEntry> ParseFilter(std::string_view filter);

}  // namespace app
