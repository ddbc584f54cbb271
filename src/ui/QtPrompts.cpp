// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/FormRules.h"

namespace ui {
namespace {

// Sits between the core's prompts and Qt: it converts file names both ways between the core's
// strings and QString, turns "description|pattern" filters into case-blind Qt name filters, and
// shows message boxes, yes/no questions and the open-file dialog over parent_. OpenFile builds its
// dialog from the FileDialog, starts it in the folder last stored for that dialog's kind, repeats
// it until a usable choice or a cancel, and stores the chosen file's folder. RememberFolder writes
// into the same per-kind map, so a folder set there is where the next dialog of that kind opens.
QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// What Qt accepts inside the parentheses of a name filter, besides letters and digits.
bool IsFilterPunctuation(QChar c) {
  // Only ASCII characters are listed, so anything outside this set falls to "?" in
  // CaseBlindPattern.
  static const QString allowed = QStringLiteral("_.,*?+;#-@{}/!<>$%&=^~:|");
  return allowed.contains(c);
}

}  // namespace

std::string ToFilePath(const QString& name) {
#if defined(Q_OS_WIN)
  return name.toStdString();
#else
  return QFile::encodeName(name).toStdString();
#endif
}

QString FromFilePath(const std::string& path) {
#if defined(Q_OS_WIN)
  return QString::fromStdString(path);
#else
  return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

QString CaseBlindPattern(const QString& pattern) {
  QString out;
  for (QChar c : pattern) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else if ((u >= '0' && u <= '9') || (u < 0x80 && IsFilterPunctuation(c))) {
      out += c;
    } else {
      // Anything else is replaced by one wildcard: "a b" becomes "[aA]?[bB]".
      out += QLatin1Char('?');
    }
  }
  return out;
}

QStringList ToQtNameFilters(const std::string& filter) {
  QStringList out;
  for (const app::FilterEntry& entry : app::ParseFilter(filter)) {
    QStringList patterns;
    for (const std::string& raw : entry.patternList) {
      const QString pattern = Q(raw).trimmed();
      if (pattern.isEmpty()) continue;
      // "*" rather than a case-blind "*.*", which would still demand a dot and so miss names
      // without one.
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*")
                                                   : CaseBlindPattern(pattern));
    }
    if (patterns.isEmpty()) continue;
    // The dialog hides the parenthesised patterns at the end, so the user reads the description
    // as the patch or the program wrote it.
    const QString description = Q(entry.description);
    const QString shown =
        description.trimmed().isEmpty() ? Q(entry.patterns).trimmed() : description;
    out << shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return out;
}

void QtPrompts::Message(const std::string& text, const std::string& title, engine::Icon icon) {
  FinalMessage(text, title, icon, {});
}

void QtPrompts::FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                             const std::vector<std::string>& details) {
  // Only Icon::Warning gets the warning icon; every other icon value shows as information.
  QMessageBox box(icon == engine::Icon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                  Q(title), Q(text), QMessageBox::Ok, parent_);
  if (!details.empty()) {
    QStringList lines;
    for (const std::string& line : details) lines << Q(line);
    box.setDetailedText(lines.join(QLatin1Char('\n')));
  }
  box.exec();
}

engine::Answer QtPrompts::Question(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  // Enter answers Yes; Escape and closing the box answer No.
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? engine::Answer::Yes : engine::Answer::No;
}

std::optional<std::string> QtPrompts::OpenFile(const engine::FileDialog& dialog) {
  QFileDialog box(parent_, Q(dialog.Title));
  box.setAcceptMode(QFileDialog::AcceptOpen);
  // FileMustExist restricts the choice to existing files; otherwise any name may be typed.
  box.setFileMode(dialog.Options.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The title is the caller's own even when it is empty, as a patch's insert-file instruction
  // may give it: Qt would put its own "Open" there.
  box.setWindowTitle(Q(dialog.Title));
  // There is no read-only check box to hide: Qt's dialogs never show one.
  box.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = ToQtNameFilters(dialog.Filter);
  // With no usable entries the dialog keeps Qt's default of showing every file.
  if (!filters.isEmpty()) box.setNameFilters(filters);
  if (auto folder = lastFolders_.find(dialog.Kind); folder != lastFolders_.end()) {
    box.setDirectory(folder->second);
  }

  for (;;) {
    // A cancel, or an accept with nothing selected, returns no file and leaves the stored folder
    // as it was.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = box.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const QFileInfo file(chosen.front());
    if (dialog.Options.PathMustExist && !file.absoluteDir().exists()) {
      // The warning is shown over the dialog, then the loop runs the same dialog again so the user
      // can pick another file.
      QMessageBox::warning(&box, box.windowTitle(),
                           QFileDialog::tr("The folder %1 does not exist.")
                               .arg(QDir::toNativeSeparators(file.absolutePath())));
      continue;
    }
    // The folder is stored only for an accepted choice, keyed by the dialog's kind.
    lastFolders_[dialog.Kind] = file.absolutePath();
    return ToFilePath(file.absoluteFilePath());
  }
}

void QtPrompts::RememberFolder(engine::DialogKind dialog, const std::string& folder) {
  // Replaces any folder stored earlier for this kind.
  lastFolders_[dialog] = FromFilePath(folder);
}

}  // namespace ui
