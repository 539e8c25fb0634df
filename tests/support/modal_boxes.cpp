// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/modal_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include "tests/support/menu_text.h"
#include "toolkit/application.h"

ModalBoxRecorder::ModalBoxRecorder(int intervalMs) {
  timer_.setInterval(intervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalBoxRecorder::~ModalBoxRecorder() {
  timer_.stop();
}

void ModalBoxRecorder::QueueAnswer(const QString& buttonText) {
  answers_.push_back(buttonText);
}

void ModalBoxRecorder::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || modal == answering_) return;
  answering_ = modal;

  ModalBoxRecord record;
  record.caption = modal->windowTitle();
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box != nullptr) {
    record.text = box->text();
    record.icon = box->icon();
    for (QAbstractButton* b : box->buttons()) record.buttons << Shown(b->text());
  }
  if (Inspect) Inspect(modal);
  if (!modal->isVisible()) {  // Inspect answered it, e.g. with a key press
    if (box != nullptr && box->clickedButton() != nullptr)
      record.pressed = Shown(box->clickedButton()->text());
    record.isMessageBox = box != nullptr;
    records_.push_back(record);
    return;
  }

  if (box == nullptr) {
    record.isMessageBox = false;
    records_.push_back(record);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    return;
  }

  const QList<QAbstractButton*> buttons = box->buttons();

  QAbstractButton* press = nullptr;
  if (!answers_.empty()) {
    const QString wanted = answers_.front();
    answers_.pop_front();
    for (QAbstractButton* b : buttons)
      if (Shown(b->text()) == wanted) press = b;
    record.answerFound = press != nullptr;
  }
  if (press == nullptr) press = box->defaultButton();
  if (press == nullptr) press = box->escapeButton();
  if (press == nullptr && !buttons.isEmpty()) press = buttons.front();
  record.pressed = press != nullptr ? Shown(press->text()) : QString();
  records_.push_back(record);
  if (press != nullptr) {
    press->click();
  } else {
    box->reject();
  }
}

void EnsureTestApplication() {
  static int argc = 1;
  static char name[] = "toolkit_test";
  static char* argv[] = {name, nullptr};
  Application->Initialize(argc, argv);
}
