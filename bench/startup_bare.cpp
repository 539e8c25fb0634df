// A bare Qt program that builds the same kinds and numbers of widgets as the program's start
// (a maximised main window with a menu, a list of the names in "Zoznam", the detail fields,
// the picture area, and three hidden dialogs) and quits on its first paint. It is the floor
// the program's start is measured against.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "bench/quit_on_first_paint.h"

namespace {

QFont Serif() {
  QFont f("Liberation Serif");
  f.setPixelSize(16);
  return f;
}

QFont Sans(int pixels) {
  QFont f("Liberation Sans");
  f.setPixelSize(pixels);
  return f;
}

// A dialog of six labelled edits (the last a multi-line one) and two buttons.
QWidget* RecordDialog(const QString& caption) {
  auto* w = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowStaysOnTopHint);
  w->setWindowTitle(caption);
  w->setFixedSize(304, 432);
  w->setFont(Sans(11));
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(QStringLiteral("Pole %1").arg(i), w);
    label->setGeometry(24, 16 + 48 * i, 130, 13);
    if (i < 5) {
      (new QLineEdit(w))->setGeometry(24, 32 + 48 * i, 250, 21);
    } else {
      auto* memo = new QPlainTextEdit(w);
      memo->setGeometry(24, 272, 249, 89);
      memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
  }
  (new QPushButton(QStringLiteral("Uložiť"), w))->setGeometry(112, 392, 75, 25);
  (new QPushButton(QStringLiteral("Zrušiť"), w))->setGeometry(200, 392, 75, 25);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QMainWindow main(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  main.setWindowTitle(QStringLiteral("Databáza rastlín"));
  main.setFont(Sans(11));
  QMenu* program = main.menuBar()->addMenu(QStringLiteral("&Program"));
  for (const char* c : {"&Uložiť zmeny", "&Minimalizovať", "&Zavrieť"})
    program->addAction(QString::fromUtf8(c));
  QMenu* edit = main.menuBar()->addMenu(QStringLiteral("Ú&pravy"));
  edit->addMenu(QStringLiteral("&Vložiť"))->addAction(QStringLiteral("&Nový záznam"));
  edit->addAction(QStringLiteral("&Upraviť záznam"))->setEnabled(false);
  edit->addAction(QStringLiteral("&Zoradiť"));

  auto* client = new QWidget;
  main.setCentralWidget(client);
  auto* list = new QListWidget(client);
  list->setGeometry(16, 8, 273, 281);
  list->setFont(Serif());
  list->setUniformItemSizes(true);  // every entry is one line of the same font
  // The names, as the program would list them: the Slovak name of each 471-byte record.
  QFile file(QStringLiteral("Zoznam"));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + 471 <= bytes.size(); at += 471) {
      const int length = static_cast<unsigned char>(bytes[at + 51]);
      list->addItem(QString::fromLatin1(bytes.constData() + at + 52, length));
    }
  }
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(QStringLiteral("Pole %1").arg(i), client);
    label->setGeometry(16, 297 + 45 * i, 155, 19);
    label->setFont(Serif());
    if (i < 5) {
      auto* e = new QLineEdit(client);
      e->setGeometry(16, 315 + 45 * i, 273, 27);
      e->setReadOnly(true);
      e->setFont(Serif());
    }
  }
  auto* memo = new QPlainTextEdit(client);
  memo->setGeometry(16, 554, 273, 87);
  memo->setReadOnly(true);
  memo->setFont(Serif());
  (new QPushButton(QStringLiteral("Nový záznam"), client))->setGeometry(16, 649, 121, 25);
  (new QPushButton(QStringLiteral("Upraviť záznam"), client))->setGeometry(161, 649, 120, 25);
  (new QWidget(client))->setGeometry(296, 8, 969, 665);
  (new QPushButton(QStringLiteral("Ulož"), client))->hide();
  (new QPushButton(QStringLiteral("Utrieď"), client))->hide();
  (new QLineEdit(QStringLiteral("Zoznam"), client))->hide();

  QWidget* edit_dialog = RecordDialog(QStringLiteral("Úprava záznamu"));
  QWidget* new_dialog = RecordDialog(QStringLiteral("Nový záznam"));
  QWidget closing(nullptr, Qt::Dialog);
  closing.setFixedSize(304, 135);
  (new QLabel(QStringLiteral("Majú sa zmeny vykonané v databáze uložiť?"), &closing))
      ->setGeometry(19, 32, 262, 16);
  for (int i = 0; i < 3; ++i)
    (new QPushButton(QStringLiteral("Tlačidlo"), &closing))->setGeometry(16 + 96 * i, 80, 75, 25);

  QuitOnFirstPaint quit;
  main.installEventFilter(&quit);
  main.setGeometry(main.screen()->availableGeometry());
  main.showMaximized();
  const int result = QApplication::exec();
  delete edit_dialog;
  delete new_dialog;
  return result;
}
