// SPDX-License-Identifier: GPL-3.0-or-later
// The window right after start: its controls, where they are, what they show and how the
// keyboard moves through them.
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "WindowDriver.h"

namespace {

using ui_testing::WindowTest;

// Where one control must be: its object name, the object name of its parent widget, and its
// rectangle in twips relative to that parent.
struct Placement {
  const char* name;
  const char* parent;
  int left, top, width, height;  // twips
};

// The layout as drawn, in twips; inside a frame relative to the frame.
const Placement kLayout[] = {
    {"Patch_Box", "Main", 120, 60, 5655, 2775},
    {"FileL", "Patch_Box", 480, 240, 375, 255},
    {"FileT", "Patch_Box", 960, 210, 3975, 285},
    {"Set_File", "Patch_Box", 5040, 225, 495, 255},
    {"Name_L", "Patch_Box", 360, 600, 495, 255},
    {"NameT", "Patch_Box", 960, 570, 4575, 285},
    {"Version_L", "Patch_Box", 240, 960, 615, 255},
    {"VersionT", "Patch_Box", 960, 930, 1815, 285},
    {"AuthorL", "Patch_Box", 3000, 960, 615, 255},
    {"AuthorT", "Patch_Box", 3720, 930, 1815, 285},
    {"CommentsL", "Patch_Box", 60, 1320, 795, 255},
    {"CommentsT", "Patch_Box", 960, 1290, 4575, 1365},
    {"ROM_Box", "Main", 120, 2880, 5655, 1335},
    {"ROML", "ROM_Box", 360, 240, 495, 255},
    {"ROMT", "ROM_Box", 960, 210, 3975, 285},
    {"Set_ROM", "ROM_Box", 5040, 225, 495, 255},
    {"RNameL", "ROM_Box", 360, 600, 495, 255},
    {"RNameT", "ROM_Box", 960, 570, 4575, 285},
    {"IDL", "ROM_Box", 600, 960, 255, 255},
    {"IDT", "ROM_Box", 960, 930, 1815, 285},
    {"Others_Box", "Main", 120, 4280, 4095, 615},
    {"OffsetL", "Others_Box", 120, 240, 1335, 255},
    {"OffsetT", "Others_Box", 1560, 210, 1815, 285},
    {"Offset_EOF", "Others_Box", 3480, 225, 495, 255},
    {"Go", "Main", 4380, 4380, 1395, 495},
};

// Converts twips to pixels at 15 twips per pixel, the rate at 96 DPI, rounding to the nearest
// pixel: 120 gives 8, 5655 gives 377, and 4280 gives 285.33, which rounds to 285.
int Pixels(int twips) {
  return static_cast<int>(std::lround(twips / 15.0));
}

// The minimum size equals the maximum, so the window cannot be resized. Besides dropping the
// maximize button, the title bar must keep minimize and close. The icon must render a 32 by 32
// pixmap, not just exist.
TEST_F(WindowTest, WindowIsFixedSizeWithCaptionIconAndNoMaximizeButton) {
  EXPECT_EQ(window.objectName(), "Main");
  EXPECT_EQ(window.windowTitle(), "Tarvosk ZQV Patcher");
  EXPECT_EQ(window.size(), QSize(393, 333));  // 5895 x 4995 twips
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  ASSERT_FALSE(window.windowIcon().isNull());
  EXPECT_FALSE(window.windowIcon().pixmap(32, 32).isNull());
}

// geometry() is relative to the parent widget, so the frame-relative twips in kLayout compare
// directly once converted. The parent's name catches a control placed in the wrong frame even when
// its numbers match.
TEST_F(WindowTest, EveryControlSitsWhereTheLayoutPutsIt) {
  for (const auto& p : kLayout) {
    SCOPED_TRACE(p.name);
    QWidget* widget = Find(p.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), p.parent);
    EXPECT_EQ(widget->geometry(),
              QRect(Pixels(p.left), Pixels(p.top), Pixels(p.width), Pixels(p.height)));
    EXPECT_TRUE(widget->isVisible());
  }
}

// Frames and labels must never take the focus. Others_Box has an empty caption, and that is
// checked like the rest.
TEST_F(WindowTest, FramesAndLabelsCarryTheirCaptionsAndNameTheirBoxes) {
  struct Frame {
    const char* name;
    const char* caption;
  };
  for (const Frame& f :
       {Frame{"Patch_Box", "Patch"}, Frame{"ROM_Box", "ROM"}, Frame{"Others_Box", ""}}) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Find<QGroupBox>(f.name)->title(), f.caption);
    EXPECT_EQ(Find<QGroupBox>(f.name)->focusPolicy(), Qt::NoFocus);
  }

  struct Label {
    const char* name;
    const char* caption;
    Qt::Alignment horizontal;
    const char* buddy;
  };
  // The buddy ties each label to the box it names, so the label's caption can stand for that box.
  // The address label is the only one aligned left.
  const Label labels[] = {
      {"FileL", "File:", Qt::AlignRight, "FileT"},
      {"Name_L", "Name:", Qt::AlignRight, "NameT"},
      {"Version_L", "Version:", Qt::AlignRight, "VersionT"},
      {"AuthorL", "Author:", Qt::AlignRight, "AuthorT"},
      {"CommentsL", "Comments:", Qt::AlignRight, "CommentsT"},
      {"ROML", "ROM:", Qt::AlignRight, "ROMT"},
      {"RNameL", "Name:", Qt::AlignRight, "RNameT"},
      {"IDL", "ID:", Qt::AlignRight, "IDT"},
      {"OffsetL", "Add data at offset:", Qt::AlignLeft, "OffsetT"},
  };
  for (const Label& l : labels) {
    SCOPED_TRACE(l.name);
    auto* label = Find<QLabel>(l.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), l.caption);
    // Only the horizontal bits are compared, so any vertical alignment the label carries does not
    // matter.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, l.horizontal);
    ASSERT_NE(label->buddy(), nullptr);
    EXPECT_EQ(label->buddy()->objectName(), l.buddy);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
}

// The file boxes start with placeholder paths, and OffsetT is the only box the user can edit.
TEST_F(WindowTest, BoxesStartWithTheirTextsAndSettings) {
  struct ExpectedBox {
    const char* name;
    const char* text;
    bool readOnly;
    Qt::Alignment horizontal;
  };
  const ExpectedBox boxes[] = {
      {"FileT", "C:\\PATCH.ZQV", true, Qt::AlignLeft},
      {"NameT", "", true, Qt::AlignLeft},
      {"VersionT", "", true, Qt::AlignLeft},
      {"AuthorT", "", true, Qt::AlignLeft},
      {"ROMT", "C:\\ROM.BIN", true, Qt::AlignLeft},
      {"RNameT", "", true, Qt::AlignHCenter},
      {"IDT", "", true, Qt::AlignHCenter},
      {"OffsetT", "", false, Qt::AlignHCenter},
  };
  for (const ExpectedBox& b : boxes) {
    SCOPED_TRACE(b.name);
    QLineEdit* box = Box(b.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), b.text);
    EXPECT_EQ(box->isReadOnly(), b.readOnly);
    EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, b.horizontal);
  }
  // The address box takes text of any length.
  EXPECT_GE(Box("OffsetT")->maxLength(), 1 << 20);

  // The comments box is read-only with no scroll bars, but its text can still be selected from the
  // keyboard.
  auto* comments = Find<QPlainTextEdit>("CommentsT");
  ASSERT_NE(comments, nullptr);
  EXPECT_TRUE(comments->isReadOnly());
  EXPECT_TRUE(comments->toPlainText().isEmpty());
  EXPECT_EQ(comments->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(comments->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(comments->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));

  // The model behind the boxes says the same, and nothing is chosen yet.
  EXPECT_EQ(window.Model().FileT, "C:\\PATCH.ZQV");
  EXPECT_EQ(window.Model().ROMT, "C:\\ROM.BIN");
  // The placeholder paths are shown only: the session holds no chosen patch or ROM yet.
  EXPECT_TRUE(window.Session().PatchPath.empty());
  EXPECT_TRUE(window.Session().RomPath.empty());
}

// Set_File and Set_ROM start enabled, while EOF and Go start disabled; the model's Enabled flags
// must agree with the widgets.
TEST_F(WindowTest, ButtonsCarryCaptionsTooltipsAndStartingStates) {
  struct ExpectedButton {
    const char* name;
    const char* caption;
    const char* tooltip;
    bool enabled;
  };
  const ExpectedButton buttons[] = {
      {"Set_File", "Set", "Opens a box to select the patch", true},
      {"Set_ROM", "Set", "Opens a box to select the ROM", true},
      {"Offset_EOF", "EOF", "Press this button to automatically set this to the end of the ROM",
       false},
      {"Go", "Go !", "Press this button to patch the ROM", false},
  };
  for (const ExpectedButton& b : buttons) {
    SCOPED_TRACE(b.name);
    QPushButton* button = Button(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), b.caption);
    EXPECT_EQ(button->toolTip(), b.tooltip);
    EXPECT_EQ(button->isEnabled(), b.enabled);
  }
  EXPECT_FALSE(window.Model().Go.Enabled);
  EXPECT_FALSE(window.Model().Offset_EOF.Enabled);
}

// Each caption is measured in its widget's own font. A button's text is compared with the style's
// content rectangle for that button, which is smaller than the button itself by its bevel and
// margins, so a caption that merely fits the button's outer size still fails.
TEST_F(WindowTest, NoCaptionIsClipped) {
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QFontMetrics metrics(label->font());
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_LE(metrics.height(), label->contentsRect().height());
  }
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width());
    EXPECT_LE(metrics.height(), contents.height());
  }
  for (const QGroupBox* frame : window.findChildren<QGroupBox*>()) {
    SCOPED_TRACE(frame->objectName().toStdString());
    EXPECT_LE(QFontMetrics(frame->font()).horizontalAdvance(frame->title()), frame->width());
  }
}

// Each frame's caption sits on its top border line, which runs behind it, and no control lies
// on any of the frame's border lines.
TEST_F(WindowTest, CaptionsSitOnTheirFrameLineAndNoControlCoversABorder) {
  // The style reports the frame's border and the caption's rectangle. border.top() above 0 leaves
  // room above the line; a titled frame's caption must straddle that line and start right of the
  // border's left edge.
  for (QGroupBox* frame : window.findChildren<QGroupBox*>()) {
    SCOPED_TRACE(frame->objectName().toStdString());
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect border = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                        QStyle::SC_GroupBoxFrame, frame);
    const QRect caption = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, frame);
    EXPECT_GT(border.top(), 0);
    if (!frame->title().isEmpty()) {
      EXPECT_LE(caption.top(), border.top());
      EXPECT_GE(caption.bottom(), border.top());
      EXPECT_GT(caption.left(), border.left());
    }
    // Only direct children are checked, because deeper widgets report geometry relative to their
    // own parent and not to this frame.
    for (const QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      SCOPED_TRACE(control->objectName().toStdString());
      const QRect place = control->geometry();
      EXPECT_GT(place.top(), border.top());
      EXPECT_LT(place.bottom(), border.bottom());
      EXPECT_GT(place.left(), border.left());
      EXPECT_LT(place.right(), border.right());
    }
  }
}

// Labels and frames never take the focus; the boxes and buttons take it in the drawn order.
const std::vector<std::string> kTabOrder = {
    "FileT", "Set_File", "NameT", "VersionT", "AuthorT",    "CommentsT", "Set_ROM",
    "ROMT",  "RNameT",   "IDT",   "OffsetT",  "Offset_EOF", "Go"};

// The focus chain is circular, so the walk ends when it comes back to the window. Only widgets
// whose policy includes TabFocus are kept, which leaves out the labels and frames set to NoFocus.
TEST_F(WindowTest, FocusChainFollowsTheDrawnOrder) {
  std::vector<std::string> chain;
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w->objectName().toStdString());
  }
  EXPECT_EQ(chain, kTabOrder);
}

// What a screen reader says for each control the keyboard reaches: the two Set buttons and the
// two Name boxes, whose captions and labels are alike, carry names that tell them apart; the
// others are named by their captions or labels. What the window shows stays as it was.
TEST_F(WindowTest, ScreenReadersTellEveryControlApart) {
  // These four have an explicit accessible name, because their captions or labels alone would
  // sound alike.
  const std::map<std::string, std::string> named = {
      {"Set_File", "Set patch"},
      {"Set_ROM", "Set ROM"},
      {"NameT", "Patch name"},
      {"RNameT", "ROM name"},
  };
  // insert() returns false in .second when the spoken name was already heard, so no two controls
  // may share a name.
  std::set<std::string> heard;
  for (const std::string& name : kTabOrder) {
    SCOPED_TRACE(name);
    QWidget* control = Find(name.c_str());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    const std::string said = accessible->text(QAccessible::Name).toStdString();
    EXPECT_FALSE(said.empty());
    EXPECT_TRUE(heard.insert(said).second) << said << " names two controls";
    if (const auto given = named.find(name); given != named.end()) {
      EXPECT_EQ(control->accessibleName().toStdString(), given->second);
      EXPECT_EQ(said, given->second);
    } else {
      // Every other control must have no accessible name of its own, so what is spoken comes from
      // its label or caption.
      EXPECT_TRUE(control->accessibleName().isEmpty());
    }
  }
  // The accessible names do not change the visible captions: both buttons still read "Set".
  EXPECT_EQ(Button("Set_File")->text(), "Set");
  EXPECT_EQ(Button("Set_ROM")->text(), "Set");
}

// Both files are chosen first, because Tab skips disabled widgets and would pass over EOF and Go.
// The window is activated and the test waits until it is active, since key focus only moves in an
// active window. Starting at FileT, it presses Tab twelve times to visit all thirteen entries of
// kTabOrder.
TEST_F(WindowTest, TabKeyWalksTheControlsOnceGoAndEofAreEnabled) {
  ChooseRom(dir.Write("game.bin", testing_support::PatternRom(0x200)));
  ChoosePatch(dir.Write("p.zqv", testing_support::Patch1(testing_support::Hex("81 00 01 00"))));
  ASSERT_TRUE(Enabled("Go"));

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Box("FileT")->setFocus();
  std::vector<std::string> visited{QApplication::focusWidget()->objectName().toStdString()};
  for (std::size_t i = 1; i < kTabOrder.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(visited, kTabOrder);
}

}  // namespace
