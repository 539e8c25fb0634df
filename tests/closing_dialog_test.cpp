// SPDX-License-Identifier: GPL-3.0-or-later
// The closing dialog: its design, where it appears, and its three answers, under the
// program's real message loop, so that "the program ended" is the loop ending.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "data/plant_table.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"

namespace {

// The save's success message; the Yes tests compare the recorded box with it, or with it followed
// by a note when the file was replaced.
const QString kSaved = QString::fromUtf8("Zmeny boli úspešne uložené.");

// Counts the top-level widgets that are shown, so a second close request can be seen to open no
// further window.
int VisibleTopLevelWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow()) ++n;
  return n;
}

void Click(TButton* button) {
  // Clicks through QTest on the underlying widget, so the button's handler runs as it would for a
  // real mouse click.
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
}

class ClosingDialogTest : public ProgramWithBoxesTest {
 protected:
  void SetUp() override {
    ProgramWithBoxesTest::SetUp();
    // Each test gets a 16 by 16 JPEG of one colour in its folder before the program starts.
    WriteJpeg("pozadie.jpg", 16, 16, qRgb(40, 120, 40));
  }

  // A started program with three records and one more appended through the dialog, so that
  // the table differs from the data file.
  void StartWithAChange() {
    WriteDataFile({Plant("Ruža"_ansi, "Rosa"), Plant("Astra", "Aster"), Plant("Mak", "Papaver")});
    // Keeps the data file's bytes from before the change, so tests can later check that the file
    // is untouched, or what the backup holds.
    fileBefore_ = ReadFile("Zoznam");
    Start();
    Form1->Novzznam1->Action()->trigger();
    TypeText(Form3->Edit2, "Šalvia");
    TypeText(Form3->Edit1, "Salvia");
    // Button1 of the record dialog appends the record; the two asserts below confirm that the
    // table now differs from the file.
    Click(Form3->Button1);
    ASSERT_EQ(RecordCount, 4);
    ASSERT_NE(TableAsFile(), fileBefore_);
    // Forgets the boxes seen so far, so later checks count only those caused by the closing
    // dialog.
    Boxes().Clear();
  }

  std::string fileBefore_;
};

// ---------------------------------------------------------------------------------------
// The design

struct ButtonRow {
  // A pointer to member, so that each row of the table can reach its own button on Form4.
  TButton* TForm4::*member;
  const char* name;
  const char* caption;  // UTF-8
  TBounds bounds;
  int tabOrder;
};

// Bounds are left, top, width and height, as ToRect reads them; the tab order runs 0 to 2 from
// left to right.
const ButtonRow kButtons[] = {
    {&TForm4::Button1, "Button1", "Áno", {16, 80, 75, 25}, 0},
    {&TForm4::Button2, "Button2", "Nie", {112, 80, 75, 25}, 1},
    {&TForm4::Button3, "Button3", "Zrušiť", {208, 80, 75, 25}, 2},
};

QRect ToRect(const TBounds& b) {
  return QRect(b.Left, b.Top, b.Width, b.Height);
}

TEST_F(ClosingDialogTest, CaptionBorderAndControlsAsDesigned) {
  WriteDataFile({});
  Start();
  // The dialog exists once the program has started, but it stays hidden until it is asked for.
  EXPECT_FALSE(Form4->Visible());
  EXPECT_EQ(ToQString(Form4->Caption()), QString::fromUtf8("Ukončenie programu"));
  EXPECT_EQ(Form4->Widget()->windowTitle(), QString::fromUtf8("Ukončenie programu"));
  EXPECT_EQ(Form4->Menu(), nullptr);
  EXPECT_EQ(Form4->Font().Name, "MS Sans Serif");
  EXPECT_EQ(Form4->Font().Height, -11);
  // A dialog border with a close box, no minimise or maximise box; neither modal nor on top.
  const Qt::WindowFlags flags = Form4->Widget()->windowFlags();
  // Masking with WindowType_Mask compares only the window type, ignoring the hint flags tested
  // below.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(Form4->Widget()->windowModality(), Qt::NonModal);
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(Form4->Widget()->minimumSize(), Form4->Widget()->maximumSize()) << "fixed size";

  // Four controls: the label and the three buttons in kButtons.
  ASSERT_EQ(Form4->Controls().size(), 4u);
  auto* label = dynamic_cast<TLabel*>(Form4->FindControl("Label1"));
  ASSERT_EQ(label, Form4->Label1);
  EXPECT_EQ(ToQString(label->Caption()),
            QString::fromUtf8("Majú sa zmeny vykonané v databáze uložiť?"));
  EXPECT_EQ(label->Widget()->geometry(), QRect(19, 32, 262, 16));
  EXPECT_EQ(label->Font().Name, "MS Sans Serif");
  EXPECT_EQ(label->Font().Height, -13);
  // A tab order of -1 keeps the label out of the tab chain.
  EXPECT_EQ(label->TabOrder(), -1);
  for (const ButtonRow& row : kButtons) {
    SCOPED_TRACE(row.name);
    TButton* button = Form4->*row.member;
    EXPECT_EQ(Form4->FindControl(row.name), button);
    EXPECT_EQ(ToQString(button->Caption()), QString::fromUtf8(row.caption));
    EXPECT_EQ(button->Widget()->geometry(), ToRect(row.bounds));
    EXPECT_EQ(button->TabOrder(), row.tabOrder);
    EXPECT_TRUE(button->Enabled());
    EXPECT_TRUE(button->Visible());
    // The buttons sit in the client area, so their geometry is measured from it and not from the
    // frame.
    EXPECT_EQ(button->Widget()->parentWidget(), Form4->Client());
  }
}

TEST_F(ClosingDialogTest, ShownByTheMenuAtTheCentreWithTheFocusOnYes) {
  WriteDataFile({Plant("Mak")});
  Start();
  Form1->Zavrie1->Action()->trigger();
  ASSERT_TRUE(WaitUntilShown(Form4));
  EXPECT_EQ(Form4->Client()->size(), QSize(304, 135));
  const QRect available = Form4->Widget()->screen()->availableGeometry();
  const QPoint centre = Form4->Widget()->frameGeometry().center();
  // Allows one pixel of rounding when comparing the frame's centre with the centre of the
  // available area.
  EXPECT_LE(std::abs(centre.x() - available.center().x()), 1) << centre.x();
  EXPECT_LE(std::abs(centre.y() - available.center().y()), 1) << centre.y();
  EXPECT_EQ(Form4->Widget()->focusWidget(), Form4->Button1->Widget());
  // Not modal: the main window stays usable.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(Form1->Widget()->isEnabled());
  EXPECT_TRUE(Form1->Visible());
  SaveScreenshot(Form4->Widget(), "closing_dialog");

  // Shown again after the focus moved on, it starts on "Áno" once more.
  Form4->Button3->Widget()->setFocus();
  Click(Form4->Button3);
  ASSERT_FALSE(Form4->Visible());
  Form1->Zavrie1->Action()->trigger();
  ASSERT_TRUE(WaitUntilShown(Form4));
  EXPECT_EQ(Form4->Widget()->focusWidget(), Form4->Button1->Widget());
  // Cancelling shows no message box.
  EXPECT_TRUE(Boxes().Records().empty());
}

// Opened while a stay-on-top record dialog is shown, the closing dialog is above it and has
// the keyboard; the record dialog is kept on top again once the closing dialog is gone.
TEST_F(ClosingDialogTest, OpensAboveTheRecordDialogsWhichAreOnTopAgainAfterwards) {
  WriteDataFile({Plant("Mak")});
  Start();
  for (TForm* form : std::initializer_list<TForm*>{Form2, Form3, Form4})
    EXPECT_EQ(form->Owner(), Form1) << "goes with the main window";
  Form1->Novzznam1->Action()->trigger();
  ASSERT_TRUE(Form3->Visible());
  // The record dialog is kept on top while it is alone, loses that while the closing dialog is
  // active, and gets it back afterwards.
  EXPECT_TRUE(Form3->KeptOnTop());
  Form1->Zavrie1->Action()->trigger();
  ASSERT_TRUE(WaitUntilShown(Form4));
  // Activation goes through the window system and may come later, so the test waits for it before
  // checking focus.
  ASSERT_TRUE(WaitUntil([] { return Form4->Widget()->isActiveWindow(); }));
  EXPECT_FALSE(Form3->KeptOnTop());
  EXPECT_TRUE(Form4->Widget()->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), Form4->Button1->Widget());
  Click(Form4->Button3);
  EXPECT_FALSE(Form4->Visible());
  EXPECT_TRUE(Form3->Visible());
  EXPECT_TRUE(Form3->KeptOnTop());
  EXPECT_TRUE(Boxes().Records().empty());
}

TEST_F(ClosingDialogTest, ChoosingCloseTwiceLeavesOneDialog) {
  WriteDataFile({Plant("Mak")});
  Start();
  const int before = VisibleTopLevelWindows();
  Form1->Zavrie1->Action()->trigger();
  // Pump lets queued events run, so the second request meets a dialog that is already shown.
  Pump();
  Form1->Zavrie1->Action()->trigger();
  Pump();
  EXPECT_TRUE(Form4->Visible());
  // Exactly one more window than before: the second request reused the dialog.
  EXPECT_EQ(VisibleTopLevelWindows(), before + 1);
  // Nothing was saved or closed.
  EXPECT_TRUE(Form1->Visible());
  EXPECT_TRUE(Boxes().Records().empty());
}

// ---------------------------------------------------------------------------------------
// The answers

TEST_F(ClosingDialogTest, YesSavesShowsTheMessageAndEndsTheProgram) {
  StartWithAChange();
  std::string table;
  Boxes().ExpectBox();  // the save's message
  // RunProgram runs the steps inside the real message loop; run.ended means Yes ended that loop.
  const LoopResult run = RunProgram({[&] {
    Form1->Zavrie1->Action()->trigger();
    // Reads the table after the close request but before Yes, so the file can be checked against
    // it after the save.
    table = TableAsFile();
    Click(Form4->Button1);
  }});
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(Form1->Visible());
  EXPECT_EQ(ReadFile("Zoznam"), table);
  ASSERT_EQ(Boxes().Records().size(), 1u);
  EXPECT_EQ(Boxes().Records()[0].text, kSaved);
  // The success box has no icon, and the application title as its caption.
  EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(Boxes().Records()[0].caption, ToQString(Application->Title()));
}

TEST_F(ClosingDialogTest, YesKeepsWhatAnotherProgramWroteMeanwhileAndSaysWhere) {
  StartWithAChange();
  // Another program replaces the data file while this one runs.
  WriteFile("Zoznam.other", fileBefore_ + fileBefore_);
  // The rename replaces the directory entry, as a save by another program would, while this
  // program still holds the old contents.
  std::filesystem::rename("Zoznam.other", "Zoznam");
  std::string table;
  Boxes().ExpectBox();  // the save's message
  const LoopResult run = RunProgram({[&] {
    Form1->Zavrie1->Action()->trigger();
    table = TableAsFile();
    Click(Form4->Button1);
  }});
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(ReadFile("Zoznam"), table);
  // The other program's contents are moved aside to the backup name, and the data file holds this
  // program's table.
  EXPECT_EQ(ReadFile("Zoznam.bak"), fileBefore_ + fileBefore_);
  ASSERT_EQ(Boxes().Records().size(), 1u);
  // The note comes after a blank line, written with CR LF pairs, and names both files.
  EXPECT_EQ(Boxes().Records()[0].text,
            kSaved + QString::fromUtf8("\r\n\r\nSúbor \"Zoznam\" medzitým zmenil iný program; "
                                       "jeho obsah zostal zachovaný pod menom \"Zoznam.bak\"."));
}

TEST_F(ClosingDialogTest, NoEndsTheProgramAndLeavesTheFileAsItWas) {
  StartWithAChange();
  const LoopResult run = RunProgram({[&] {
    Form1->Zavrie1->Action()->trigger();
    Click(Form4->Button2);
  }});
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(Form1->Visible());
  // No keeps the file as it was before the record was added, and shows no box.
  EXPECT_EQ(ReadFile("Zoznam"), fileBefore_);
  EXPECT_TRUE(Boxes().Records().empty());
}

// Going back: the button, the close box, and the window system's close request to the
// dialog all hide it and change nothing; the program goes on until "Nie".
struct BackWay {
  const char* label;
  void (*goBack)();
};

class GoingBack : public ClosingDialogTest, public ::testing::WithParamInterface<BackWay> {};

TEST_P(GoingBack, HidesTheDialogAndChangesNothing) {
  StartWithAChange();
  std::string table;
  bool hidden = false;
  bool mainShown = false;
  bool fileKept = false;
  bool tableKept = false;
  // Step one asks and goes back; step two records the state; step three asks again and answers No,
  // which is what ends the loop.
  const LoopResult run = RunProgram({
      [&] {
        Form1->Zavrie1->Action()->trigger();
        table = TableAsFile();
        GetParam().goBack();
      },
      [&] {
        hidden = !Form4->Visible();
        // The main window must still be shown and still maximised.
        mainShown = Form1->Visible() && Form1->WindowState() == TWindowState::Maximized;
        fileKept = ReadFile("Zoznam") == fileBefore_;
        tableKept = TableAsFile() == table;
      },
      // The dialog can be asked for again and answered.
      [&] {
        Form1->Zavrie1->Action()->trigger();
        Click(Form4->Button2);
      },
  });
  EXPECT_TRUE(run.ended);
  // Three steps run means going back did not end the program early.
  EXPECT_EQ(run.stepsRun, 3) << "the program ended before its last step";
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(mainShown);
  EXPECT_TRUE(fileKept);
  EXPECT_TRUE(tableKept);
  EXPECT_TRUE(Boxes().Records().empty());
}

// The three ways go through the Cancel button, the form's own Close, and a close request on the
// dialog's QWindow.
INSTANTIATE_TEST_SUITE_P(Ways, GoingBack,
                         ::testing::Values(BackWay{"CancelButton", [] { Click(Form4->Button3); }},
                                           BackWay{"CloseBox", [] { Form4->Close(); }},
                                           BackWay{
                                               "WindowSystemCloseRequest",
                                               [] { Form4->Widget()->windowHandle()->close(); }}),
                         [](const auto& p) { return std::string(p.param.label); });

// A close request that comes to the main window from outside, as from the task bar or the
// window manager: it asks through the closing dialog instead of ending the program.
struct OutsideClose {
  const char* label;
  void (*request)();
};

class CloseFromOutside : public ClosingDialogTest,
                         public ::testing::WithParamInterface<OutsideClose> {};

TEST_P(CloseFromOutside, ShowsTheClosingDialogAndKeepsTheProgram) {
  StartWithAChange();
  bool asked = false;
  bool mainShown = false;
  bool fileKept = false;
  // The steps are the request, a check that the dialog is shown and nothing was saved, and then No
  // to end the loop.
  const LoopResult run = RunProgram({
      [&] { GetParam().request(); },
      [&] {
        asked = Form4->Visible();
        mainShown = Form1->Visible();
        fileKept = ReadFile("Zoznam") == fileBefore_;
      },
      [&] { Click(Form4->Button2); },
  });
  EXPECT_TRUE(run.ended);
  // Three steps run means the outside request alone did not end the program.
  EXPECT_EQ(run.stepsRun, 3) << "the close request ended the program";
  EXPECT_TRUE(asked);
  EXPECT_TRUE(mainShown);
  EXPECT_TRUE(fileKept);
  EXPECT_TRUE(Boxes().Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseFromOutside,
    ::testing::Values(OutsideClose{"WidgetClose", [] { Form1->Widget()->close(); }},
                      OutsideClose{"WindowSystemCloseRequest",
                                   [] { Form1->Widget()->windowHandle()->close(); }},
                      OutsideClose{"CloseEvent",
                                   [] {
                                     // The close event is sent straight to the widget without
                                     // QWidget::close, so the main window's event handling itself
                                     // must route it to the dialog.
                                     QCloseEvent event;
                                     QApplication::sendEvent(Form1->Widget(), &event);
                                   }}),
    [](const auto& p) { return std::string(p.param.label); });

// Run as an unprivileged user by the test below: "Áno" on a read-only data file.
TEST_F(ClosingDialogTest, YesWithAFailingSaveAsUnprivilegedUser) {
  // Runs only inside the child process that RunTestUnprivileged starts; in a normal run it is
  // skipped.
  if (!RunsAsUnprivilegedChild()) GTEST_SKIP() << "runs only in the child of the test below";
  // Root ignores file permissions, so the chmod below would not make the save fail.
  ASSERT_NE(geteuid(), 0u) << "permissions would not apply";
  // In the folder its parent made for it, which is its HOME and TMPDIR too.
  const char* tmp = std::getenv("TMPDIR");
  const char* home = std::getenv("HOME");
  ASSERT_NE(tmp, nullptr);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(std::string(tmp), std::string(home));
  EXPECT_EQ(Dir().parent_path(), std::filesystem::path(tmp));
  // rfind with start position 0 is a prefix test: the folder's name must begin with
  // "rastliny-child-".
  EXPECT_EQ(std::filesystem::path(tmp).filename().string().rfind("rastliny-child-", 0), 0u) << tmp;
  StartWithAChange();
  // Making the file read-only makes the save on Yes fail.
  ASSERT_EQ(chmod("Zoznam", 0444), 0);
  const std::string table = TableAsFile();
  bool dialogShown = false;
  bool mainShown = false;
  std::size_t boxesAfterYes = 0;
  Boxes().ExpectBox();  // the save's error
  const LoopResult run = RunProgram({
      [&] {
        Form1->Zavrie1->Action()->trigger();
        Click(Form4->Button1);
      },
      [&] {
        dialogShown = Form4->Visible();
        mainShown = Form1->Visible();
        // Read in the next step: after the failed Yes, the dialog is still shown and only the
        // error box was recorded.
        boxesAfterYes = Boxes().Records().size();
      },
      // The user gives up and leaves without saving.
      [&] { Click(Form4->Button2); },
  });
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.stepsRun, 3) << "the failed save ended the program";
  EXPECT_TRUE(dialogShown);
  EXPECT_TRUE(mainShown);
  EXPECT_EQ(boxesAfterYes, 1u);
  ASSERT_EQ(Boxes().Records().size(), 1u) << "the error box, and no success message";
  // The error box carries this text and a Critical icon, and no success message follows it.
  EXPECT_EQ(Boxes().Records()[0].text, "File access denied.");
  EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(ReadFile("Zoznam"), fileBefore_);
  // The unsaved record is still in the table, so the user's change is not lost.
  EXPECT_EQ(TableAsFile(), table);
}

TEST_F(ClosingDialogTest, YesWithAFailingSaveKeepsTheProgramAndTheDialogOpen) {
  // Starts the test above as an unprivileged user in a child process and passes only if that test
  // passed, printing the child's output otherwise.
  const UnprivilegedRun run =
      RunTestUnprivileged("ClosingDialogTest.YesWithAFailingSaveAsUnprivilegedUser");
  EXPECT_TRUE(run.passed) << run.output;
}

}  // namespace
