// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the files the web page's browser tests run on, built by the same fixture helpers as the
// other tests: patches, ROMs and a file to insert, cases.json (which files each run takes, the
// address typed and the answers given) and layout.json (the layout table in twips, which the
// page's boxes are held to).
//   zqv_web_fixtures FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FormRules.h"
#include "app/WindowLayout.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

// An insert-file instruction with its title and filter.
Bytes Insert(std::string_view title, std::string_view filter) {
  return Join({Hex("00"), Text(title), Text(filter)});
}

// A one-record block that leaves the ROM's current offset at `end` (writes 0xEE before it).
Bytes MoveRomTo(std::uint32_t end) {
  const std::uint32_t a = end - 1;
  return Join({Hex("80 00 06"),
               {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a), 0x00, 0x01, 0xEE}});
}

// A version-1 patch whose version byte says `version`.
Bytes Newer(std::uint8_t version, const Bytes& body) {
  Bytes patch = Patch1(body, {"Newer", "9", "Someone", "From a later format"});
  patch[3] = version;  // after "ZQV"
  return patch;
}

struct Case {
  std::string name;
  Bytes patch;
  Bytes rom;
  std::string at;  // as typed, or "eof" for the EOF button
  std::vector<std::string> inserts;
  bool acceptNewer = false;
};

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path.string(), Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zqv_web_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  // Slot 1 reserved at 0x100, the file inserted at the target address with its pointer in slot
  // 1, then slot 2 reserved behind it.
  const Bytes slots = Patch1(Join({MoveRomTo(0x100), Hex("40"),
                                   Insert("Pick the data", "Data (*.dat)|*.dat"), Hex("41 00")}),
                             {"Slots", "1.1", "Tester", "Reserves two slots, inserts a file"});
  const std::vector<Case> cases = {
      // Two records at 0x100 and 0x200, a pointer record, the data block at the address.
      {"version 0",
       Patch0(34, 4, Hex("00 01 00 00 03 A1 A2 A3  00 02 00 00 02 B1 B2  FF 00 00 40  D1 D2 D3 D4"),
              {"Zero", "1.0", "Tester", "Records, a pointer and data"}),
       PatternRom(0x400),
       "768",
       {}},
      {"slots with inserts", slots, PatternRom(0x200), "0x180", {"six.dat"}},
      {"skipped insert", slots, PatternRom(0x200), "0x180", {}},
      // A record block whose length is out of range, then a data block that is written.
      {"errors with details", Patch1(Hex("80 80 00 81 00 01 BB 00")), PatternRom(0x10), "4", {}},
      {"invalid address", Patch1(Hex("81 00 01 5A 00")), PatternRom(0x10), "4294967296", {}},
      {"eof", Patch1(Hex("81 00 03 11 22 33 00")), PatternRom(0x123), "eof", {}},
      {"unknown instruction", Patch1(Hex("3F 81 00 01 AA 00")), PatternRom(0x10), "0x8", {}},
      {"newer version declined", Newer(2, Hex("81 00 01 5A 00")), PatternRom(0x10), "0", {}},
      {"newer version accepted", Newer(2, Hex("81 00 01 5A 00")), PatternRom(0x10), "0", {}, true},
  };

  WriteFile((folder / "six.dat").string(), Hex("01 02 03 04 05 06"));
  std::string json = "[";
  int index = 0;
  for (const Case& c : cases) {
    const std::string stem = "case" + std::to_string(++index);
    WriteFile((folder / (stem + ".ZQV")).string(), c.patch);
    WriteFile((folder / (stem + ".BIN")).string(), c.rom);
    json += std::string(index == 1 ? "" : ",") + "\n  {\"name\": " + Json(c.name) +
            ", \"patch\": " + Json(stem + ".ZQV") + ", \"rom\": " + Json(stem + ".BIN") +
            ", \"at\": " + Json(c.at) + ", \"inserts\": [";
    for (std::size_t i = 0; i < c.inserts.size(); ++i) {
      json += (i ? ", " : "") + Json(c.inserts[i]);
    }
    json += std::string("], \"acceptNewer\": ") + (c.acceptNewer ? "true" : "false") + "}";
  }
  WriteText(folder / "cases.json", json + "\n]\n");

  std::string layout = "{\"width\": " + std::to_string(app::kClientWidthTwips) +
                       ", \"height\": " + std::to_string(app::kClientHeightTwips) +
                       ", \"controls\": [";
  bool first = true;
  for (const app::ControlLayout& c : app::WindowLayout()) {
    layout += std::string(first ? "" : ",") + "\n  {\"name\": " + Json(c.name) +
              ", \"parent\": " + Json(c.parent) +
              ", \"kind\": " + std::to_string(static_cast<int>(c.kind)) +
              ", \"left\": " + std::to_string(c.place.left) +
              ", \"top\": " + std::to_string(c.place.top) +
              ", \"width\": " + std::to_string(c.place.width) +
              ", \"height\": " + std::to_string(c.place.height) + ", \"text\": " + Json(c.text) +
              ", \"tooltip\": " + Json(c.tooltip) +
              ", \"tabIndex\": " + std::to_string(c.tabIndex) +
              ", \"accessibleName\": " + Json(c.accessibleName) +
              ", \"readOnly\": " + (c.readOnly ? "true" : "false") + "}";
    first = false;
  }
  // The keyboard's order as the program's form rules give it, which the page must follow.
  layout += "\n], \"tabOrder\": [";
  first = true;
  for (const app::ControlLayout* c : app::TabOrder()) {
    layout += std::string(first ? "" : ", ") + Json(c->name);
    first = false;
  }
  WriteText(folder / "layout.json", layout + "]}\n");
  return 0;
}
