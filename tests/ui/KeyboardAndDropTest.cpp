// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard in the address box, and files dropped on the window.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <map>

#include "WindowDriver.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;

class KeyboardAndDropTest : public WindowTest {
 protected:
  KeyboardAndDropTest() {
    patch = dir.Write("music.zqv", Patch1(Hex("81 00 01 5A"), {"Music", "2", "Me", ""}));
    rom = dir.Write("game.bin", PatternRom(0x400));
  }

  // Drags the files over the window and says whether the window would take them; drops them
  // when it would.
  bool Drop(const std::vector<std::string>& paths, const char* onto = nullptr) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths) {
      urls << (path.rfind("http", 0) == 0 ? QUrl(QString::fromStdString(path))
                                          : QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    data.setUrls(urls);
    QWidget* target = onto ? Find<QWidget>(onto) : &window;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

  std::string patch;
  std::string rom;
};

TEST_F(KeyboardAndDropTest, EnterInTheAddressBoxPressesGoWhenGoIsEnabled) {
  ChoosePatch(patch);
  TypeAddress("0x10");
  QTest::keyClick(Box("OffsetT"), Qt::Key_Return);  // Go is not enabled yet: nothing
  EXPECT_TRUE(prompts.Messages().empty());

  ChooseRom(rom);
  TypeAddress("16");
  QTest::keyClick(Box("OffsetT"), Qt::Key_Return);
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete!");
  EXPECT_EQ(Shown("OffsetT"), "0x00000010");
  EXPECT_EQ(ReadFile(rom)[0x10], 0x5A);
  QTest::keyClick(Box("OffsetT"), Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(prompts.Messages().size(), 2u);
}

TEST_F(KeyboardAndDropTest, AltWithALetterNeverTypesIntoTheAddressBox) {
  TypeAddress("12");
  QLineEdit* box = Box("OffsetT");
  for (Qt::Key key : {Qt::Key_F, Qt::Key_S, Qt::Key_G, Qt::Key_E}) {
    QTest::keyClick(box, key, Qt::AltModifier);
  }
  EXPECT_EQ(Shown("OffsetT"), "12");
  EXPECT_EQ(window.Model().OffsetT, "12");
  // AltGr, which Windows reports as Ctrl+Alt, still types what it types.
  QTest::keyClick(box, Qt::Key_At, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClicks(box, "3");
  EXPECT_EQ(Shown("OffsetT").substr(0, 2), "12");
  EXPECT_EQ(Shown("OffsetT").back(), '3');
}

TEST_F(KeyboardAndDropTest, DroppedFilesAreChosenAsSetWouldChooseThem) {
  EXPECT_TRUE(Drop({rom}));
  EXPECT_EQ(Shown("ROMT"), rom);
  EXPECT_TRUE(Enabled("Offset_EOF"));
  EXPECT_FALSE(Enabled("Go"));

  // Two files, a patch and a ROM, both; dropped on the address box they are files all the same.
  const std::string otherRom = dir.Write("other.BIN", PatternRom(0x200));
  EXPECT_TRUE(Drop({patch, otherRom}, "OffsetT"));
  EXPECT_EQ(Shown("FileT"), patch);
  EXPECT_EQ(Shown("NameT"), "Music");
  EXPECT_EQ(Shown("ROMT"), otherRom);
  EXPECT_EQ(Shown("OffsetT"), "");
  EXPECT_TRUE(Enabled("Go"));
  // Each Set dialog opens where its dropped file lies.
  EXPECT_EQ(prompts.rememberedFolders,
            (std::map<std::string, std::string>{{"Load_Patch", dir.path().string()},
                                                {"Load_ROM", dir.path().string()}}));

  // With the same messages as Set.
  const std::string bad = dir.Write("bad.zqv", Hex("00 01 02"));
  EXPECT_TRUE(Drop({bad}));
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "This is not a valid ZQV file!");
  EXPECT_EQ(Shown("FileT"), patch);
}

TEST_F(KeyboardAndDropTest, OtherDropsAreRefusedWholeAndChangeNothing) {
  const std::string notes = dir.Write("notes.txt", Hex("00"));
  const std::string secondPatch = dir.Write("second.ZQV", Patch1(Hex("40")));
  const std::vector<std::vector<std::string>> refused = {
      {notes},
      {patch, notes},
      {patch, secondPatch},
      {rom, dir.Write("b.bin", Hex("00"))},
      {"http://example.invalid/x.zqv"},
  };
  for (const auto& files : refused) {
    EXPECT_FALSE(Drop(files)) << files.front();
  }
  EXPECT_EQ(Shown("FileT"), "C:\\PATCH.ZQV");
  EXPECT_EQ(Shown("ROMT"), "C:\\ROM.BIN");
  EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
