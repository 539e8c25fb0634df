// SPDX-License-Identifier: GPL-3.0-or-later
// ModalBoxRecorder: answers every modal box that opens while it is alive, so that a UI test
// never blocks on one, and records what each box showed.
//
//   ModalBoxRecorder boxes;               // answers with the default button from now on
//   Form1->Button9->Click();              // runs ShowMessage(...) inside
//   ASSERT_EQ(boxes.Records().size(), 1u);
//   EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("Zmeny boli úspešne uložené."));
//
// How it works: a short repeating timer asks QApplication::activeModalWidget(); the timer
// also fires inside the box's own nested event loop, so the box is seen while exec() runs.
// A QMessageBox is recorded (caption, text, icon, button texts) and one of its buttons is
// clicked: the next queued answer if there is one, otherwise its default button, otherwise
// its escape button, otherwise its first. Any other modal widget is recorded with its caption
// and rejected or closed. A box nobody expected is answered all the same, so a test fails on
// its assertions instead of hanging.
//
// Inspect, when set, runs with the live box before it is answered (to check its geometry,
// its modality, or which other windows are blocked). When Inspect closes the box itself, e.g.
// by sending it Enter or Esc, the record names the button that closed it and no other button
// is pressed.
//
// Create the recorder after the QApplication (see EnsureTestApplication).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

struct ModalBoxRecord {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // in the order the box shows them
  QString pressed;      // the text of the button that was clicked; empty for other widgets
  bool isMessageBox = true;
  bool answerFound = true;  // false when a queued answer named no button of the box
};

class ModalBoxRecorder {
 public:
  explicit ModalBoxRecorder(int intervalMs = 10);
  ~ModalBoxRecorder();
  ModalBoxRecorder(const ModalBoxRecorder&) = delete;
  ModalBoxRecorder& operator=(const ModalBoxRecorder&) = delete;

  // The next box that opens is answered with the button of this text ('&' markers ignored);
  // answers are used in the order queued, one per box.
  void QueueAnswer(const QString& buttonText);

  // Runs with each box before it is answered.
  std::function<void(QWidget* box)> Inspect;

  const std::vector<ModalBoxRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  void Poll();
  QTimer timer_;
  std::deque<QString> answers_;
  std::vector<ModalBoxRecord> records_;
  QPointer<QWidget> answering_;  // the box being answered, not to be recorded twice
};

// Makes sure a QApplication exists for tests that build forms without the start sequence.
void EnsureTestApplication();
