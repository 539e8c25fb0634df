// SPDX-License-Identifier: GPL-3.0-or-later
// The UI tests' box recorder: it answers the boxes a test expects, as the test told it, and
// fails the test on any other box, which it closes so that the test goes on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "tests/support/modal_boxes.h"

namespace {

// Exercises the modal-box recorder against real Qt message boxes and a plain dialog. Each test
// makes a ModalBoxRecorder, queues expectations with or without an answer, opens boxes through
// Ask, and checks both what Ask returns and the ModalBoxRecord entries kept for every box.
// Expectations are used one per box in the order queued. A box with none left fails the
// surrounding test nonfatally and is closed with its escape button, and expectations still queued
// when the recorder ends fail it too.
class ModalBoxes : public ::testing::Test {
 protected:
  // Qt widgets need an application object, and creating it in SetUp gives every test one whatever
  // order or filter runs it.
  void SetUp() override { EnsureTestApplication(); }
};

// A modal question with three buttons, "Áno" the default and "Zrušiť" the escape; the text
// of the button that ended it.
QString Ask(const QString& text = QStringLiteral("Uložiť zmeny?")) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Otázka"), text);
  QPushButton* yes = box.addButton(QString::fromUtf8("&Áno"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("&Nie"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QString::fromUtf8("Zrušiť"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  // exec blocks in a local event loop, so the recorder must answer or close the box from inside it
  // before Ask can return.
  box.exec();
  // Removing the ampersand turns "&Áno" into "Áno". With no button clicked the result is an empty
  // QString.
  return box.clickedButton() != nullptr ? box.clickedButton()->text().remove('&') : QString();
}

// One parameter row: label names the generated test, answer goes to ExpectBox, pressed is the text
// Ask must return, found is the expected answerFound.
struct AnswerCase {
  const char* label;
  const char* answer;   // UTF-8; "" for the default
  const char* pressed;  // UTF-8
  bool found;
};

class ExpectedAnswer : public ModalBoxes, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ExpectedAnswer, PressesTheNamedButtonOrTheDefault) {
  const AnswerCase& c = GetParam();
  ModalBoxRecorder boxes;
  // An empty answer asks for the default button, so the Default row expects "Áno", the button Ask
  // made default.
  boxes.ExpectBox(QString::fromUtf8(c.answer));
  EXPECT_EQ(Ask(), QString::fromUtf8(c.pressed));
  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& record = boxes.Records()[0];
  EXPECT_TRUE(record.expected);
  EXPECT_EQ(record.answerFound, c.found);
  EXPECT_EQ(record.pressed, QString::fromUtf8(c.pressed));
  EXPECT_EQ(record.caption, "Otázka");
  EXPECT_EQ(record.text, QString::fromUtf8("Uložiť zmeny?"));
  EXPECT_EQ(record.icon, QMessageBox::Question);
  EXPECT_EQ(record.buttons.size(), 3);
  EXPECT_EQ(boxes.Pending(), 0u);
}

// NoSuchButton names a button the box lacks. The box is still counted as expected and gets its
// default "Áno", but answerFound is false.
INSTANTIATE_TEST_SUITE_P(Answers, ExpectedAnswer,
                         ::testing::Values(AnswerCase{"Default", "", "Áno", true},
                                           AnswerCase{"No", "Nie", "Nie", true},
                                           AnswerCase{"Cancel", "Zrušiť", "Zrušiť", true},
                                           AnswerCase{"NoSuchButton", "Možno", "Áno", false}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(ModalBoxes, ExpectationsAreUsedInTheOrderGiven) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox(QStringLiteral("Nie"));
  // With no argument the second expectation takes the default, so the two boxes return "Nie" and
  // then "Áno".
  boxes.ExpectBox();
  EXPECT_EQ(boxes.Pending(), 2u);
  EXPECT_EQ(Ask(QStringLiteral("prvá")), "Nie");
  EXPECT_EQ(boxes.Pending(), 1u);
  EXPECT_EQ(Ask(QStringLiteral("druhá")), QString::fromUtf8("Áno"));
  ASSERT_EQ(boxes.Records().size(), 2u);
  EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("prvá"));
  EXPECT_EQ(boxes.Records()[1].text, QString::fromUtf8("druhá"));
}

TEST_F(ModalBoxes, ABoxNobodyExpectedFailsTheTestAndIsClosedWithItsEscapeButton) {
  QString pressed;
  std::vector<ModalBoxRecord> records;
  // The recorder lives inside the checked block so its failure is raised and caught there. pressed
  // and records are copied out because the recorder is gone once the block ends.
  EXPECT_NONFATAL_FAILURE(
      {
        ModalBoxRecorder boxes;
        pressed = Ask(QStringLiteral("Disk je plný."));
        records = boxes.Records();
      },
      "a box nobody expected opened: caption \"Otázka\", text \"Disk je plný.\"");
  EXPECT_EQ(pressed, QString::fromUtf8("Zrušiť"));
  ASSERT_EQ(records.size(), 1u) << "recorded all the same";
  EXPECT_FALSE(records[0].expected);
  EXPECT_EQ(records[0].pressed, QString::fromUtf8("Zrušiť"));
}

TEST_F(ModalBoxes, ABoxBeyondTheExpectedOnesFailsTheTest) {
  // Only one expectation is queued, so the second box is unexpected and its text appears in the
  // failure message.
  EXPECT_NONFATAL_FAILURE(
      {
        ModalBoxRecorder boxes;
        boxes.ExpectBox();
        Ask(QStringLiteral("očakávaná"));
        Ask(QStringLiteral("navyše"));
      },
      "text \"navyše\"");
}

TEST_F(ModalBoxes, AnExpectedBoxThatNeverOpenedFailsTheTest) {
  // Two expectations and one box leave one queued when the recorder ends, which gives the count in
  // the message.
  EXPECT_NONFATAL_FAILURE(
      {
        ModalBoxRecorder boxes;
        boxes.ExpectBoxes(2);
        Ask();
      },
      "1 expected box(es) never opened");
}

TEST_F(ModalBoxes, AnotherModalWindowIsRejected) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox();
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Dialóg"));
  dialog.setModal(true);
  // A modal window that is not a message box is rejected, and recorded with isMessageBox false and
  // its window title as caption.
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_FALSE(boxes.Records()[0].isMessageBox);
  EXPECT_EQ(boxes.Records()[0].caption, QString::fromUtf8("Dialóg"));
}

TEST_F(ModalBoxes, AnsweringEveryBoxLeavesTheChecksToTheTest) {
  // AnswerEvery queues nothing, yet each box gets its default answer and is recorded as expected.
  ModalBoxRecorder boxes(ModalBoxRecorder::Mode::AnswerEvery);
  EXPECT_EQ(Ask(QStringLiteral("prvá")), QString::fromUtf8("Áno"));
  EXPECT_EQ(Ask(QStringLiteral("druhá")), QString::fromUtf8("Áno"));
  ASSERT_EQ(boxes.Records().size(), 2u);
  EXPECT_TRUE(boxes.Records()[0].expected);
  EXPECT_TRUE(boxes.Records()[1].expected);
}

}  // namespace
