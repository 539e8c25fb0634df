// SPDX-License-Identifier: GPL-3.0-or-later
// ModalBoxRecorder: answers the modal boxes a UI test expects, so that the test never blocks
// on one, records what each box showed, and fails the test on a box nobody expected.
//
//   ModalBoxRecorder boxes;
//   boxes.ExpectBox();                    // one box, answered with its default button
//   Form1->Button9->Click();              // runs ShowMessage(...) inside
//   ASSERT_EQ(boxes.Records().size(), 1u);
//   EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("Zmeny boli úspešne uložené."));
//
// How it works: a short repeating timer asks QApplication::activeModalWidget(); the timer
// also fires inside the box's own nested event loop, so the box is seen while exec() runs.
// A QMessageBox is recorded (caption, text, icon, button texts) and, when the test expected
// it, answered: with the button the expectation names, otherwise its default button,
// otherwise its escape button, otherwise its first. Any other modal widget is recorded with
// its caption and rejected or closed. Expectations are used in the order given, one per box.
//
// A box that opens with no expectation left fails the test with its caption and text, is
// recorded all the same (so that assertions on Records() see it), and is closed with its
// escape button, so that the test goes on instead of hanging. An expectation that no box
// used by the time the recorder goes fails the test too. A recorder made with AnswerEvery
// answers every box as if each had been expected: only for a test that checks every record
// against its own model of what should have opened.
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
  bool answerFound = true;  // false when the expected answer named no button of the box
  bool expected = true;     // false for a box that opened with no expectation left
};

class ModalBoxRecorder {
 public:
  enum class Mode { ExpectedOnly, AnswerEvery };
  explicit ModalBoxRecorder(int intervalMs = 10, Mode mode = Mode::ExpectedOnly);
  explicit ModalBoxRecorder(Mode mode) : ModalBoxRecorder(10, mode) {}
  ~ModalBoxRecorder();
  ModalBoxRecorder(const ModalBoxRecorder&) = delete;
  ModalBoxRecorder& operator=(const ModalBoxRecorder&) = delete;

  // The next box to open is expected; it is answered with the button of this text ('&'
  // markers ignored), or with no text as described above.
  void ExpectBox(const QString& answer = {});
  // The next `count` boxes are expected, each answered as ExpectBox() answers.
  void ExpectBoxes(int count);
  // Expectations not used yet.
  std::size_t Pending() const { return answers_.size(); }

  // Runs with each box before it is answered.
  std::function<void(QWidget* box)> Inspect;

  const std::vector<ModalBoxRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  void Poll();
  QTimer timer_;
  Mode mode_;
  std::deque<QString> answers_;
  std::vector<ModalBoxRecord> records_;
  QPointer<QWidget> answering_;  // the box being answered, not to be recorded twice
};

// Makes sure a QApplication exists for tests that build forms without the start sequence.
void EnsureTestApplication();
