// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, form creation, the message loop, the error box and the
// message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <stdexcept>

#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/message_box.h"

namespace {

// Checks the application object: the title and full-stop rules as parameter tables, then form
// creation, the message loop, requests to end, termination signals and the error and message
// boxes. Forms A, B and Q are reached through global pointers that CreateForm fills and
// DestroyForms clears. The events vector records what each OnCreate saw. A's OnCreate always
// throws, so each test that creates A first arms a ModalBoxRecorder for the error box. Timers
// queued before Run fire inside its loop and drive it until the main form closes, which ends Run.
struct TitleCase {
  const char* path;
  const char* title;  // UTF-8
};

class TitleFromPath : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleFromPath, FollowsTheTitleRule) {
  EXPECT_EQ(TitleFromExecutable(GetParam().path), FromQString(QString::fromUtf8(GetParam().title)));
}

// In these cases the title is the name after the last slash, cut at its first dot, so a dot in a
// folder is ignored and a leading dot leaves nothing. An all-lowercase name is kept as is. The
// others become one capital followed by lowercase, so "DaTa" gives "Data".
INSTANTIATE_TEST_SUITE_P(Cases, TitleFromPath,
                         ::testing::Values(TitleCase{"/usr/bin/rastliny", "rastliny"},
                                           TitleCase{"/usr/bin/RASTLINY.bin", "Rastliny"},
                                           TitleCase{"/opt/a.b/Rast.Liny.exe", "Rast"},
                                           TitleCase{"rastliny", "rastliny"},
                                           TitleCase{"./DaTa", "Data"},
                                           TitleCase{"/x/ČEĽAĎ", "Čeľaď"},
                                           TitleCase{"/x/.hidden", ""}, TitleCase{"", ""}));

struct FullStopCase {
  const char* text;
  const char* expected;
};

class FullStop : public ::testing::TestWithParam<FullStopCase> {};

TEST_P(FullStop, AppendedWhenTheLastByteIsAboveIt) {
  EXPECT_EQ(WithFullStop(GetParam().text), GetParam().expected);
}

// A full stop is added only when the last byte compares above '.'. Thus '?', '/' and a digit get
// one, while '-', ')', a space and an empty text do not. The high byte gets one too, so the
// comparison treats bytes as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullStop,
    ::testing::Values(FullStopCase{"", ""}, FullStopCase{"File not found", "File not found."},
                      FullStopCase{"Done.", "Done."}, FullStopCase{"Why?", "Why?."},
                      FullStopCase{"Dash-", "Dash-"},                                // '-' < '.'
                      FullStopCase{"Slash/", "Slash/."},                             // '/' > '.'
                      FullStopCase{"Space ", "Space "}, FullStopCase{"(x)", "(x)"},  // ')' < '.'
                      FullStopCase{"Zoznam 1", "Zoznam 1."},
                      FullStopCase{"\xE1", "\xE1."}));  // a high byte

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureTestApplication(); }
  // Forms left behind by a test, including those a failed assertion skipped past, are destroyed
  // here, so the next test starts with no main form.
  void TearDown() override { Application->DestroyForms(); }
};

TEST_F(ApplicationTest, TitleIsThisExecutablesName) {
  // The title comes from the test binary's file name, which the title rule keeps unchanged because
  // it is all lowercase and has no dot.
  EXPECT_EQ(Application->Title(), "toolkit_application_test");
}

TFormDesign Plain(const char* caption) {
  TFormDesign d;
  d.Caption = caption;
  d.Bounds = {10, 10, 200, 100};
  return d;
}

class FormA : public TForm {
 public:
  FormA();
  TButton* Button1;
};
class FormB : public TForm {
 public:
  FormB();
};

// A form that asks, as the closing dialog does.
class FormQ : public TForm {
 public:
  FormQ() : TForm(Asking()) {}
  static TFormDesign Asking() {
    TFormDesign d = Plain("Q");
    d.AboveStayOnTop = true;
    return d;
  }
};

FormA* A = nullptr;
FormB* B = nullptr;
FormQ* Q = nullptr;
// Shared with the OnCreate handlers, which run inside CreateForm; the first test clears it before
// use.
std::vector<std::string> events;

FormA::FormA() : TForm(Plain("A")) {
  Button1 = new TButton(this, "Button1", {8, 8, 75, 25}, 0, "OK");
  OnCreate = [this] {
    // Seeing A == this shows that CreateForm sets the global pointer before OnCreate runs; the
    // throw then brings up the error box.
    events.push_back(A == this ? "A created, reference set" : "A created, no reference");
    throw std::runtime_error("File not found");
  };
}
FormB::FormB() : TForm(Plain("B")) {
  // B's handler checks that A's reference survived A's failed OnCreate.
  OnCreate = [] { events.push_back(A != nullptr ? "B created after A" : "B created alone"); };
}

TEST_F(ApplicationTest, CreateFormRunsOnCreateShowsItsExceptionAndGoesOn) {
  events.clear();
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // A's creation fails
  // The failed OnCreate stops neither this call nor the next, and A still becomes the main form.
  Application->CreateForm(A);
  Application->CreateForm(B);
  EXPECT_EQ(events, std::vector<std::string>({"A created, reference set", "B created after A"}));
  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& box = boxes.Records()[0];
  // The box text follows the full-stop rule, and its caption is the application title.
  EXPECT_EQ(box.text, "File not found.");
  EXPECT_EQ(box.caption, "toolkit_application_test");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QStringList({"OK"}));
  EXPECT_EQ(Application->MainForm(), A);
  EXPECT_EQ(Application->Forms(), std::vector<TForm*>({A, B}));
  EXPECT_FALSE(A->Visible());
  EXPECT_FALSE(B->Visible());
  // DestroyForms clears the global references it was given, empties the form list and drops the
  // main form.
  Application->DestroyForms();
  EXPECT_EQ(A, nullptr);
  EXPECT_EQ(B, nullptr);
  EXPECT_TRUE(Application->Forms().empty());
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ApplicationTest, EveryLaterFormIsOwnedByTheMainForm) {
  ModalBoxRecorder boxes;  // A's creation fails
  boxes.ExpectBox();
  Application->CreateForm(A);
  Application->CreateForm(B);
  EXPECT_EQ(A->Owner(), nullptr);
  EXPECT_EQ(B->Owner(), A);
  // B is parented to A's widget yet remains a top-level window of its own.
  EXPECT_EQ(B->Widget()->parentWidget(), A->Widget());
  EXPECT_TRUE(B->Widget()->isWindow());
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  // The second round shows that Run and DestroyForms leave the application ready to create forms
  // and run again.
  for (int round = 0; round < 2; ++round) {  // the start sequence can run again
    ModalBoxRecorder boxes;
    boxes.ExpectBox();  // A's creation fails
    Application->CreateForm(A);
    Application->CreateForm(B);
    bool shownWhileRunning = false;
    // Inside the loop, Run has shown A but not B. Showing B and then closing A ends Run, since
    // only the main form's close does that.
    A->Button1->OnClick = [&] {
      shownWhileRunning = A->Visible() && !B->Visible();
      B->Show();
      A->Close();
    };
    // A zero-delay timer fires only once Run has entered the event loop.
    QTimer::singleShot(0, [] { QTest::mouseClick(A->Button1->Widget(), Qt::LeftButton); });
    Application->Run();
    EXPECT_TRUE(shownWhileRunning) << round;
    EXPECT_FALSE(A->Visible()) << round;
    Application->DestroyForms();
  }
}

TEST_F(ApplicationTest, ClosingAnotherFormDoesNotEndTheLoop) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // A's creation fails
  Application->CreateForm(A);
  Application->CreateForm(B);
  bool mainStillShown = false;
  // B is shown and closed early. The check at 30 ms shows that the loop kept running and that A
  // stayed up.
  QTimer::singleShot(0, [] {
    B->Show();
    B->Close();
  });
  QTimer::singleShot(30, [&] {
    mainStillShown = A->Visible();
    A->Close();
  });
  Application->Run();
  EXPECT_TRUE(mainStillShown);
}

TEST_F(ApplicationTest, ARequestToEndWaitsForTheAnswerAndSaysWhetherTheProgramGoesOn) {
  ModalBoxRecorder boxes;  // A's creation fails
  boxes.ExpectBox();
  Application->CreateForm(A);
  Application->CreateForm(Q);
  // The handler shows the question form instead of ending, so RequestEnd(true) must keep events
  // flowing while it waits, or the 20 ms timers could never fire.
  Application->OnTerminate = [] { Q->Show(); };
  bool goesOnAfterCancel = false;
  bool questionAfterCancel = true;
  bool goesOnAfterEnd = true;
  QTimer::singleShot(0, [&] {
    // Cancelled: the question goes, the program goes on.
    QTimer::singleShot(20, [] { Q->Hide(); });
    // Hiding Q counts as a cancel: RequestEnd returns true and the question is gone.
    goesOnAfterCancel = Application->RequestEnd(true);
    questionAfterCancel = Q->Visible();
    // Answered by ending the program.
    QTimer::singleShot(20, [] { A->Close(); });
    // Closing the main form answers by ending, so this call returns false and Run then returns.
    goesOnAfterEnd = Application->RequestEnd(true);
  });
  Application->Run();
  Application->OnTerminate = nullptr;
  EXPECT_TRUE(goesOnAfterCancel);
  EXPECT_FALSE(questionAfterCancel);
  EXPECT_FALSE(goesOnAfterEnd);
  EXPECT_FALSE(A->Visible());
}

TEST_F(ApplicationTest, WithoutAHandlerARequestToEndClosesTheMainForm) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // A's creation fails
  Application->CreateForm(A);
  int asked = 0;
  // The first request is refused, so A stays shown and RequestEnd reports that the program goes
  // on. The second request is accepted and closes A.
  A->OnCloseQuery = [&] { return ++asked > 1; };  // refuses the first request
  bool first = false;
  bool shownAfterFirst = false;
  bool second = true;
  QTimer::singleShot(0, [&] {
    first = Application->RequestEnd(false);
    shownAfterFirst = A->Visible();
    second = Application->RequestEnd(false);
  });
  Application->Run();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(first);
  EXPECT_TRUE(shownAfterFirst);
  EXPECT_FALSE(second);
  EXPECT_FALSE(A->Visible());
}

TEST_F(ApplicationTest, TerminationSignalsRunTheHandlerOnTheWindowsThread) {
  ASSERT_TRUE(Application->WatchTerminationSignals());
  int runs = 0;
  Application->OnTerminate = [&] { ++runs; };
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    runs = 0;
    // raise runs the signal handler before it returns. Zero runs at that point shows the handler
    // only queues the call, and QTRY_COMPARE spins the event loop until the call lands.
    ASSERT_EQ(std::raise(signal), 0);  // the process goes on
    EXPECT_EQ(runs, 0) << "not inside the signal handler";
    QTRY_COMPARE(runs, 1);
  }
  // Two at once: two runs.
  runs = 0;
  std::raise(SIGTERM);
  std::raise(SIGHUP);
  // Two signals raised back to back are not merged into one run.
  QTRY_COMPARE(runs, 2);
  Application->OnTerminate = nullptr;
  // Restores the default dispositions so later tests in this process do not inherit the watch.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) std::signal(signal, SIG_DFL);
}

TEST_F(ApplicationTest, RunHandlerShowsEveryKindOfException) {
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(2);  // one box for each exception
  Application->RunHandler([] { throw std::runtime_error("Disk full"); });
  // An exception that is not a standard one still gets a critical box with some text. The empty
  // handler and nullptr show none, so two boxes appear in all.
  Application->RunHandler([] { throw 42; });
  Application->RunHandler([] {});
  Application->RunHandler(nullptr);
  ASSERT_EQ(boxes.Records().size(), 2u);
  EXPECT_EQ(boxes.Records()[0].text, "Disk full.");
  EXPECT_FALSE(boxes.Records()[1].text.isEmpty());
  EXPECT_EQ(boxes.Records()[1].icon, QMessageBox::Critical);
}

TEST_F(ApplicationTest, ErrorBoxIsApplicationModalAndBlocksTheForms) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox();
  Application->CreateForm(B);
  B->Show();
  bool modal = false;
  bool blocksForms = false;
  // Inspect runs while the box is up, so modality and activation are read before the box closes.
  boxes.Inspect = [&](QWidget* box) {
    modal = box->windowModality() == Qt::ApplicationModal;
    blocksForms = QApplication::activeModalWidget() == box && !B->Widget()->isActiveWindow();
  };
  // Windows-1250 bytes in the message.
  ShowErrorBox("Súbor chýba"_ansi);
  ASSERT_EQ(boxes.Records().size(), 1u);
  // The Windows-1250 message comes back as Unicode with the full stop appended.
  EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("Súbor chýba."));
  EXPECT_TRUE(modal);
  EXPECT_TRUE(blocksForms);
}

class MessageBoxKeys : public ApplicationTest, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(MessageBoxKeys, PressOk) {
  ModalBoxRecorder boxes;
  boxes.ExpectBox();
  // Each of Return, Enter and Escape must dismiss the box through its OK button.
  boxes.Inspect = [](QWidget* box) { QTest::keyClick(box, GetParam()); };
  ShowMessage("Zmeny boli úspešne uložené."_ansi);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].pressed, "OK");
}

INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxKeys,
                         ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape));

TEST_F(ApplicationTest, ShowMessageIsCentredWithoutIconAndWrapsAtHalfTheScreen) {
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(2);  // a short message, then a long one
  QRect frame;
  int labelWidth = 0;
  int labelHeight = 0;
  int lineHeight = 0;
  bool modal = false;
  boxes.Inspect = [&](QWidget* box) {
    frame = box->frameGeometry();
    modal = box->isModal();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    labelWidth = label->width();
    labelHeight = label->height();
    lineHeight = label->fontMetrics().height();
  };
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ShowMessage("Tento záznam nemá priradenú fotografiu"_ansi);
  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& record = boxes.Records()[0];
  EXPECT_EQ(record.text, QString::fromUtf8("Tento záznam nemá priradenú fotografiu"));
  EXPECT_EQ(record.caption, "toolkit_application_test");
  EXPECT_EQ(record.icon, QMessageBox::NoIcon);
  EXPECT_EQ(record.buttons, QStringList({"OK"}));
  EXPECT_TRUE(modal);
  // The frame centre must lie within two pixels of the available area's centre, which allows for
  // rounding.
  EXPECT_LE((frame.center() - available.center()).manhattanLength(), 2);

  std::string longText;
  // Sixty repeats make 360 characters. The checks expect the label width capped at half the
  // available width, no more than 60 pixels below that cap, and the label at least two lines tall.
  for (int i = 0; i < 60; ++i) longText += "slovo ";
  ShowMessage(longText);
  ASSERT_EQ(boxes.Records().size(), 2u);
  EXPECT_LE(labelWidth, available.width() / 2);
  EXPECT_GE(labelWidth, available.width() / 2 - 60);
  EXPECT_GE(labelHeight, 2 * lineHeight);
}

}  // namespace
