// SPDX-License-Identifier: GPL-3.0-or-later
// The form's rules that every window maps onto its toolkit: checked here once, and through each
// window by its own tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/FormRules.h"
#include "app/WindowStartup.h"

namespace {

using app::AddressKey;
using app::AddressKeyEffect;

// The whole sequence is compared, so any added, dropped or reordered control fails. Note that
// Set_File follows FileT while Set_ROM comes before ROMT.
TEST(FormRulesTest, TabGoesThroughTheBoxesAndButtonsOfEachFrameInTurn) {
  std::vector<std::string> order;
  for (const app::ControlLayout* c : app::TabOrder()) order.emplace_back(c->name);
  EXPECT_EQ(order, (std::vector<std::string>{"FileT", "Set_File", "NameT", "VersionT", "AuthorT",
                                             "CommentsT", "Set_ROM", "ROMT", "RNameT", "IDT",
                                             "OffsetT", "Offset_EOF", "Go"}));
}

// Each ModelBoxes entry must name an editable box of the layout. Every box of the layout must
// appear there, and nothing else may.
TEST(FormRulesTest, EveryBoxOfTheLayoutMirrorsItsOwnFieldOfTheModel) {
  app::WindowModel model;
  std::set<std::string> boxes;
  for (const app::ModelBox& box : app::ModelBoxes()) {
    const app::ControlLayout* control = app::FindControl(box.name);
    ASSERT_NE(control, nullptr) << box.name;
    EXPECT_TRUE(control->kind == app::ControlKind::TextBox ||
                control->kind == app::ControlKind::MultiLineBox)
        << box.name;
    // The path flag is set on exactly the two file boxes, FileT and ROMT, and on no other.
    EXPECT_EQ(box.path, std::string(box.name) == "FileT" || std::string(box.name) == "ROMT");
    // Each box writes its own name through its pointer to a WindowModel member. If two entries
    // shared a field, the later name would overwrite the earlier, and the read-back below would
    // catch it.
    model.*box.text = box.name;
    boxes.insert(box.name);
  }
  for (const app::ControlLayout& c : app::WindowLayout()) {
    const bool isBox =
        c.kind == app::ControlKind::TextBox || c.kind == app::ControlKind::MultiLineBox;
    // Every text or multi-line box counts once and every other kind counts zero. Duplicates
    // collapse in the set, so the field read-back is what catches them.
    EXPECT_EQ(boxes.count(c.name), isBox ? 1u : 0u) << c.name;
  }
  // Each box wrote its own field: the model reads back every name in its place.
  const std::pair<const std::string*, const char*> fields[] = {
      {&model.FileT, "FileT"},         {&model.NameT, "NameT"},
      {&model.VersionT, "VersionT"},   {&model.AuthorT, "AuthorT"},
      {&model.CommentsT, "CommentsT"}, {&model.ROMT, "ROMT"},
      {&model.RNameT, "RNameT"},       {&model.IDT, "IDT"},
      {&model.OffsetT, "OffsetT"},
  };
  // All nine text fields must hold the name of the box that owns them.
  for (const auto& [field, name] : fields) EXPECT_EQ(*field, name);

  std::vector<std::string> buttons;
  // Only controls of Button kind may have a state in the model. Setting Enabled through each
  // pointer shows that both reach distinct members.
  for (const app::ModelButton& button : app::ModelButtons()) {
    ASSERT_NE(app::FindControl(button.name), nullptr);
    EXPECT_EQ(app::FindControl(button.name)->kind, app::ControlKind::Button);
    (model.*button.state).Enabled = true;
    buttons.emplace_back(button.name);
  }
  // Only Go and Offset_EOF, in that order, carry model state; the two Set buttons do not.
  EXPECT_EQ(buttons, (std::vector<std::string>{"Go", "Offset_EOF"}));
  EXPECT_TRUE(model.Go.Enabled && model.Offset_EOF.Enabled);
  // The address box must stay editable, since its keys are routed through AddressBoxKey.
  EXPECT_EQ(app::FindControl(app::kAddressBox)->readOnly, false);
}

// AddressBoxKey takes a key and whether Go is enabled. AddressKey's four flags are, by position,
// Enter, Alt, Ctrl and whether the key types a character. Enter runs Go only while Go is enabled,
// and otherwise does nothing. A lone Alt with a typing key is swallowed. Ctrl+Alt counts as AltGr
// and types. Alt with a key that types nothing passes through as Type.
TEST(FormRulesTest, EnterPressesGoWhileItCanAndAltLettersTypeNothing) {
  const struct Case {
    const char* name;
    AddressKey key;
    bool goEnabled;
    AddressKeyEffect effect;
  } cases[] = {
      {"a letter", {false, false, false, true}, true, AddressKeyEffect::Type},
      {"Ctrl with a letter", {false, false, true, true}, true, AddressKeyEffect::Type},
      {"Enter with Go enabled", {true, false, false, true}, true, AddressKeyEffect::Go},
      {"Enter with Go disabled", {true, false, false, true}, false, AddressKeyEffect::Nothing},
      {"Alt+Enter", {true, true, false, false}, true, AddressKeyEffect::Go},
      {"Alt with a letter", {false, true, false, true}, true, AddressKeyEffect::Nothing},
      {"AltGr (Ctrl+Alt) with a letter", {false, true, true, true}, true, AddressKeyEffect::Type},
      {"Alt with a key that types nothing",
       {false, true, false, false},
       true,
       AddressKeyEffect::Type},
  };
  // The case name is streamed into each failure, so a mismatch names its key combination.
  for (const Case& c : cases) {
    EXPECT_EQ(app::AddressBoxKey(c.key, c.goEnabled), c.effect) << c.name;
  }
}

// CaptionRooms gives each caption the width and height a window offers it at a DPI. In the
// expected data, each Windows label is its Qt room times 144/96 with halves rounded up. For
// example, File is 25×1.5=37.5, giving 38, and the height is 17×1.5=25.5, giving 26.
TEST(FormRulesTest, EachWindowHoldsItsOwnCaptionsToTheFontRule) {
  const struct Case {
    const char* name;
    app::FontRule rule;
    int dpi;
    std::vector<app::CaptionRoom> rooms;
  } cases[] = {
      {"Qt: the labels",
       app::kQtFontRule,
       96,
       {{"File:", 25, 17},
        {"Name:", 33, 17},
        {"Version:", 41, 17},
        {"Author:", 41, 17},
        {"Comments:", 53, 17},
        {"ROM:", 33, 17},
        {"Name:", 33, 17},
        {"ID:", 17, 17},
        {"Add data at offset:", 89, 17}}},
      {"Windows at 144 DPI: labels and buttons, less a button's edges",
       app::kWindowsFontRule,
       144,
       {{"File:", 38, 26},
        {"Set", 41, 26},
        {"Name:", 50, 26},
        {"Version:", 62, 26},
        {"Author:", 62, 26},
        {"Comments:", 80, 26},
        {"ROM:", 50, 26},
        {"Set", 41, 26},
        {"Name:", 50, 26},
        {"ID:", 26, 26},
        {"Add data at offset:", 134, 26},
        {"EOF", 41, 26},
        {"Go !", 131, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<app::CaptionRoom> rooms = app::CaptionRooms(c.rule, c.dpi);
    // The assertion ends the case before the loop could index past the shorter vector.
    ASSERT_EQ(rooms.size(), c.rooms.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      EXPECT_EQ(rooms[i].caption, c.rooms[i].caption);
      EXPECT_EQ(rooms[i].width, c.rooms[i].width) << rooms[i].caption;
      EXPECT_EQ(rooms[i].height, c.rooms[i].height) << rooms[i].caption;
    }
  }
  // The page holds every caption, the frames' too, except the frame without one.
  EXPECT_EQ(app::CaptionRooms(app::kPageFontRule, 96).size(), 15u);
  // The page sizes run from 11 down to 7 in half steps, nine in all, largest first.
  EXPECT_EQ(app::PageFontSizes(), (std::vector<double>{11, 10.5, 10, 9.5, 9, 8.5, 8, 7.5, 7}));
}

// CaptionsFit asks whether every measured caption lies within its room in both width and height.
// An extent equal to the room still fits.
TEST(FormRulesTest, TheFirstFontAtWhichEveryCaptionFitsIsTakenOrElseTheLast) {
  const std::vector<app::CaptionRoom> rooms = {{"abcd", 8, 4}, {"ab", 8, 4}};
  // A font of n pixels a character, as tall as wide.
  const auto fitsAt = [&rooms](int pixels) {
    return app::CaptionsFit(rooms, [pixels](std::string_view caption) {
      return app::TextExtent{static_cast<int>(caption.size()) * pixels, pixels};
    });
  };
  // At 2 pixels "abcd" measures exactly 8×2, which just fits in 8×4.
  EXPECT_TRUE(fitsAt(2));
  EXPECT_FALSE(fitsAt(3));  // "abcd" is 12 wide in 8
  // A width of 1 passes easily, but a height of 5 exceeds 4, so height is checked as well.
  EXPECT_FALSE(app::CaptionsFit(rooms, [](std::string_view) { return app::TextExtent{1, 5}; }));

  std::vector<std::size_t> tried;
  const std::vector<int> sizes = {5, 4, 3, 2, 1};
  // Indices are tried in order and the search stops at the first that fits. Sizes 5, 4 and 3 make
  // "abcd" 20, 16 and 12 wide, all over 8, so index 3 (size 2) is returned.
  EXPECT_EQ(app::FirstFittingFont(sizes.size(),
                                  [&](std::size_t i) {
                                    tried.push_back(i);
                                    return fitsAt(sizes[i]);
                                  }),
            3u);
  // Only indices 0 to 3 are tried, which shows the search never goes past the fitting font.
  EXPECT_EQ(tried, (std::vector<std::size_t>{0, 1, 2, 3}));
  // When nothing fits, the last index, count−1, is returned.
  EXPECT_EQ(app::FirstFittingFont(3, [](std::size_t) { return false; }), 2u);
  // A single candidate is returned even though it fails.
  EXPECT_EQ(app::FirstFittingFont(1, [](std::size_t) { return false; }), 0u);
}

// ParseFilter reads a filter as description|patterns pairs. It keeps the patterns string untouched
// and splits it on ';' into patternList without trimming. So " *.a ; ;" gives " *.a ", " " and "",
// while "B|" gives one empty pattern. A trailing description with no patterns is dropped, and an
// empty filter yields no entries.
TEST(FormRulesTest, AFiltersEntriesArePairsOfDescriptionAndPatternsTakenAsGiven) {
  using Entries = std::vector<app::FilterEntry>;
  const struct Case {
    const char* filter;
    Entries entries;
  } cases[] = {
      {"ZQV Patch (*.ZQV)|*.ZQV", {{"ZQV Patch (*.ZQV)", "*.ZQV", {"*.ZQV"}}}},
      {"Data|*.dat;*.bin|All|*.*",
       {{"Data", "*.dat;*.bin", {"*.dat", "*.bin"}}, {"All", "*.*", {"*.*"}}}},
      // Blanks and empty patterns stay: each dialog reads them its own way.
      {" A | *.a ; ;|B|", {{" A ", " *.a ; ;", {" *.a ", " ", ""}}, {"B", "", {""}}}},
      // A description without patterns is no entry.
      {"Lonely", {}},
      {"A|*.a|Lonely", {{"A", "*.a", {"*.a"}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const Entries entries = app::ParseFilter(c.filter);
    ASSERT_EQ(entries.size(), c.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].description, c.entries[i].description);
      EXPECT_EQ(entries[i].patterns, c.entries[i].patterns);
      EXPECT_EQ(entries[i].patternList, c.entries[i].patternList);
    }
  }
}

// The first argument that is -h, --help or --version decides the request; file arguments before it
// are ignored. "/?" counts as help only when slashQuestion is set. Lookalikes such as -help,
// --Help and -? are never recognised and leave the window request.
TEST(FormRulesTest, TheFirstArgumentAskingForHelpOrTheVersionDecides) {
  using app::StartRequest;
  const struct Case {
    std::vector<std::string> arguments;
    bool slashQuestion;
    StartRequest request;
  } cases[] = {
      {{}, false, StartRequest::Window},
      {{"game.bin", "patch.zqv"}, false, StartRequest::Window},
      {{"game.bin", "--help"}, false, StartRequest::Help},
      {{"-h"}, false, StartRequest::Help},
      {{"game.bin", "--version", "--help"}, false, StartRequest::Version},
      {{"--help", "--version"}, false, StartRequest::Help},
      {{"/?"}, false, StartRequest::Window},
      {{"/?", "--version"}, true, StartRequest::Help},
      {{"-help", "--Help", "-?"}, true, StartRequest::Window},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::ReadStartArguments(c.arguments, c.slashQuestion), c.request)
        << testing::PrintToString(c.arguments);
  }
}

// WindowUsage writes the usage text in one of two shapes.
TEST(FormRulesTest, TheWindowProgramSaysWhatItIsOnAConsoleAndInAMessageBox) {
  EXPECT_EQ(app::WindowUsage(app::UsageShape::Console),
            "Usage: zqv-patcher [FILE]...\n"
            "Applies ZQV patches to Sega Mega Drive ROM images in a window.\n"
            "\n"
            "Each FILE is chosen at start as its Set button would choose it: a .ZQV file as the "
            "patch,\n"
            "a .BIN file as the ROM.\n"
            "\n"
            "  -h, --help     print this help and exit\n"
            "      --version  print the version and exit\n"
            "\n"
            "Without a window, use zqv-patch (see zqv-patch --help).\n");
  // Unlike the console shape, the message-box text keeps the FILE sentence on one line, drops the
  // option lines and has no final line break.
  EXPECT_EQ(app::WindowUsage(app::UsageShape::MessageBox),
            "Usage: zqv-patcher [FILE]...\n"
            "Applies ZQV patches to Sega Mega Drive ROM images in a window.\n"
            "\n"
            "Each FILE is chosen at start as its Set button would choose it: a .ZQV file as the "
            "patch, a .BIN file as the ROM.\n"
            "\n"
            "Without a window, use zqv-patch (see zqv-patch --help).");
  EXPECT_EQ(app::WindowVersion("1.2.3"), "zqv-patcher 1.2.3");
  // NotOpenedMessage puts the given path in front unchanged.
  EXPECT_EQ(app::NotOpenedMessage("/tmp/readme.txt"),
            "/tmp/readme.txt is neither a .ZQV patch nor a .BIN ROM; not opened");
}

}  // namespace
