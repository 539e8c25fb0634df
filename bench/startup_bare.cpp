// SPDX-License-Identifier: GPL-3.0-or-later
// A bare Qt program that does the program's start with plain Qt widgets and quits on its
// first paint: the floor the program's start is measured against. It builds the same kinds
// and numbers of widgets (a maximised main window with a menu, the list, the detail fields,
// the picture area, and three hidden dialogs) with the program's texts and the fonts the
// program draws them in, and does the same work on the data, by the same functions: "Zoznam"
// loaded, the catalogue's lock taken, the records sorted by their Slovak names, the names
// listed in that order, converted from Windows-1250 by the toolkit's own function. What the
// program adds beyond it is its window layer.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <exception>

#include "base/ansi_text_literal.h"
#include "bench/quit_on_first_paint.h"
#include "data/catalogue_lock.h"
#include "data/plant_table.h"
#include "toolkit/ansi_text.h"

namespace {

// The program's fonts as it draws them: its 16-pixel serif at 0.9 and its 11-pixel and
// 13-pixel sans serif at 0.95, whole pixels.
QFont Serif(bool italic = false) {
  QFont f(QStringLiteral("Liberation Serif"));
  f.setPixelSize(14);
  f.setItalic(italic);
  return f;
}

QFont Sans(int pixels = 10) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(pixels);
  return f;
}

// Every entry one line of the given height.
class FixedHeight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(19);
    return size;
  }
};

// A top-level window of the given caption and fixed size whose client area speaks in the
// dialogs' font.
QMainWindow* Dialog(const QString& caption, int width, int height, Qt::WindowFlags more) {
  auto* w = new QMainWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::MSWindowsFixedSizeDialogHint | more);
  w->setWindowTitle(caption);
  auto* client = new QWidget(w);
  client->setFont(Sans());
  w->setCentralWidget(client);
  w->setFixedSize(width, height);
  return w;
}

QPushButton* Button(QWidget* parent, const char* caption, QRect at) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setAutoDefault(false);
  b->setGeometry(at);
  return b;
}

// A record dialog: six labelled fields (the last a multi-line one) and two buttons.
QMainWindow* RecordDialog(const char* caption, int width, const char* store, int storeLeft,
                          int storeWidth) {
  QMainWindow* w = Dialog(QString::fromUtf8(caption), width, 432, Qt::WindowStaysOnTopHint);
  QWidget* client = w->centralWidget();
  const char* labels[] = {"Názov v latinskom jazyku",
                          "Názov v slovenskom jazyku",
                          "Čeľaď (lat.)",
                          "Čeľaď (slov.)",
                          "Farba kvetu",
                          "Charakteristika rastliny"};
  const int labelWidths[] = {120, 132, 54, 62, 57, 105};
  for (int i = 0; i < 6; ++i) {
    (new QLabel(QString::fromUtf8(labels[i]), client))
        ->setGeometry(24, 16 + 48 * i, labelWidths[i], 13);
    if (i < 5) (new QLineEdit(client))->setGeometry(24, 32 + 48 * i, width - 52, 21);
  }
  auto* memo = new QPlainTextEdit(client);
  memo->setGeometry(24, 272, 249, 89);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Button(client, store, {storeLeft, 392, storeWidth, 25});
  Button(client, "Zrušiť", {200, 392, 75, 25});
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QMainWindow main(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  main.setWindowTitle(QStringLiteral("Databáza rastlín"));
  // The menu, with the access letters the program gives it.
  QMenu* program = main.menuBar()->addMenu(QStringLiteral("&Program"));
  for (const char* c : {"&Uložiť zmeny", "&Minimalizovať", "&Zavrieť"})
    program->addAction(QString::fromUtf8(c));
  QMenu* edit = main.menuBar()->addMenu(QStringLiteral("Úp&ravy"));
  edit->addMenu(QStringLiteral("&Vložiť"))->addAction(QStringLiteral("&Nový záznam"));
  edit->addAction(QStringLiteral("&Upraviť záznam"))->setEnabled(false);
  edit->addAction(QStringLiteral("&Zoradiť"));

  auto* client = new QWidget;
  client->setFont(Sans());
  main.setCentralWidget(client);
  auto* list = new QListWidget(client);
  list->setGeometry(16, 8, 273, 281);
  list->setFont(Serif());
  list->setUniformItemSizes(true);
  list->setItemDelegate(new FixedHeight(list));

  // The detail fields, each below its label; the Latin names in italics.
  struct Field {
    const char* label;
    QRect labelAt;
    QRect fieldAt;
    bool italic;
  };
  const Field fields[] = {
      {"Názov v latinskom jazyku", {16, 297, 155, 19}, {16, 315, 273, 27}, true},
      {"Názov v slovenskom jazyku", {16, 342, 169, 19}, {16, 360, 273, 27}, false},
      {"Čeľaď (lat.)", {16, 391, 73, 19}, {16, 407, 273, 27}, true},
      {"Čeľaď (slov.)", {16, 438, 83, 19}, {16, 457, 273, 27}, false},
      {"Farba kvetu", {16, 486, 73, 19}, {16, 502, 273, 27}, false},
  };
  for (const Field& f : fields) {
    auto* label = new QLabel(QString::fromUtf8(f.label), client);
    label->setGeometry(f.labelAt);
    label->setFont(Serif());
    auto* e = new QLineEdit(client);
    e->setGeometry(f.fieldAt);
    e->setReadOnly(true);
    e->setFont(Serif(f.italic));
  }
  auto* memoLabel = new QLabel(QStringLiteral("Charakteristika rastliny"), client);
  memoLabel->setGeometry(16, 535, 138, 19);
  memoLabel->setFont(Serif());
  auto* memo = new QPlainTextEdit(client);
  memo->setGeometry(16, 554, 273, 87);
  memo->setReadOnly(true);
  memo->setFont(Serif());
  QPushButton* add = Button(client, "Nový záznam", {16, 649, 121, 25});
  add->setFont(Serif());
  QPushButton* change = Button(client, "Upraviť záznam", {161, 649, 120, 25});
  change->setFont(Serif());
  change->setEnabled(false);
  (new QWidget(client))->setGeometry(296, 8, 969, 665);
  QPushButton* save = Button(client, "Ulož", {296, 650, 73, 25});
  save->setFont(Serif());
  save->hide();
  Button(client, "Utrieď", {376, 648, 75, 25})->hide();
  auto* fileName = new QLineEdit(QStringLiteral("Zoznam"), client);
  fileName->setGeometry(16, 710, 81, 21);
  fileName->hide();

  // The data, as the program's start has it: loaded (a missing or unreadable file leaves the
  // list empty, as it does there after its notice), locked, sorted, listed.
  try {
    LoadTable("Zoznam");
  } catch (const std::exception&) {
  }
  LockCatalogue("Zoznam");
  SortBySlovakName();
  for (int k = 1; k <= RecordCount; ++k) list->addItem(ToQString(Records[k].SlovakName.Text()));

  QMainWindow* editDialog = RecordDialog("Úprava záznamu", 304, "Uložiť zmeny", 112, 75);
  QMainWindow* newDialog = RecordDialog("Nový záznam", 302, "Vložiť záznam", 104, 83);
  QMainWindow* closing = Dialog(QStringLiteral("Ukončenie programu"), 304, 135,
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* question = new QLabel(QStringLiteral("Majú sa zmeny vykonané v databáze uložiť?"),
                              closing->centralWidget());
  question->setGeometry(19, 32, 262, 16);
  question->setFont(Sans(12));
  const char* answers[] = {"Áno", "Nie", "Zrušiť"};
  for (int i = 0; i < 3; ++i)
    Button(closing->centralWidget(), answers[i], {16 + 96 * i, 80, 75, 25});

  QuitOnFirstPaint quit;
  main.installEventFilter(&quit);
  main.setGeometry(main.screen()->availableGeometry());
  main.showMaximized();
  // The first in the tab order, as there: the focus starts on it, its frame drawn at once.
  main.setAttribute(Qt::WA_KeyboardFocusChange);
  add->setFocus(Qt::TabFocusReason);
  const int result = QApplication::exec();
  delete editDialog;
  delete newDialog;
  delete closing;
  return result;
}
