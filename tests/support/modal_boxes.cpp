// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/modal_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include "tests/support/menu_text.h"
#include "toolkit/application.h"

ModalBoxRecorder::ModalBoxRecorder(int intervalMs, Mode mode) : mode_(mode) {
  timer_.setInterval(intervalMs);
  // Each tick runs Poll, so a box is noticed within one interval of opening, while its own modal
  // loop runs.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalBoxRecorder::~ModalBoxRecorder() {
  timer_.stop();
  // Answers still queued at this point belong to boxes the test expected that never showed.
  if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " expected box(es) never opened";
}

void ModalBoxRecorder::ExpectBox(const QString& answer) {
  answers_.push_back(answer);
}

void ModalBoxRecorder::ExpectBoxes(int count) {
  // An empty answer records the box but leaves the choice to the fallbacks in Poll, usually the
  // default button.
  for (int i = 0; i < count; ++i) answers_.emplace_back();
}

void ModalBoxRecorder::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // answering_ holds the widget already handled, so a box still visible on the next tick is not
  // recorded or answered twice.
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
  record.isMessageBox = box != nullptr;
  // In AnswerEvery mode every box counts as expected; otherwise a box is expected only while
  // queued answers remain, each box taking the next one in order.
  record.expected = mode_ == Mode::AnswerEvery || !answers_.empty();
  QString wanted;
  if (!answers_.empty()) {
    wanted = answers_.front();
    answers_.pop_front();
  }
  if (!record.expected) {
    ADD_FAILURE() << "a box nobody expected opened: caption \"" << record.caption.toStdString()
                  << "\", text \"" << record.text.toStdString() << "\"";
  }

  if (record.expected && Inspect) Inspect(modal);
  if (!modal->isVisible()) {  // Inspect answered it, e.g. with a key press
    if (box != nullptr && box->clickedButton() != nullptr)
      record.pressed = Shown(box->clickedButton()->text());
    records_.push_back(record);
    return;
  }

  // A dialog that is not a message box is recorded before it is rejected, or closed if it is no
  // QDialog.
  if (box == nullptr) {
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
  // An unexpected box gets its escape button; an expected one the button whose shown text equals
  // the answer, so "Áno" matches "&Áno", the last such button winning. Then the default, escape
  // and first button are tried in turn.
  if (!record.expected) {
    press = box->escapeButton();
  } else if (!wanted.isEmpty()) {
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
    // A box with no button at all is rejected instead.
    box->reject();
  }
}

void EnsureTestApplication() {
  // Static, so the argument count and array stay valid after this returns, for anything that keeps
  // them.
  static int argc = 1;
  static char name[] = "toolkit_test";
  static char* argv[] = {name, nullptr};
  Application->Initialize(argc, argv);
}
