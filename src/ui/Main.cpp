// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Main.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <limits>

#include "core/Text.h"
#include "patchfile/Format.h"
#include "patchfile/RomInfo.h"
#include "ui/QtPrompts.h"

// The icons are compiled into this static library; a static library's resources must be
// registered by hand, since nothing else refers to their initialiser.
static void RegisterResources() {
  Q_INIT_RESOURCE(zqv_patcher);
}

namespace ui {
namespace {

struct Twips {
  int left, top, width, height;
};

void Place(QWidget* widget, Twips t) {
  widget->setGeometry(TwipsToPixels(t.left), TwipsToPixels(t.top), TwipsToPixels(t.width),
                      TwipsToPixels(t.height));
}

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// A frame whose caption sits on its top border line, the line running behind it, as the layout
// was drawn: the controls of its first row start 14 pixels down, which is below that line but
// would lie on the line of a style that draws the caption above the frame.
QGroupBox* MakeFrame(QWidget* parent, const char* name, const char* caption, Twips t) {
  auto* frame = new QGroupBox(QString::fromLatin1(caption), parent);
  frame->setObjectName(QString::fromLatin1(name));
  Place(frame, t);
  return frame;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, Twips t,
                  Qt::Alignment horizontal) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(horizontal | Qt::AlignVCenter);
  Place(label, t);
  return label;
}

QLineEdit* MakeBox(QWidget* parent, const char* name, QLabel* label, Twips t, bool readOnly,
                   bool centred) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(readOnly);
  if (centred) box->setAlignment(Qt::AlignCenter);
  Place(box, t);
  label->setBuddy(box);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* tooltip,
                        Twips t) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(QString::fromLatin1(tooltip));
  button->setAutoDefault(false);
  Place(button, t);
  return button;
}

// Shows text in a single-line box unless it already shows it, so the cursor and selection of an
// unchanged box stay where the user left them.
void Show(QLineEdit* box, std::string& shown, const std::string& text) {
  if (shown == text) return;
  shown = text;
  box->setText(Q(text));
  // A long path or text is read from its start, as it is in a fresh box.
  box->setCursorPosition(0);
}

}  // namespace

QIcon ProgramIcon() {
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  // The SVG comes first, so the scalable engine serves the icon where it is installed; the
  // pixmaps cover the sizes a window manager asks for where it is not.
  QIcon icon(QStringLiteral(":/icons/zqv-patcher.svg"));
  for (int size : {16, 32, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/zqv-patcher-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void Main::ShowingPrompts::Message(const std::string& text, const std::string& title,
                                   core::Icon icon) {
  window_.ShowModel();
  inner_.Message(text, title, icon);
}

void Main::ShowingPrompts::FinalMessage(const std::string& text, const std::string& title,
                                        core::Icon icon, const std::vector<std::string>& details) {
  window_.ShowModel();
  inner_.FinalMessage(text, title, icon, details);
}

core::Answer Main::ShowingPrompts::Question(const std::string& text, const std::string& title) {
  window_.ShowModel();
  return inner_.Question(text, title);
}

std::optional<std::string> Main::ShowingPrompts::OpenFile(const core::FileDialog& dialog) {
  window_.ShowModel();
  return inner_.OpenFile(dialog);
}

Main::Main(core::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      prompts_(*this, prompts),
      patcher_(prompts_),
      session_(patcher_.Session()),
      model_(patcher_.Model()) {
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setWindowIcon(ProgramIcon());
  setFixedSize(TwipsToPixels(5895), TwipsToPixels(4995));

  BuildControls();
  // The frames' look (see MakeFrame). Set on the window, where the font chosen below still
  // reaches every control.
  setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: %1px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 7px; padding: 0px 2px; }")
                    .arg(kFrameLineY));
  SetTabOrder();
  ChooseFont();

  // Nothing has been shown yet: make every control that starts out unlike the model differ
  // from it in shown_, so the first ShowModel sets it.
  shown_.FileT.clear();
  shown_.ROMT.clear();
  shown_.Go.Enabled = !model_.Go.Enabled;
  shown_.Offset_EOF.Enabled = !model_.Offset_EOF.Enabled;
  ShowModel();
}

Main::~Main() = default;

void Main::BuildControls() {
  constexpr Qt::Alignment kRight = Qt::AlignRight;

  patchBox_ = MakeFrame(this, "Patch_Box", "Patch", {120, 60, 5655, 2775});
  auto* fileL = MakeLabel(patchBox_, "FileL", "File:", {480, 240, 375, 255}, kRight);
  fileT_ = MakeBox(patchBox_, "FileT", fileL, {960, 210, 3975, 285}, true, false);
  setFile_ = MakeButton(patchBox_, "Set_File", "Set", "Opens a box to select the patch",
                        {5040, 225, 495, 255});
  auto* nameL = MakeLabel(patchBox_, "Name_L", "Name:", {360, 600, 495, 255}, kRight);
  nameT_ = MakeBox(patchBox_, "NameT", nameL, {960, 570, 4575, 285}, true, false);
  auto* versionL = MakeLabel(patchBox_, "Version_L", "Version:", {240, 960, 615, 255}, kRight);
  versionT_ = MakeBox(patchBox_, "VersionT", versionL, {960, 930, 1815, 285}, true, false);
  auto* authorL = MakeLabel(patchBox_, "AuthorL", "Author:", {3000, 960, 615, 255}, kRight);
  authorT_ = MakeBox(patchBox_, "AuthorT", authorL, {3720, 930, 1815, 285}, true, false);
  auto* commentsL = MakeLabel(patchBox_, "CommentsL", "Comments:", {60, 1320, 795, 255}, kRight);

  commentsT_ = new QPlainTextEdit(patchBox_);
  commentsT_->setObjectName(QStringLiteral("CommentsT"));
  commentsT_->setReadOnly(true);
  // Read-only, but the user can still select and copy, with the mouse and the keyboard.
  commentsT_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  commentsT_->setFocusPolicy(Qt::StrongFocus);
  commentsT_->setTabChangesFocus(true);
  commentsT_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  commentsT_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  commentsT_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Place(commentsT_, {960, 1290, 4575, 1365});
  commentsL->setBuddy(commentsT_);

  romBox_ = MakeFrame(this, "ROM_Box", "ROM", {120, 2880, 5655, 1335});
  auto* romL = MakeLabel(romBox_, "ROML", "ROM:", {360, 240, 495, 255}, kRight);
  romT_ = MakeBox(romBox_, "ROMT", romL, {960, 210, 3975, 285}, true, false);
  setRom_ =
      MakeButton(romBox_, "Set_ROM", "Set", "Opens a box to select the ROM", {5040, 225, 495, 255});
  auto* rNameL = MakeLabel(romBox_, "RNameL", "Name:", {360, 600, 495, 255}, kRight);
  rNameT_ = MakeBox(romBox_, "RNameT", rNameL, {960, 570, 4575, 285}, true, true);
  auto* idL = MakeLabel(romBox_, "IDL", "ID:", {600, 960, 255, 255}, kRight);
  idT_ = MakeBox(romBox_, "IDT", idL, {960, 930, 1815, 285}, true, true);

  othersBox_ = MakeFrame(this, "Others_Box", "", {120, 4280, 4095, 615});
  auto* offsetL =
      MakeLabel(othersBox_, "OffsetL", "Add data at offset:", {120, 240, 1335, 255}, Qt::AlignLeft);
  offsetT_ = MakeBox(othersBox_, "OffsetT", offsetL, {1560, 210, 1815, 285}, false, true);
  // The user may type any text of any length; Go decides what it means.
  offsetT_->setMaxLength(std::numeric_limits<int>::max());
  offsetEof_ = MakeButton(othersBox_, "Offset_EOF", "EOF",
                          "Press this button to automatically set this to the end of the ROM",
                          {3480, 225, 495, 255});

  go_ =
      MakeButton(this, "Go", "Go !", "Press this button to patch the ROM", {4380, 4380, 1395, 495});

  connect(setFile_, &QPushButton::clicked, this, &Main::Set_File_Click);
  connect(setRom_, &QPushButton::clicked, this, &Main::Set_ROM_Click);
  connect(offsetEof_, &QPushButton::clicked, this, &Main::Offset_EOF_Click);
  connect(go_, &QPushButton::clicked, this, &Main::Go_Click);
  // Enter in the address box is Go, as long as Go can be pressed.
  connect(offsetT_, &QLineEdit::returnPressed, this, [this] {
    if (model_.Go.Enabled) Go_Click();
  });
  // Alt with a letter is meant for the window, never as text for the address.
  offsetT_->installEventFilter(this);
  // A file dropped on the address box is a file for the window, not text for the box.
  offsetT_->setAcceptDrops(false);
  setAcceptDrops(true);
  // The model follows the address box keystroke by keystroke (and paste, cut and undo), not
  // only when Go reads it.
  connect(offsetT_, &QLineEdit::textChanged, this, [this](const QString& text) {
    model_.OffsetT = text.toStdString();
    shown_.OffsetT = model_.OffsetT;
  });
}

// The layout was drawn for a small, narrow dialog font. Each system has its own, so the window
// takes the largest size of the system's font family, narrowed if need be, at which every caption
// fits its label; the places and sizes of the controls stay as drawn.
void Main::ChooseFont() {
  const QList<QLabel*> labels = findChildren<QLabel*>();
  const auto fits = [&labels](const QFont& font) {
    const QFontMetrics metrics(font);
    for (const QLabel* label : labels) {
      if (metrics.horizontalAdvance(label->text()) > label->width() ||
          metrics.height() > label->height()) {
        return false;
      }
    }
    return true;
  };

  QFont font = this->font();
  for (int pixels : {12, 11, 10, 9}) {
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
      font.setPixelSize(pixels);
      font.setStretch(stretch);
      if (fits(font)) {
        ApplyFont(font);
        return;
      }
    }
  }
  ApplyFont(font);
}

void Main::ApplyFont(const QFont& font) {
  setFont(font);
  // The frames' style sheet keeps a font from reaching the controls through their parents, so
  // each gets it as its own.
  for (QWidget* child : findChildren<QWidget*>()) child->setFont(font);
}

void Main::SetTabOrder() {
  QWidget* const order[] = {fileT_, setFile_, nameT_, versionT_, authorT_,   commentsT_, setRom_,
                            romT_,  rNameT_,  idT_,   offsetT_,  offsetEof_, go_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
  }
}

void Main::ShowModel() {
  Show(fileT_, shown_.FileT, model_.FileT);
  Show(nameT_, shown_.NameT, model_.NameT);
  Show(versionT_, shown_.VersionT, model_.VersionT);
  Show(authorT_, shown_.AuthorT, model_.AuthorT);
  if (shown_.CommentsT != model_.CommentsT) {
    shown_.CommentsT = model_.CommentsT;
    commentsT_->setPlainText(Q(model_.CommentsT));
  }
  Show(romT_, shown_.ROMT, model_.ROMT);
  Show(rNameT_, shown_.RNameT, model_.RNameT);
  Show(idT_, shown_.IDT, model_.IDT);
  Show(offsetT_, shown_.OffsetT, model_.OffsetT);
  if (shown_.Go.Enabled != model_.Go.Enabled) {
    shown_.Go.Enabled = model_.Go.Enabled;
    go_->setEnabled(model_.Go.Enabled);
  }
  if (shown_.Offset_EOF.Enabled != model_.Offset_EOF.Enabled) {
    shown_.Offset_EOF.Enabled = model_.Offset_EOF.Enabled;
    offsetEof_->setEnabled(model_.Offset_EOF.Enabled);
  }
}

namespace {
// A dialog that was cancelled or failed, or that gave back no usable name, chooses nothing.
bool IsChosenName(const std::optional<std::string>& name) {
  return name && !name->empty() && *name != " ";
}
}  // namespace

void Main::Set_File_Click() {
  auto chosen = prompts_.OpenFile(patcher_.LoadPatch());
  if (IsChosenName(chosen)) patcher_.ChoosePatch(*chosen);
  ShowModel();
}

void Main::Set_ROM_Click() {
  auto chosen = prompts_.OpenFile(patcher_.LoadRom());
  if (IsChosenName(chosen)) patcher_.ChooseRom(*chosen);
  ShowModel();
}

void Main::Offset_EOF_Click() {
  patcher_.TakeEof();
  ShowModel();
}

void Main::Go_Click() {
  patcher_.Go();
  ShowModel();
}

void Main::RecoverAtStart() {
  patcher_.RecoverAtStart();
  ShowModel();
}

bool Main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == offsetT_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Alt is AltGr on Windows keyboards, which types characters of its own.
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !key->text().isEmpty()) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<std::vector<std::string>> Main::DroppableFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  std::vector<std::string> paths;
  int patches = 0;
  int roms = 0;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return std::nullopt;
    const std::string path = ToFilePath(url.toLocalFile());
    if (core::HasExtension(path, patchfile::kPatchExtension)) {
      ++patches;
    } else if (patchfile::IsRomPath(path)) {
      ++roms;
    } else {
      return std::nullopt;
    }
    paths.push_back(path);
  }
  // One patch, one ROM, or one of each: anything more could not all be chosen.
  if (paths.empty() || patches > 1 || roms > 1) return std::nullopt;
  return paths;
}

void Main::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppableFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Main::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppableFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void Main::dropEvent(QDropEvent* event) {
  auto paths = DroppableFiles(event->mimeData());
  if (!paths) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  ChooseFiles(*paths);
}

std::vector<std::string> Main::ChooseFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> neither;
  for (const std::string& path : paths) {
    if (core::HasExtension(path, patchfile::kPatchExtension)) {
      patcher_.ChoosePatch(path);
    } else if (patchfile::IsRomPath(path)) {
      patcher_.ChooseRom(path);
    } else {
      neither.push_back(path);
    }
  }
  ShowModel();
  return neither;
}

}  // namespace ui
