// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FormRules.h"

#include <algorithm>
#include <array>

namespace app {
namespace {

// Only FileT and ROMT are marked as holding a path; the other boxes show plain texts of the model.
constexpr std::array kBoxes = {
    ModelBox{"FileT", &WindowModel::FileT, true},   ModelBox{"NameT", &WindowModel::NameT},
    ModelBox{"VersionT", &WindowModel::VersionT},   ModelBox{"AuthorT", &WindowModel::AuthorT},
    ModelBox{"CommentsT", &WindowModel::CommentsT}, ModelBox{"ROMT", &WindowModel::ROMT, true},
    ModelBox{"RNameT", &WindowModel::RNameT},       ModelBox{"IDT", &WindowModel::IDT},
    ModelBox{"OffsetT", &WindowModel::OffsetT},
};

constexpr std::array kButtons = {
    ModelButton{"Go", &WindowModel::Go},
    ModelButton{"Offset_EOF", &WindowModel::Offset_EOF},
};

// Splits at every separator and keeps empty fields. "a||b" gives "a", "", "b", and an empty text
// gives one empty field. When no separator is left, substr with npos takes the rest of the text.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    fields.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

std::vector<const ControlLayout*> TabOrder() {
  std::vector<const ControlLayout*> order;
  for (const ControlLayout& c : WindowLayout()) {
    if (c.tabIndex >= 0) order.push_back(&c);
  }
  // Controls with a negative tab index are left out above. The stable sort keeps controls that
  // share a tab index in the layout's order.
  std::stable_sort(order.begin(), order.end(), [](const ControlLayout* a, const ControlLayout* b) {
    return a->tabIndex < b->tabIndex;
  });
  return order;
}

std::span<const ModelBox> ModelBoxes() {
  return kBoxes;
}

std::span<const ModelButton> ModelButtons() {
  return kButtons;
}

std::vector<double> PageFontSizes() {
  std::vector<double> sizes;
  // Counting in half pixels keeps the steps exact: nine sizes, from 11 down to 7 in steps of 0.5.
  for (int halves = 22; halves >= 14; --halves) sizes.push_back(halves / 2.0);
  return sizes;
}

std::vector<CaptionRoom> CaptionRooms(const FontRule& rule, int dpi) {
  std::vector<CaptionRoom> rooms;
  for (const ControlLayout& c : WindowLayout()) {
    int margin = 0;
    switch (c.kind) {
      case ControlKind::Label:
        if (!rule.labels) continue;
        break;
      case ControlKind::Button:
        if (!rule.buttons) continue;
        // A button's caption gets its width less both edges, so it must fit inside the push
        // button's border.
        margin = TwipsToPixels(rule.buttonMarginTwips, dpi);
        break;
      case ControlKind::Frame:
        // A frame without a caption has nothing to measure.
        if (!rule.frames || !*c.text) continue;
        break;
      case ControlKind::TextBox:
      case ControlKind::MultiLineBox:
        continue;
    }
    rooms.push_back(
        {c.text, TwipsToPixels(c.place.width, dpi) - margin, TwipsToPixels(c.place.height, dpi)});
  }
  return rooms;
}

bool CaptionsFit(std::span<const CaptionRoom> rooms,
                 const std::function<TextExtent(std::string_view caption)>& measure) {
  // Both width and height must fit. No rooms at all counts as fitting.
  return std::all_of(rooms.begin(), rooms.end(), [&measure](const CaptionRoom& room) {
    const TextExtent extent = measure(room.caption);
    return extent.width <= room.width && extent.height <= room.height;
  });
}

std::size_t FirstFittingFont(std::size_t count, const std::function<bool(std::size_t)>& fits) {
  // The last font is never measured, since it is taken anyway. With count 3 and the first two
  // failing, 2 is returned without calling fits(2).
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (fits(i)) return i;
  }
  return count == 0 ? 0 : count - 1;
}

std::vector<FilterEntry> ParseFilter(std::string_view filter) {
  const std::vector<std::string> fields = Split(filter, '|');
  std::vector<FilterEntry> entries;
  // Fields pair up as description and patterns; an odd last field is dropped. "ROM (*.BIN)|*.BIN"
  // gives one entry, whose list holds "*.BIN".
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    entries.push_back({fields[i], fields[i + 1], Split(fields[i + 1], ';')});
  }
  return entries;
}

}  // namespace app
