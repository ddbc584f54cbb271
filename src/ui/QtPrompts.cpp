#include "ui/QtPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace ui {

void QtPrompts::Message(const std::string& text, const std::string& title, core::Icon icon) {
  QMessageBox box(icon == core::Icon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  parent_);
  box.exec();
}

core::Answer QtPrompts::Question(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes ? core::Answer::Yes : core::Answer::No;
}

std::optional<std::string> QtPrompts::OpenFile(const core::FileDialog& dialog) {
  QString path = QFileDialog::getOpenFileName(parent_, QString::fromStdString(dialog.Title), {},
                                              QString::fromStdString(dialog.Filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace ui
