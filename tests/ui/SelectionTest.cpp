// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the patch and the ROM through the two Set buttons, and when EOF and Go come alive.
#include <filesystem>
#include <optional>
#include <utility>

#include "WindowDriver.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;
using Kind = ScriptedPrompts::Kind;

// A ROM with a title and a product code in its header.
Bytes RomWithHeader(std::string_view title, std::string_view code, std::size_t size = 0x200) {
  // The ROM is built at least 0x18E bytes long so that both header fields fit while they are
  // written; the later resize then cuts it to the size asked for.
  Bytes rom = PatternRom(std::max<std::size_t>(size, 0x18E));
  // Blanks the title field (0x120 to 0x14F, 48 bytes) and the product-code field (0x180 to 0x18D,
  // 14 bytes) with spaces, so the text shown is only what is copied in next plus padding.
  std::fill(rom.begin() + 0x120, rom.begin() + 0x150, ' ');
  std::fill(rom.begin() + 0x180, rom.begin() + 0x18E, ' ');
  std::copy(title.begin(), title.end(), rom.begin() + 0x120);
  std::copy(code.begin(), code.end(), rom.begin() + 0x180);
  // Truncating after the header is written lets a test drop header parts. For example, 0x150 keeps
  // the whole title but loses the product code at 0x180, and 0 gives an empty file.
  rom.resize(size);
  return rom;
}

// A version 1 patch whose body writes the single byte 5A at the target address. Its four texts are
// the name, version, author and comments that the tests expect in the boxes.
Bytes SomePatch() {
  return Patch1(Hex("81 00 01 5A"), {"Better Music", "v2", "Somebody", "Fixes the music."});
}

class SelectionTest : public WindowTest {
 protected:
  // Every box and both states, as the user sees them.
  struct Snapshot {
    // The field order must match the brace list in Take. The defaulted == compares every field, so
    // a change to any box, to either button state or to either session path makes two snapshots
    // differ.
    std::string file, name, version, author, comments, rom, rName, id, offset;
    bool go, eof;
    std::string patchPath, romPath;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    return {Shown("FileT"),          Shown("NameT"),        Shown("VersionT"),
            Shown("AuthorT"),        Shown("CommentsT"),    Shown("ROMT"),
            Shown("RNameT"),         Shown("IDT"),          Shown("OffsetT"),
            Enabled("Go"),           Enabled("Offset_EOF"), window.Session().PatchPath,
            window.Session().RomPath};
  }
};

// Dialogs come back in the order the buttons were clicked, so index 0 is the patch dialog and
// index 1 the ROM dialog.
TEST_F(SelectionTest, DialogsAreShownWithTheirTitlesFiltersAndOptions) {
  Click("Set_File");
  Click("Set_ROM");
  const auto dialogs = prompts.Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].dialogName, "Load_Patch");
  EXPECT_EQ(dialogs[0].title, "Choose a ZQV Patch");
  EXPECT_EQ(dialogs[0].filter, "ZQV Patch (*.ZQV)|*.ZQV");
  EXPECT_EQ(dialogs[1].dialogName, "Load_ROM");
  EXPECT_EQ(dialogs[1].title, "Choose a ROM");
  EXPECT_EQ(dialogs[1].filter, "ROM (*.BIN)|*.BIN");
  for (const auto& d : dialogs) {
    EXPECT_TRUE(d.options.FileMustExist);
    EXPECT_TRUE(d.options.PathMustExist);
    EXPECT_TRUE(d.options.HideReadOnly);
  }
  // The insert dialog is the window's too, with the same options and nothing of its own yet.
  EXPECT_EQ(window.LoadFile().Kind, engine::DialogKind::InsertFile);
  EXPECT_EQ(window.LoadFile().Title, "");
  EXPECT_EQ(window.LoadFile().Filter, "");
  EXPECT_TRUE(window.LoadFile().Options.FileMustExist);
  EXPECT_TRUE(window.LoadFile().Options.PathMustExist);
  EXPECT_TRUE(window.LoadFile().Options.HideReadOnly);
}

// Each queued answer is used by one click: nullopt stands for a cancelled dialog, while "" and " "
// are names that point to no file.
TEST_F(SelectionTest, NoUsableNameChangesNothing) {
  const std::optional<std::string> answers[] = {std::nullopt, "", " "};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const Snapshot before = Take();
    for (const auto& answer : answers) {
      for (const char* button : {"Set_File", "Set_ROM"}) {
        prompts.files.push_back(answer);
        Click(button);
        // Each click is compared with the snapshot taken before the loop, so a single stray change
        // from either button fails, whichever answer caused it.
        EXPECT_EQ(Take(), before) << button << " answered '" << answer.value_or("<cancel>") << "'";
      }
    }
    EXPECT_TRUE(prompts.Messages().empty());
  };

  check("right after start");
  EXPECT_FALSE(Enabled("Go"));
  EXPECT_FALSE(Enabled("Offset_EOF"));

  // The same check is run again once both files are chosen, to show that an unusable answer does
  // not clear earlier choices either.
  ChoosePatch(dir.Write("a.zqv", SomePatch()));
  ChooseRom(dir.Write("a.bin", RomWithHeader("MY GAME", "GM 1234")));
  check("after both were chosen");
  EXPECT_EQ(Shown("NameT"), "Better Music");
  EXPECT_EQ(Shown("RNameT"), "MY GAME");
}

TEST_F(SelectionTest, RomFirstEnablesEofOnlyThenPatchEnablesGo) {
  // The title is padded with spaces inside its field, and RNameT shows it with the spaces trimmed.
  const std::string rom =
      dir.Write("game.bin", RomWithHeader("  SONIC THE HEDGEHOG  ", "GM 00001009-00"));
  ChooseRom(rom);
  // EOF needs only a ROM, while Go needs both a ROM and a patch.
  EXPECT_TRUE(Enabled("Offset_EOF"));
  EXPECT_FALSE(Enabled("Go"));
  EXPECT_EQ(Shown("ROMT"), rom);
  EXPECT_EQ(Shown("RNameT"), "SONIC THE HEDGEHOG");
  EXPECT_EQ(Shown("IDT"), "GM 00001009-00");
  EXPECT_EQ(window.Session().RomPath, rom);

  const std::string patch = dir.Write("music.zqv", SomePatch());
  ChoosePatch(patch);
  EXPECT_TRUE(Enabled("Go"));
  EXPECT_TRUE(Enabled("Offset_EOF"));
  EXPECT_EQ(Shown("FileT"), patch);
  EXPECT_EQ(Shown("NameT"), "Better Music");
  EXPECT_EQ(Shown("VersionT"), "v2");
  EXPECT_EQ(Shown("AuthorT"), "Somebody");
  EXPECT_EQ(Shown("CommentsT"), "Fixes the music.");
  EXPECT_EQ(window.Session().PatchPath, patch);
}

TEST_F(SelectionTest, PatchFirstLeavesGoOffUntilARomIsChosen) {
  ChoosePatch(dir.Write("music.zqv", SomePatch()));
  EXPECT_FALSE(Enabled("Go"));
  EXPECT_FALSE(Enabled("Offset_EOF"));
  EXPECT_EQ(Shown("NameT"), "Better Music");

  ChooseRom(dir.Write("game.bin", RomWithHeader("MY GAME", "ID")));
  EXPECT_TRUE(Enabled("Go"));
  EXPECT_TRUE(Enabled("Offset_EOF"));
}

TEST_F(SelectionTest, RomIsAcceptedOnTheLastThreeLettersOfItsName) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // The extension is judged only by its last three letters, ignoring case: "GAMEBIN" is accepted
  // without a dot, and "game.bi" is refused because it ends in ".bi".
  for (const Case& c : {Case{"GAMEBIN", true}, Case{"GAME.Bin", true}, Case{"game.bin", true},
                        Case{"GAME.SMD", false}, Case{"game.bi", false}}) {
    SCOPED_TRACE(c.name);
    // Each case gets its own prompts and window, so a ROM accepted in one case cannot carry over
    // to the next one.
    ScriptedPrompts fresh;
    ui::MainWindow other(fresh);
    other.show();
    const std::string path = dir.Write(c.name, RomWithHeader("TITLE", "CODE"));
    fresh.files.push_back(path);
    QTest::mouseClick(other.findChild<QPushButton*>("Set_ROM"), Qt::LeftButton);
    EXPECT_EQ(other.Session().RomPath, c.accepted ? path : "");
    EXPECT_EQ(other.findChild<QLineEdit*>("ROMT")->text().toStdString(),
              c.accepted ? path : "C:\\ROM.BIN");
    EXPECT_EQ(other.findChild<QPushButton*>("Offset_EOF")->isEnabled(), c.accepted);
    EXPECT_EQ(other.findChild<QLineEdit*>("RNameT")->text(), c.accepted ? "TITLE" : "");
    EXPECT_TRUE(fresh.Messages().empty());  // a refused name is refused silently
  }
}

TEST_F(SelectionTest, RomTooShortForItsHeaderStaysChosen) {
  // The first ROM sets IDT to "CODE 1". The shorter ROM below then shows that a field the file is
  // too short to hold is left as it was.
  ChooseRom(dir.Write("long.bin", RomWithHeader("FIRST", "CODE 1")));
  // 0x150 bytes hold the title but not the product code, which keeps the text it had.
  const std::string shorter = dir.Write("short.bin", RomWithHeader("SECOND", "CODE 2", 0x150));
  ChooseRom(shorter);
  EXPECT_EQ(window.Session().RomPath, shorter);
  EXPECT_EQ(Shown("ROMT"), shorter);
  EXPECT_EQ(Shown("RNameT"), "SECOND");
  EXPECT_EQ(Shown("IDT"), "CODE 1");
  EXPECT_TRUE(Enabled("Offset_EOF"));

  // An empty file is still taken as the ROM, and the title box keeps its previous text.
  const std::string empty = dir.Write("empty.bin", {});
  ChooseRom(empty);
  EXPECT_EQ(window.Session().RomPath, empty);
  EXPECT_EQ(Shown("RNameT"), "SECOND");
}

TEST_F(SelectionTest, NoToTheVersionQuestionLeavesNoPatchChosen) {
  ChooseRom(dir.Write("game.bin", RomWithHeader("MY GAME", "ID")));
  ChoosePatch(dir.Write("good.zqv", SomePatch()));
  ASSERT_TRUE(Enabled("Go"));

  Bytes future = SomePatch();
  // Byte 3 holds the format version, so setting it to 7 makes the question name "version 7".
  future[3] = 7;
  const std::string futurePath = dir.Write("future.zqv", future);
  prompts.answers.push_back(engine::Answer::No);
  // While the question is up the window already names the new file.
  std::string fileWhileAsked;
  // The hook records FileT at the moment the question is shown. It is cleared afterwards so later
  // prompts do not overwrite what was recorded.
  prompts.onShow = [&](const ScriptedPrompts::Shown& s) {
    if (s.kind == Kind::Question) fileWhileAsked = Shown("FileT");
  };
  ChoosePatch(futurePath);
  prompts.onShow = nullptr;

  ASSERT_EQ(prompts.Questions().size(), 1u);
  EXPECT_EQ(prompts.Questions()[0].title, "Unknown ZQV version");
  EXPECT_EQ(prompts.Questions()[0].text,
            "This ZQV format (version 7) is not supported. Do you want to try to open it as a "
            "ZQV version 1 ?");
  EXPECT_EQ(fileWhileAsked, futurePath);
  EXPECT_FALSE(Enabled("Go"));
  // EOF stays on because the ROM chosen earlier is still chosen; only the patch side is cleared.
  EXPECT_TRUE(Enabled("Offset_EOF"));
  for (const char* box : {"FileT", "NameT", "VersionT", "AuthorT", "CommentsT"}) {
    EXPECT_EQ(Shown(box), "") << box;
  }
  EXPECT_EQ(window.Session().PatchPath, "");

  // Another ROM does not bring Go back; a patch that opens does.
  ChooseRom(dir.Write("other.bin", RomWithHeader("OTHER", "ID")));
  EXPECT_FALSE(Enabled("Go"));
  ChoosePatch(dir.Write("again.zqv", SomePatch()));
  EXPECT_TRUE(Enabled("Go"));
}

TEST_F(SelectionTest, YesToTheVersionQuestionOpensThePatchAsVersionOne) {
  Bytes future = SomePatch();
  // Version 2 is also unknown, so the same question is asked. Once the patch is opened, the
  // session holds format version 1.
  future[3] = 2;
  ChooseRom(dir.Write("game.bin", RomWithHeader("MY GAME", "ID")));
  ChoosePatch(dir.Write("future.zqv", future));
  EXPECT_EQ(window.Session().FormatVersion, 1);
  EXPECT_EQ(Shown("NameT"), "Better Music");
  EXPECT_TRUE(Enabled("Go"));
}

TEST_F(SelectionTest, FileThatIsNoPatchIsRefusedWithAMessage) {
  ChoosePatch(dir.Write("good.zqv", SomePatch()));
  const Snapshot before = Take();

  // The signature is compared with its case, so "zqv" in lower case is refused with a warning, and
  // the snapshot shows the good patch still chosen.
  ChoosePatch(dir.Write("fake.zqv", Hex("7A 71 76 01 FF FF FF FF")));  // "zqv" in lower case
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "This is not a valid ZQV file!");
  EXPECT_EQ(prompts.Messages()[0].title, "Invalid file");
  EXPECT_EQ(prompts.Messages()[0].icon, engine::Icon::Warning);
  EXPECT_EQ(Take(), before);

  // A wrong extension is refused without a word.
  ChoosePatch(dir.Write("patch.zq", SomePatch()));
  // The message count is still 1, so the ".zq" file was refused without a new message.
  EXPECT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(Take(), before);
}

TEST_F(SelectionTest, PatchTextsWithLineBreaksAndHighBytesAreShown) {
  ChoosePatch(dir.Write(
      "texts.zqv", Patch1(Hex("81 00 01 00"), {"Caf\xE9", "1.0", "Me", "Line one\nLine two"})));
  // The high byte in the patch text is taken as a Latin-1 character and comes out as UTF-8 in the
  // box.
  EXPECT_EQ(Shown("NameT"), "Caf\xC3\xA9");  // 0xE9 is é
  EXPECT_EQ(Shown("CommentsT"), "Line one\nLine two");
}

}  // namespace

namespace {

using namespace testing_support;
using ui_testing::WindowTest;

// Files the program is started with are chosen as their Set buttons would choose them.
TEST_F(WindowTest, FilesGivenAtStartAreChosenAsSetWouldChooseThem) {
  const std::string patch =
      dir.Write("music.ZQV", Patch1(Hex("81 00 01 5A"), {"Music", "2", "Me", ""}));
  const std::string rom = dir.Write("game.Bin", PatternRom(0x400));
  const std::string notes = dir.Write("notes.txt", Hex("00"));
  // ChooseFiles returns the names it could not use, here only notes.txt. The .ZQV and .Bin names
  // in mixed case are both accepted, whatever order they come in.
  EXPECT_EQ(window.ChooseFiles({rom, notes, patch}), std::vector<std::string>{notes});
  EXPECT_EQ(Shown("FileT"), patch);
  EXPECT_EQ(Shown("NameT"), "Music");
  EXPECT_EQ(Shown("ROMT"), rom);
  EXPECT_TRUE(Enabled("Go"));
  EXPECT_TRUE(Enabled("Offset_EOF"));
  // Files chosen this way open no dialog and show no message when they are valid.
  EXPECT_TRUE(prompts.shown.empty());

  // With the same messages: a .ZQV file that is no patch.
  const std::string bad = dir.Write("bad.zqv", Hex("5A 51"));
  // A file with a .zqv name counts as handled even when it is not a valid patch: it is not
  // returned, it brings the same warning as Set_File, and the earlier patch stays chosen.
  EXPECT_TRUE(window.ChooseFiles({bad}).empty());
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].title, "Invalid file");
  EXPECT_EQ(prompts.Messages()[0].text, "This is not a valid ZQV file!");
  EXPECT_EQ(Shown("FileT"), patch);
}

}  // namespace

// A file in a deep folder: its box shows the end of the path, the file's name, while it holds the
// whole path; a text box that is no path still shows its start.
TEST_F(SelectionTest, LongPathsAreScrolledToTheFileName) {
  // Two folder names of 120 characters each make the path far wider than the box.
  const std::filesystem::path folder = dir.path() / std::string(120, 'f') / std::string(120, 'g');
  std::filesystem::create_directories(folder);
  const std::string patch = (folder / "music.zqv").string();
  const std::string rom = (folder / "game.bin").string();
  WriteFile(patch, Patch1(Hex("81 00 01 5A"), {std::string(300, 'N'), "", "", ""}));
  WriteFile(rom, RomWithHeader("MY GAME", "GM 1234"));
  ChoosePatch(patch);
  ChooseRom(rom);

  // The first and last characters the box shows, as drawn now.
  auto inView = [&](const char* name) {
    // The box is repainted first so the scroll position is up to date. Then the cursor positions 4
    // pixels in from each edge give the first and last characters drawn.
    QLineEdit* box = Box(name);
    box->repaint();
    const int middle = box->height() / 2;
    return std::pair{box->cursorPositionAt(QPoint(4, middle)),
                     box->cursorPositionAt(QPoint(box->width() - 4, middle))};
  };
  for (const auto& [name, path] : {std::pair{"FileT", patch}, std::pair{"ROMT", rom}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Shown(name), path);
    const int end = static_cast<int>(Box(name)->text().size());
    const auto [first, last] = inView(name);
    // A first position above 0 means the start of the path has scrolled out of view, and a last
    // position equal to the length means the file name at the end is visible.
    EXPECT_GT(first, 0);
    EXPECT_EQ(last, end);
  }
  // NameT holds 300 characters but is not a path, so it stays scrolled to its start.
  EXPECT_EQ(inView("NameT").first, 0);
}
