// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the files the web page's browser tests run on, built by the same fixture helpers as the
// other tests: patches, ROMs and a file to insert, cases.json (which files each run takes, the
// address typed and the answers given) and layout.json (the layout table in twips, which the
// page's boxes are held to).
//   zqv_web_fixtures FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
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
  std::string insertTitle = "Pick the data";  // the title of the patch's insert-file dialog
};

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reserves slot 1 at 0x100, inserts a file at the target address with its pointer in slot 1,
// then reserves slot 2 behind it.
Bytes SlotsPatch(std::string_view insertTitle) {
  return Patch1(
      Join({MoveRomTo(0x100), Hex("40"), Insert(insertTitle, "Data (*.dat)|*.dat"), Hex("41 00")}),
      {"Slots", "1.1", "Tester", "Reserves two slots, inserts a file"});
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

  const Bytes slots = SlotsPatch("Pick the data");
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
      {"insert titled with nothing",
       SlotsPatch(""),
       PatternRom(0x200),
       "0x180",
       {"six.dat"},
       false,
       ""},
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
    json += std::string("], \"acceptNewer\": ") + (c.acceptNewer ? "true" : "false") +
            ", \"insertTitle\": " + Json(c.insertTitle) + "}";
  }
  WriteText(folder / "cases.json", json + "\n]\n");

  // Texts with NUL, CR and LF in the patch's four and in the ROM's header fields, and the boxes'
  // texts they must show whole (each byte below 0x80 is the character of that code).
  using namespace std::string_view_literals;
  const std::vector<std::pair<std::string_view, std::string_view>> patchTexts = {
      {"NameT", "Na\0me\rone\ntwo"sv},
      {"VersionT", "1\0002"sv},
      {"AuthorT", "\0\0Au\rthor"sv},
      {"CommentsT", "line\rnext\nlast\0end"sv}};
  WriteFile((folder / "texts.ZQV").string(),
            Patch1(Hex("81 00 01 5A 00"), {patchTexts[0].second, patchTexts[1].second,
                                           patchTexts[2].second, patchTexts[3].second}));
  Bytes rom = PatternRom(0x200);
  const std::string_view title = "  MY\0GAME\rTWO\nTHREE\0"sv;
  const std::string_view code = "GM\0000\r-\n01  "sv;
  for (std::size_t i = 0; i < 48; ++i) rom[0x120 + i] = i < title.size() ? title[i] : ' ';
  for (std::size_t i = 0; i < 14; ++i) rom[0x180 + i] = i < code.size() ? code[i] : ' ';
  WriteFile((folder / "texts.BIN").string(), rom);
  std::string texts = "{\"patch\": \"texts.ZQV\", \"rom\": \"texts.BIN\", \"boxes\": {";
  for (const auto& [box, text] : patchTexts) texts += Json(box) + ": " + Json(text) + ", ";
  texts += "\"RNameT\": " + Json("MY\0GAME\rTWO\nTHREE\0"sv) +
           ", \"IDT\": " + Json("GM\0000\r-\n01"sv) + "}}";
  WriteText(folder / "texts.json", texts + "\n");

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
