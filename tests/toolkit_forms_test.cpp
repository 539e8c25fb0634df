// SPDX-License-Identifier: GPL-3.0-or-later
// Forms: borders, sizes, placement on the screen, window states, closing and focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <QtTest/QTest>
#include <array>
#include <cstdint>

#include "tests/support/deadline.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/menus.h"
#include "toolkit/message_box.h"
#include "toolkit/window_hints.h"

namespace {

TFormDesign Design(TBorderStyle border = TBorderStyle::Sizeable, bool systemMenu = true) {
  TFormDesign d;
  d.Caption = "Úprava záznamu"_ansi;
  d.Bounds = {40, 30, 304, 232};
  d.BorderStyle = border;
  d.SystemMenu = systemMenu;
  return d;
}

class FormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureTestApplication(); }
  static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  static void ShowAndWait(TForm& form) {
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget(), Deadline()));
  }
};

struct BorderCase {
  TBorderStyle border;
  bool systemMenu;
  bool stayOnTop;
  bool closeBox;
  bool minMaxBoxes;
  bool dialog;
};

class FormBorders : public FormsTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(FormBorders, GiveTheTitleBarItsButtons) {
  TFormDesign d = Design(GetParam().border, GetParam().systemMenu);
  d.StayOnTop = GetParam().stayOnTop;
  TForm form(d);
  const Qt::WindowFlags flags = form.Widget()->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), GetParam().closeBox);
  EXPECT_EQ(flags.testFlag(Qt::WindowSystemMenuHint), GetParam().systemMenu);
  EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), GetParam().minMaxBoxes);
  EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), GetParam().minMaxBoxes);
  EXPECT_EQ(flags.testFlag(Qt::WindowStaysOnTopHint), GetParam().stayOnTop);
  EXPECT_EQ(form.Widget()->windowType(), GetParam().dialog ? Qt::Dialog : Qt::Window);
  // A dialog border cannot be resized.
  const bool fixed = form.Widget()->minimumSize() == form.Widget()->maximumSize();
  EXPECT_EQ(fixed, GetParam().dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FormBorders,
    ::testing::Values(BorderCase{TBorderStyle::Sizeable, true, false, true, true, false},
                      BorderCase{TBorderStyle::Sizeable, false, false, false, false, false},
                      BorderCase{TBorderStyle::Dialog, true, false, true, false, true},
                      BorderCase{TBorderStyle::Dialog, false, true, false, false, true}));

TEST_F(FormsTest, ClientAreaHasTheDesignedSizeWithOrWithoutMenu) {
  for (bool withMenu : {false, true}) {
    TForm form(Design());
    if (withMenu) {
      auto* menu = new TMainMenu(&form, "MainMenu1");
      menu->Add("Sbor1", "Program")->Add("Koniec1", "Koniec");
    }
    ShowAndWait(form);
    EXPECT_EQ(form.Client()->size(), QSize(304, 232)) << "menu: " << withMenu;
    EXPECT_EQ(form.Caption(), "Úprava záznamu"_ansi);
    EXPECT_EQ(form.Widget()->windowTitle(), QString::fromUtf8("Úprava záznamu"));
    EXPECT_EQ(form.Menu() != nullptr, withMenu);
  }
}

TEST_F(FormsTest, SetCaptionChangesTheTitle) {
  TForm form(Design());
  form.SetCaption("Nový záznam"_ansi);
  EXPECT_EQ(form.Widget()->windowTitle(), QString::fromUtf8("Nový záznam"));
}

TEST_F(FormsTest, AlignClientCoversTheAvailableGeometry) {
  for (TWindowState state : {TWindowState::Normal, TWindowState::Maximized}) {
    TFormDesign d = Design(TBorderStyle::Sizeable, false);
    d.AlignClient = true;
    d.WindowState = state;
    TForm form(d);
    new TMainMenu(&form, "MainMenu1");
    ShowAndWait(form);
    EXPECT_EQ(form.Widget()->frameGeometry(), Available()) << static_cast<int>(state);
  }
}

TEST_F(FormsTest, AlignClientFollowsChangesOfTheAvailableGeometry) {
  TFormDesign d = Design(TBorderStyle::Sizeable, false);
  d.AlignClient = true;
  TForm form(d);
  ShowAndWait(form);
  form.Widget()->setGeometry(50, 60, 200, 100);
  ASSERT_NE(form.Widget()->frameGeometry(), Available());
  QScreen* screen = form.Widget()->screen();
  emit screen->availableGeometryChanged(screen->availableGeometry());
  EXPECT_EQ(form.Widget()->frameGeometry(), Available());
  // And whenever it is shown again.
  form.Hide();
  form.Widget()->setGeometry(50, 60, 200, 100);
  ShowAndWait(form);
  EXPECT_EQ(form.Widget()->frameGeometry(), Available());
}

TEST_F(FormsTest, CentreOnShowPlacesTheFormAtTheScreensCentre) {
  TFormDesign d = Design(TBorderStyle::Dialog);
  d.CentreOnShow = true;
  TForm form(d);
  ShowAndWait(form);
  const QPoint offset = form.Widget()->frameGeometry().center() - Available().center();
  EXPECT_LE(offset.manhattanLength(), 2);
}

TEST_F(FormsTest, ShowAndHideDoNotWait) {
  TForm form(Design());
  EXPECT_FALSE(form.Visible());
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(form.Widget()->isModal());
  form.Hide();
  EXPECT_FALSE(form.Visible());
}

TEST_F(FormsTest, CloseAsksOnCloseQueryAndHidesTheForm) {
  TForm form(Design());
  int asked = 0;
  bool answer = false;
  form.OnCloseQuery = [&] {
    ++asked;
    return answer;
  };
  ShowAndWait(form);
  form.Close();
  EXPECT_TRUE(form.Visible());
  // A close request from the window system goes the same way.
  QCloseEvent request;
  QApplication::sendEvent(form.Widget(), &request);
  EXPECT_FALSE(request.isAccepted());
  EXPECT_TRUE(form.Visible());
  answer = true;
  form.Close();
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(asked, 3);
}

TEST_F(FormsTest, AnExceptionInOnCloseQueryKeepsTheFormOpen) {
  TForm form(Design());
  form.OnCloseQuery = []() -> bool { throw std::runtime_error("No"); };
  ShowAndWait(form);
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the error box
  form.Close();
  EXPECT_TRUE(form.Visible());
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, "No.");
}

TEST_F(FormsTest, MaximisedFormRestoredFromMinimisedIsMaximisedAgain) {
  TFormDesign d = Design(TBorderStyle::Sizeable, false);
  d.WindowState = TWindowState::Maximized;
  TForm form(d);
  ShowAndWait(form);
  EXPECT_EQ(form.WindowState(), TWindowState::Maximized);
  form.SetWindowState(TWindowState::Minimized);
  EXPECT_EQ(form.WindowState(), TWindowState::Minimized);
  // The window system restores it as a normal window.
  form.Widget()->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(form.WindowState(), TWindowState::Maximized);
}

TEST_F(FormsTest, NormalFormRestoredFromMinimisedIsNormal) {
  TForm form(Design());
  ShowAndWait(form);
  form.SetWindowState(TWindowState::Minimized);
  EXPECT_EQ(form.WindowState(), TWindowState::Minimized);
  form.Widget()->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(form.WindowState(), TWindowState::Normal);
  form.SetWindowState(TWindowState::Maximized);
  EXPECT_EQ(form.WindowState(), TWindowState::Maximized);
}

// Controls created in another order than their tab order, the first ones not focusable.
class FocusForm : public TForm {
 public:
  FocusForm() : TForm(Design()) {
    Edit3 = new TEdit(this, "Edit3", {10, 100, 80, 21}, 3);
    Label1 = new TLabel(this, "Label1", {10, 10, 80, 13}, "Popis");
    Edit2 = new TEdit(this, "Edit2", {10, 70, 80, 21}, 2);
    Edit0 = new TEdit(this, "Edit0", {10, 10, 80, 21}, 0);
    Edit1 = new TEdit(this, "Edit1", {10, 40, 80, 21}, 1);
    Edit0->SetEnabled(false);
    Edit1->SetVisible(false);
  }
  TEdit *Edit0, *Edit1, *Edit2, *Edit3;
  TLabel* Label1;
};

TEST_F(FormsTest, FocusGoesToTheFirstVisibleEnabledControlInTabOrder) {
  FocusForm form;
  ShowAndWait(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget(), Deadline()));
  EXPECT_EQ(QApplication::focusWidget(), form.Edit2->Widget());
  QTest::keyClick(form.Edit2->Widget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.Edit3->Widget());
  // Shown again after the focus moved: back to the first.
  form.Hide();
  form.Edit0->SetEnabled(true);
  ShowAndWait(form);
  EXPECT_EQ(form.Widget()->focusWidget(), form.Edit0->Widget());
  EXPECT_EQ(form.Label1->Widget()->focusPolicy(), Qt::NoFocus);
}

// The focus frame is drawn from the first moment the window is shown, before any key.
TEST_F(FormsTest, TheFocusedButtonIsDrawnWithItsFocusFrameFromTheStart) {
  TForm form(Design());
  auto* first = new TButton(&form, "Button1", {10, 10, 75, 25}, 0, "Áno"_ansi);
  auto* second = new TButton(&form, "Button2", {100, 10, 75, 25}, 1, "Nie");
  ShowAndWait(form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget(), Deadline()));
  ASSERT_EQ(QApplication::focusWidget(), first->Widget());
  const QImage focused = first->Widget()->grab().toImage();
  second->Widget()->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), second->Widget());
  EXPECT_NE(first->Widget()->grab().toImage(), focused) << "no visible focus on Button1";
}

// A stay-on-top form and a form that opens above the stay-on-top ones, as the closing dialog.
struct StackingForms {
  StackingForms() : onTop(OnTop()), box(Above()) {}
  static TFormDesign OnTop() {
    TFormDesign d = Design(TBorderStyle::Dialog, false);
    d.StayOnTop = true;
    return d;
  }
  static TFormDesign Above() {
    TFormDesign d = Design(TBorderStyle::Dialog, true);
    d.AboveStayOnTop = true;
    return d;
  }
  TForm onTop;
  TForm box;
};

TEST_F(FormsTest, MessageBoxesOpenAboveTheStayOnTopFormsWhichComeBackAfterwards) {
  StackingForms forms;
  ShowAndWait(forms.onTop);
  EXPECT_TRUE(forms.onTop.KeptOnTop());
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(2);  // the message, then the error box
  bool keptOnTopDuringBox = true;
  bool boxHasTheKeyboard = false;
  boxes.Inspect = [&](QWidget* box) {
    keptOnTopDuringBox = forms.onTop.KeptOnTop();
    boxHasTheKeyboard =
        QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, Deadline());
  };
  ShowMessage("Zmeny boli úspešne uložené."_ansi);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_FALSE(keptOnTopDuringBox);
  EXPECT_TRUE(boxHasTheKeyboard);
  EXPECT_TRUE(forms.onTop.KeptOnTop());
  EXPECT_FALSE(TForm::StayOnTopSuspended());
  // The error box as well, even inside a box-like form's time.
  forms.box.Show();
  ShowErrorBox("Disk full");
  EXPECT_FALSE(keptOnTopDuringBox);
  EXPECT_FALSE(forms.onTop.KeptOnTop()) << "the box-like form is still open";
  forms.box.Hide();
  EXPECT_TRUE(forms.onTop.KeptOnTop());
  // The widget's own flags, which the form was designed with, never change.
  EXPECT_TRUE(forms.onTop.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(FormsTest, AFormDesignedAboveStayOnTopKeepsThemDownWhileShown) {
  StackingForms forms;
  // Shown for the first time while the box-like form is open: mapped as an ordinary window.
  forms.box.Show();
  ShowAndWait(forms.onTop);
  EXPECT_FALSE(forms.onTop.KeptOnTop());
  forms.box.Show();  // shown again: still one suspension
  forms.box.Close();
  EXPECT_FALSE(forms.box.Visible());
  EXPECT_TRUE(forms.onTop.KeptOnTop());
  EXPECT_FALSE(TForm::StayOnTopSuspended());
  // Minimised is not closed; destroyed while shown ends its suspension.
  {
    TForm box(StackingForms::Above());
    box.Show();
    box.SetWindowState(TWindowState::Minimized);
    EXPECT_FALSE(forms.onTop.KeptOnTop());
  }
  EXPECT_TRUE(forms.onTop.KeptOnTop());
}

TEST_F(FormsTest, AnOwnedFormIsATransientWindowOfItsOwnerUnlessItStaysOnTop) {
  auto owner = std::make_unique<TForm>(Design());
  TForm owned(StackingForms::Above());
  TForm onTop(StackingForms::OnTop());
  owned.SetOwner(owner.get());
  onTop.SetOwner(owner.get());
  EXPECT_EQ(owned.Owner(), owner.get());
  EXPECT_EQ(onTop.Owner(), owner.get());
  ShowAndWait(*owner);
  ShowAndWait(owned);
  ShowAndWait(onTop);
  EXPECT_TRUE(owned.Widget()->isWindow());
  EXPECT_EQ(owned.Widget()->windowFlags(), TForm(StackingForms::Above()).Widget()->windowFlags());
  EXPECT_EQ(owned.Widget()->pos(), QPoint(40, 30));
  ASSERT_NE(owned.Widget()->windowHandle(), nullptr);
  // The box-like form opens as the transient window of the stay-on-top form shown last.
  owned.Hide();
  ShowAndWait(owned);
  EXPECT_EQ(owned.Widget()->windowHandle()->transientParent(), onTop.Widget()->windowHandle());
  // Kept above its owner by staying on top, not as its transient window.
  EXPECT_EQ(onTop.Widget()->windowHandle()->transientParent(), nullptr);
  EXPECT_EQ(TForm::TopStayOnTopWindow(), onTop.Widget());
  onTop.Hide();
  EXPECT_EQ(TForm::TopStayOnTopWindow(), nullptr);
  owned.Hide();
  ShowAndWait(owned);
  EXPECT_EQ(owned.Widget()->windowHandle()->transientParent(), owner->Widget()->windowHandle());
  // An owner that goes first sets it free, still shown.
  owner.reset();
  EXPECT_EQ(owned.Owner(), nullptr);
  EXPECT_EQ(owned.Widget()->parentWidget(), nullptr);
  owned.Show();
  EXPECT_TRUE(owned.Visible());
}

TEST_F(FormsTest, OwnedFormsAreHiddenWithTheMinimisedOwnerAndComeBackWithIt) {
  TFormDesign main = Design();
  main.WindowState = TWindowState::Maximized;
  TForm owner(main);
  TForm onTop(StackingForms::OnTop());
  TForm box(StackingForms::Above());
  TForm hidden(StackingForms::OnTop());
  for (TForm* f : {&onTop, &box, &hidden}) f->SetOwner(&owner);
  ShowAndWait(owner);
  ShowAndWait(onTop);
  ShowAndWait(box);
  owner.SetWindowState(TWindowState::Minimized);
  for (TForm* f : {&onTop, &box}) {
    EXPECT_FALSE(f->Widget()->isVisible()) << "on the desktop without its owner";
    EXPECT_TRUE(f->Visible()) << "still counts as shown";
  }
  EXPECT_FALSE(TForm::StayOnTopSuspended()) << "the box is not on the screen";
  // Restored by the window system: they come back, the owner maximised again.
  owner.Widget()->setWindowState(owner.Widget()->windowState() & ~Qt::WindowMinimized);
  EXPECT_EQ(owner.WindowState(), TWindowState::Maximized);
  for (TForm* f : {&onTop, &box}) EXPECT_TRUE(f->Widget()->isVisible());
  EXPECT_FALSE(hidden.Visible()) << "a hidden form stays hidden";
  EXPECT_TRUE(TForm::StayOnTopSuspended());
  // A form hidden while its owner is minimised does not come back.
  owner.SetWindowState(TWindowState::Minimized);
  box.Hide();
  EXPECT_FALSE(box.Visible());
  owner.Widget()->setWindowState(owner.Widget()->windowState() & ~Qt::WindowMinimized);
  EXPECT_FALSE(box.Widget()->isVisible());
  EXPECT_TRUE(onTop.Widget()->isVisible());
  // Showing an owned form while the owner is minimised brings the owner back first.
  owner.SetWindowState(TWindowState::Minimized);
  box.Show();
  EXPECT_EQ(owner.WindowState(), TWindowState::Maximized);
  EXPECT_TRUE(owner.Widget()->isVisible());
  EXPECT_TRUE(box.Widget()->isVisible());
  EXPECT_TRUE(onTop.Widget()->isVisible());
}

struct FrameCase {
  TBorderStyle border;
  bool systemMenu;
  std::uint32_t functions;    // the Motif hints' functions
  std::uint32_t decorations;  // and decorations
};

class FrameHints : public ::testing::TestWithParam<FrameCase> {};

// Functions: resize 0x2, move 0x4, minimise 0x8, maximise 0x10, close 0x20. Decorations:
// border 0x2, resize handles 0x4, title 0x8, menu 0x10, minimise 0x20, maximise 0x40.
TEST_P(FrameHints, KeepMinimiseAndMaximiseApartFromTheirButtons) {
  TFormDesign d = Design(GetParam().border, GetParam().systemMenu);
  const std::array<std::uint32_t, 5> hints = MotifHints(FrameHintsFor(d));
  EXPECT_EQ(hints[0], 0x3u) << "functions and decorations given";
  EXPECT_EQ(hints[1], GetParam().functions);
  EXPECT_EQ(hints[2], GetParam().decorations);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameHints,
    ::testing::Values(
        // A sizeable window with buttons, and one without any (the main window), which the
        // program and the task bar still minimise, maximise and close.
        FrameCase{TBorderStyle::Sizeable, true, 0x3e, 0x7e},
        FrameCase{TBorderStyle::Sizeable, false, 0x3e, 0x0e},
        // A dialog with a close box (the closing dialog), and one without (the record dialogs).
        FrameCase{TBorderStyle::Dialog, true, 0x24, 0x1a},
        FrameCase{TBorderStyle::Dialog, false, 0x04, 0x0a}));

TEST_F(FormsTest, FindControlByName) {
  FocusForm form;
  EXPECT_EQ(form.FindControl("Edit2"), form.Edit2);
  EXPECT_EQ(form.FindControl("Label1"), form.Label1);
  EXPECT_EQ(form.FindControl("edit2"), nullptr);
  EXPECT_EQ(form.Controls().size(), 5u);
}

}  // namespace
