// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MainWindow.h"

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
#include <map>
#include <utility>

#include "app/FormRules.h"
#include "base/Text.h"
#include "ui/QtPrompts.h"

// The icons are compiled into this static library; a static library's resources must be
// registered by hand, since nothing else refers to their initialiser.
static void RegisterResources() {
  Q_INIT_RESOURCE(zqv_patcher);
}

namespace ui {
namespace {

using Twips = app::TwipsRect;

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

QLineEdit* MakeBox(QWidget* parent, const char* name, Twips t, bool readOnly, bool centred) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(readOnly);
  if (centred) box->setAlignment(Qt::AlignCenter);
  Place(box, t);
  return box;
}

// Read-only, but the user can still select and copy, with the mouse and the keyboard; no scroll
// bars, lines wrapped at its width.
QPlainTextEdit* MakeMultiLineBox(QWidget* parent, const char* name, Twips t) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box->setFocusPolicy(Qt::StrongFocus);
  box->setTabChangesFocus(true);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Place(box, t);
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
void Show(QLineEdit* box, std::string& shown, const std::string& text, bool path) {
  if (shown == text) return;
  shown = text;
  box->setText(Q(text));
  // A path too long for its box is scrolled to its end, where the file's name is: the folders
  // leading to it are what the user knows already. Any other text is read from its start.
  box->setCursorPosition(path ? static_cast<int>(box->text().size()) : 0);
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

MainWindow::MainWindow(engine::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      prompts_([this] { ShowModel(); }, prompts),
      patcher_(prompts_),
      session_(patcher_.Session()),
      model_(patcher_.Model()) {
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(QString::fromLatin1(app::kWindowCaption));
  setWindowIcon(ProgramIcon());
  setFixedSize(TwipsToPixels(app::kClientWidthTwips), TwipsToPixels(app::kClientHeightTwips));

  BuildControls();
  // The frames' look (see MakeFrame). Set on the window, where the font chosen below still
  // reaches every control.
  setStyleSheet(
      QStringLiteral(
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

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
  // Every control from the shared layout table, each frame before what it holds.
  std::map<std::string, QWidget*, std::less<>>& made = controls_;
  std::vector<std::pair<QLabel*, std::string>> buddies;
  for (const app::ControlLayout& c : app::WindowLayout()) {
    QWidget* parent = *c.parent ? made.at(c.parent) : static_cast<QWidget*>(this);
    const Qt::Alignment alignment = c.alignment == app::Alignment::Right    ? Qt::AlignRight
                                    : c.alignment == app::Alignment::Centre ? Qt::AlignCenter
                                                                            : Qt::AlignLeft;
    QWidget* widget = nullptr;
    switch (c.kind) {
      case app::ControlKind::Frame:
        widget = MakeFrame(parent, c.name, c.text, c.place);
        break;
      case app::ControlKind::Label: {
        QLabel* label = MakeLabel(parent, c.name, c.text, c.place, alignment);
        buddies.emplace_back(label, c.buddy);
        widget = label;
        break;
      }
      case app::ControlKind::TextBox:
        widget =
            MakeBox(parent, c.name, c.place, c.readOnly, c.alignment == app::Alignment::Centre);
        break;
      case app::ControlKind::MultiLineBox:
        widget = MakeMultiLineBox(parent, c.name, c.place);
        break;
      case app::ControlKind::Button:
        widget = MakeButton(parent, c.name, c.text, c.tooltip, c.place);
        break;
    }
    // Only where the caption or the label would not tell the control from its twin.
    if (*c.accessibleName) widget->setAccessibleName(QString::fromLatin1(c.accessibleName));
    made[c.name] = widget;
  }
  for (auto& [label, buddy] : buddies) label->setBuddy(made.at(buddy));

  QPushButton* setFile = static_cast<QPushButton*>(controls_.at("Set_File"));
  QPushButton* setRom = static_cast<QPushButton*>(controls_.at("Set_ROM"));
  QPushButton* offsetEof = static_cast<QPushButton*>(controls_.at("Offset_EOF"));
  QPushButton* go = static_cast<QPushButton*>(controls_.at("Go"));
  offsetT_ = static_cast<QLineEdit*>(controls_.at(app::kAddressBox));

  // The user may type any text of any length; Go decides what it means.
  offsetT_->setMaxLength(std::numeric_limits<int>::max());

  connect(setFile, &QPushButton::clicked, this, &MainWindow::Set_File_Click);
  connect(setRom, &QPushButton::clicked, this, &MainWindow::Set_ROM_Click);
  connect(offsetEof, &QPushButton::clicked, this, &MainWindow::Offset_EOF_Click);
  connect(go, &QPushButton::clicked, this, &MainWindow::Go_Click);
  // The address box's keys (app::AddressBoxKey): Enter comes as the box's own signal, every
  // other key through the filter.
  connect(offsetT_, &QLineEdit::returnPressed, this, [this] {
    if (app::AddressBoxKey({.enter = true}, model_.Go.Enabled) == app::AddressKeyEffect::Go) {
      Go_Click();
    }
  });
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

// The font rule of every window (app::FontRule), over the sizes of the system's font family,
// each narrowed if need be: a narrow face keeps a size the captions would otherwise outgrow.
void MainWindow::ChooseFont() {
  const std::vector<app::CaptionRoom> rooms = app::CaptionRooms(app::kQtFontRule, kLayoutDpi);
  std::vector<QFont> candidates;
  for (int pixels : {12, 11, 10, 9}) {
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
      QFont font = this->font();
      font.setPixelSize(pixels);
      font.setStretch(stretch);
      candidates.push_back(font);
    }
  }
  const std::size_t chosen = app::FirstFittingFont(candidates.size(), [&](std::size_t i) {
    const QFontMetrics metrics(candidates[i]);
    return app::CaptionsFit(rooms, [&metrics](std::string_view caption) {
      return app::TextExtent{metrics.horizontalAdvance(QString::fromUtf8(
                                 caption.data(), static_cast<qsizetype>(caption.size()))),
                             metrics.height()};
    });
  });
  ApplyFont(candidates[chosen]);
}

void MainWindow::ApplyFont(const QFont& font) {
  setFont(font);
  // The frames' style sheet keeps a font from reaching the controls through their parents, so
  // each gets it as its own.
  for (QWidget* child : findChildren<QWidget*>()) child->setFont(font);
}

void MainWindow::SetTabOrder() {
  QWidget* previous = nullptr;
  for (const app::ControlLayout* c : app::TabOrder()) {
    QWidget* widget = controls_.at(c->name);
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void MainWindow::ShowModel() {
  for (const app::ModelBox& box : app::ModelBoxes()) {
    std::string& shown = shown_.*box.text;
    const std::string& text = model_.*box.text;
    QWidget* control = controls_.at(box.name);
    if (auto* lines = qobject_cast<QPlainTextEdit*>(control)) {
      if (shown == text) continue;
      shown = text;
      lines->setPlainText(Q(text));
    } else {
      Show(static_cast<QLineEdit*>(control), shown, text, box.path);
    }
  }
  for (const app::ModelButton& button : app::ModelButtons()) {
    const bool enabled = (model_.*button.state).Enabled;
    bool& shown = (shown_.*button.state).Enabled;
    if (shown == enabled) continue;
    shown = enabled;
    controls_.at(button.name)->setEnabled(enabled);
  }
}

void MainWindow::Set_File_Click() {
  patcher_.SetFile();
  ShowModel();
}

void MainWindow::Set_ROM_Click() {
  patcher_.SetRom();
  ShowModel();
}

void MainWindow::Offset_EOF_Click() {
  patcher_.TakeEof();
  ShowModel();
}

void MainWindow::Go_Click() {
  patcher_.Go();
  ShowModel();
}

void MainWindow::RecoverAtStart() {
  patcher_.RecoverAtStart();
  ShowModel();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == offsetT_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    const app::AddressKey pressed{.alt = modifiers.testFlag(Qt::AltModifier),
                                  .control = modifiers.testFlag(Qt::ControlModifier),
                                  .character = !key->text().isEmpty()};
    if (app::AddressBoxKey(pressed, model_.Go.Enabled) == app::AddressKeyEffect::Nothing) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<std::vector<std::string>> MainWindow::DroppableFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  std::vector<std::string> paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return std::nullopt;
    paths.push_back(ToFilePath(url.toLocalFile()));
  }
  return app::Patcher::DroppableFiles(paths);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppableFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppableFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  auto paths = DroppableFiles(event->mimeData());
  if (!paths) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  ChooseFiles(*paths);
}

std::vector<std::string> MainWindow::ChooseFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> neither = patcher_.ChooseFiles(paths);
  ShowModel();
  return neither;
}

}  // namespace ui
