// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the prompts: filter conversion, and the real message boxes and file dialog,
// answered by a timer the way a user would answer them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <set>

#include "support/Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/QtPrompts.h"

namespace {

using testing_support::TempDir;

TEST(QtNameFilters, PairsBecomeCaseBlindQtFilters) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"ZQV Patch (*.ZQV)|*.ZQV", {"ZQV Patch (*.ZQV) (*.[zZ][qQ][vV])"}},
      {"ROM (*.BIN)|*.BIN", {"ROM (*.BIN) (*.[bB][iI][nN])"}},
      // Several patterns in one field, and "*.*" for every file, with or without a dot.
      {"Music|*.vgm; *.vgz|All files|*.*",
       {"Music (*.[vV][gG][mM] *.[vV][gG][zZ])", "All files (*)"}},
      {"Data|data_?2.b1n", {"Data ([dD][aA][tT][aA]_?2.[bB]1[nN])"}},
      // What a Qt filter cannot carry becomes a one-character wildcard.
      {"Odd|my file(1).b[i]n", {"Odd ([mM][yY]?[fF][iI][lL][eE]?1?.[bB]?[iI]?[nN])"}},
      {"Accent|caf\xC3\xA9.bin", {"Accent ([cC][aA][fF]?.[bB][iI][nN])"}},
      // Without a description the patterns name the entry.
      {"|*.bin", {"*.bin (*.[bB][iI][nN])"}},
      // A description without a pattern, and empty pattern lists, are left out.
      {"Text|*.txt|Dangling", {"Text (*.[tT][xX][tT])"}},
      {"Nothing| ; |Text|*.txt", {"Text (*.[tT][xX][tT])"}},
      {"", {}},
      {"*.*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(ui::ToQtNameFilters(c.filter), c.expected);
  }
}

// Matches a file name as a case-sensitive file system's dialog would: with the patterns inside
// the last parentheses of a Qt name filter, case and all.
bool Lists(const QString& qtFilter, const QString& fileName) {
  const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
  const QString patterns = qtFilter.mid(open + 1, qtFilter.size() - open - 2);
  for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    if (re.match(fileName).hasMatch()) return true;
  }
  return false;
}

TEST(QtNameFilters, PatternsMatchRegardlessOfCase) {
  struct Case {
    const char* filter;
    const char* file;
    bool listed;
  };
  const Case cases[] = {
      {"ROM (*.BIN)|*.BIN", "game.bin", true},
      {"ROM (*.BIN)|*.BIN", "GAME.BIN", true},
      {"ROM (*.BIN)|*.BIN", "Game.Bin", true},
      {"ROM (*.BIN)|*.BIN", "game.smd", false},
      {"ROM (*.BIN)|*.BIN", "game.bin.bak", false},
      {"Music|*.vgm;*.vgz", "tune.VGZ", true},
      {"Music|*.vgm;*.vgz", "tune.vgm", true},
      {"Music|*.vgm;*.vgz", "tune.mp3", false},
      {"All files|*.*", "README", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.file);
    const QStringList filters = ui::ToQtNameFilters(c.filter);
    ASSERT_EQ(filters.size(), 1);
    EXPECT_EQ(Lists(filters[0], QString::fromLatin1(c.file)), c.listed);
  }
}

// Runs action on the next modal window once it is up. Should the action leave the window open
// (a failed check), it is closed after a while, so a failing test ends instead of waiting.
void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    QPointer<QWidget> guarded(modal);
    action(modal);
    QTimer::singleShot(5000, [guarded] {
      if (auto* dialog = qobject_cast<QDialog*>(guarded.data()); dialog && dialog->isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog->reject();
      }
    });
  });
  timer->start();
}

TEST(QtPromptsBoxes, MessageShowsTextTitleIconAndOneOkButton) {
  ui::QtPrompts prompts;
  for (auto [icon, qtIcon] : {std::pair{engine::Icon::Warning, QMessageBox::Warning},
                              std::pair{engine::Icon::Information, QMessageBox::Information}}) {
    bool seen = false;
    WhenModal([&, qtIcon = qtIcon](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->text(), "Invalid address! Type it again.");
      EXPECT_EQ(box->windowTitle(), "Error");
      EXPECT_EQ(box->icon(), qtIcon);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
      box->button(QMessageBox::Ok)->click();
    });
    prompts.Message("Invalid address! Type it again.", "Error", icon);
    EXPECT_TRUE(seen);
  }
}

TEST(QtPromptsBoxes, TheFinalMessageKeepsItsTextAndFoldsTheFailuresIntoItsDetails) {
  ui::QtPrompts prompts;
  bool seen = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->text(), "Patching complete. There were errors.");
    EXPECT_EQ(box->windowTitle(), "Information");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->detailedText(), "first reason\nsecond reason");
    box->button(QMessageBox::Ok)->click();
  });
  prompts.FinalMessage("Patching complete. There were errors.", "Information",
                       engine::Icon::Information, {"first reason", "second reason"});
  EXPECT_TRUE(seen);

  // Without failures there is nothing to unfold.
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->detailedText(), "");
    box->button(QMessageBox::Ok)->click();
  });
  prompts.FinalMessage("Patching complete!", "Information", engine::Icon::Information, {});
}

TEST(QtPromptsBoxes, QuestionHasNoIconAndYesAsDefault) {
  ui::QtPrompts prompts;
  struct Case {
    std::function<void(QMessageBox*)> answer;
    engine::Answer expected;
  };
  const Case cases[] = {
      {[](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, engine::Answer::Yes},
      {[](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, engine::Answer::No},
      {[](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, engine::Answer::No},
  };
  for (const Case& c : cases) {
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Unknown ZQV version");
      EXPECT_EQ(box->text(), "Open it anyway ?");
      EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
      c.answer(box);
    });
    EXPECT_EQ(prompts.Question("Open it anyway ?", "Unknown ZQV version"), c.expected);
  }
}

// Chooses a file the way a user does when the name is known: puts it into the name box and
// presses Return. (Typed letter by letter, the name would open the completion list, which then
// takes the Return.)
void EnterFileName(QFileDialog* dialog, const std::string& path) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
  QTest::keyClick(name, Qt::Key_Return);
}

// The names the dialog lists in its current folder, once it has read the folder.
std::set<std::string> Listed(QFileDialog* dialog) {
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  std::set<std::string> names;
  if (!view) return names;
  for (int attempt = 0; attempt < 200 && names.empty(); ++attempt) {
    QTest::qWait(10);
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
      names.insert(view->model()->index(row, 0, root).data().toString().toStdString());
    }
  }
  return names;
}

TEST(QtPromptsDialog, ListsFilesOfAnyCaseAndReturnsTheChoice) {
  TempDir dir;
  const std::string bin = dir.Write("game.bin", {1});
  dir.Write("OTHER.BIN", {1});
  dir.Write("notes.txt", {1});
  ui::QtPrompts prompts;
  const engine::FileDialog rom{engine::DialogKind::Rom, "Choose a ROM", "ROM (*.BIN)|*.BIN", {}};

  std::set<std::string> listed;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Choose a ROM");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), ui::ToQtNameFilters(rom.Filter));
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    listed = Listed(dialog);
    EnterFileName(dialog, bin);
  });
  EXPECT_EQ(prompts.OpenFile(rom), bin);
  EXPECT_EQ(listed, (std::set<std::string>{"game.bin", "OTHER.BIN"}));

  WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(prompts.OpenFile(rom), std::nullopt);

  // A patch's insert dialog may have an empty title: it stays empty, not Qt's "Open".
  QString title = "unset";
  WhenModal([&](QWidget* modal) {
    title = modal->windowTitle();
    qobject_cast<QDialog*>(modal)->reject();
  });
  EXPECT_EQ(prompts.OpenFile({engine::DialogKind::InsertFile, "", "", {}}), std::nullopt);
  EXPECT_EQ(title, "");
}

TEST(QtPromptsDialog, EachDialogStartsInTheFolderOfItsLastChoice) {
  TempDir first, second;
  const std::string rom = first.Write("a.bin", {1});
  const std::string patch = second.Write("a.zqv", {1});
  ui::QtPrompts prompts;
  const engine::FileDialog romDialog{
      engine::DialogKind::Rom, "Choose a ROM", "ROM (*.BIN)|*.BIN", {}};
  const engine::FileDialog patchDialog{
      engine::DialogKind::Patch, "Choose a ZQV Patch", "ZQV Patch (*.ZQV)|*.ZQV", {}};

  auto choose = [&](const engine::FileDialog& dialog, const std::string& path) {
    QString startedIn;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(box, nullptr);
      startedIn = QDir(box->directory()).canonicalPath();
      EnterFileName(box, path);
    });
    EXPECT_EQ(prompts.OpenFile(dialog), path);
    return startedIn.toStdString();
  };
  auto canonical = [](const TempDir& d) { return std::filesystem::canonical(d.path()).string(); };

  choose(romDialog, rom);
  choose(patchDialog, patch);
  // Each goes back to its own folder, not to where the other dialog was last.
  EXPECT_EQ(choose(romDialog, rom), canonical(first));
  EXPECT_EQ(choose(patchDialog, patch), canonical(second));
}

// Files given at start by names relative to the working folder, as a shell passes them: the
// boxes show them in full, as the dialogs would name them, and each Set dialog opens in its
// file's folder, as if the file had been chosen with it.
TEST(QtPromptsDialog, FilesGivenAtStartAreNamedInFullAndSetWhereTheirDialogsOpen) {
  using testing_support::Hex;
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "work" / "roms");
  std::filesystem::create_directories(dir.path() / "patches");
  const std::string patch =
      dir.Write("patches/music.zqv", testing_support::Patch1(Hex("81 00 01 5A")));
  const std::string rom = dir.Write("work/roms/game.bin", testing_support::PatternRom(0x400));

  ui::QtPrompts prompts;
  ui::MainWindow window(prompts);
  prompts.SetParent(&window);
  window.show();
  {
    // Restored however the choice ends, so no other test runs in the wrong folder.
    struct WorkingFolder {
      std::filesystem::path before = std::filesystem::current_path();
      ~WorkingFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(dir.path() / "work");
    EXPECT_TRUE(window.ChooseFiles({"../patches/music.zqv", "roms/./game.bin"}).empty());
  }
  auto shown = [&](const char* box) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(box))->text().toStdString();
  };
  EXPECT_EQ(shown("FileT"), patch);
  EXPECT_EQ(shown("ROMT"), rom);

  const struct {
    const char* button;
    std::filesystem::path folder;
  } dialogs[] = {{"Set_File", dir.path() / "patches"}, {"Set_ROM", dir.path() / "work" / "roms"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.button);
    QString startedIn;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(box, nullptr);
      startedIn = QDir(box->directory()).canonicalPath();
      box->reject();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QString::fromLatin1(d.button)),
                      Qt::LeftButton);
    EXPECT_EQ(startedIn.toStdString(), std::filesystem::canonical(d.folder).string());
  }
}

}  // namespace
