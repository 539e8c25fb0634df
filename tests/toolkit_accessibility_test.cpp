// SPDX-License-Identifier: GPL-3.0-or-later
// What Qt's accessibility interfaces say of the toolkit's controls on a small form of the
// test's own: names from labels, the picture as an image, hidden controls left out, a dialog
// described by the labels that name no field.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QtTest/QTest>

#include "tests/support/deadline.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/picture.h"

namespace {

// Builds a form with two labels, two edits, a memo, a picture and a button, then checks through
// QAccessible what each control reports. TestDesign supplies the caption, bounds, border and font.
// TestForm adds the controls, hides the button and the second edit, and ties the first label to
// the first edit. Each test gets a fresh form, shown and exposed in SetUp and deleted in TearDown.
// The suite runs once with a sizeable border and once with a dialog border, and only the dialog
// test reads which one it got.
TFormDesign TestDesign(TBorderStyle border) {
  TFormDesign d;
  d.Caption = "Skúška"_ansi;
  d.Bounds = {100, 100, 320, 360};
  d.BorderStyle = border;
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

class TestForm : public TForm {
 public:
  // Creation order matters: the tree test expects the client area's children in this order, so a
  // control added here shifts every index after it.
  explicit TestForm(TBorderStyle border) : TForm(TestDesign(border)) {
    Label1 = new TLabel(this, "Label1", {8, 8, 120, 13}, "Čeľaď (lat.)"_ansi);
    Edit1 = new TEdit(this, "Edit1", {8, 24, 250, 21}, 0);
    Label2 = new TLabel(this, "Label2", {8, 56, 250, 13}, "Majú sa zmeny uložiť?"_ansi);
    Memo1 = new TMemo(this, "Memo1", {8, 72, 249, 89}, 1);
    Image1 = new TImage(this, "Image1", {8, 168, 100, 100});
    Button1 = new TButton(this, "Button1", {8, 320, 75, 25}, 2, "Ulož"_ansi);
    Edit2 = new TEdit(this, "Edit2", {100, 320, 75, 21}, 3);
    // Button1 and Edit2 start hidden so the tree test can check that they are left out; Button1 is
    // shown again there, but Edit2 stays hidden.
    Button1->SetVisible(false);
    Edit2->SetVisible(false);
    // Only Label1 names a field. Label2 has no focus control, so its text becomes the dialog
    // description instead of naming the memo.
    Label1->SetFocusControl(Edit1);
  }
  TLabel* Label1;
  TEdit* Edit1;
  TLabel* Label2;
  TMemo* Memo1;
  TImage* Image1;
  TButton* Button1;
  TEdit* Edit2;
};

// Queries the interface of the control's underlying widget, so the tests see what assistive tools
// see rather than the control's own accessors.
QAccessibleInterface* Of(const TControl* control) {
  return QAccessible::queryAccessibleInterface(control->Widget());
}

QString Name(const TControl* control) {
  return Of(control)->text(QAccessible::Name);
}

class AccessibilityTest : public ::testing::TestWithParam<TBorderStyle> {
 protected:
  static void SetUpTestSuite() { EnsureTestApplication(); }
  void SetUp() override {
    form_ = new TestForm(GetParam());
    form_->Show();
    // Stops the test if the window is not exposed before the support deadline, because the queries
    // below read a shown form.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget(), Deadline()));
  }
  void TearDown() override { delete form_; }
  TestForm* form_ = nullptr;
};

TEST_P(AccessibilityTest, AFieldIsNamedByItsLabelAndFollowsTheCaption) {
  EXPECT_EQ(Name(form_->Edit1), QString::fromUtf8("Čeľaď (lat.)"));
  EXPECT_EQ(Of(form_->Edit1)->role(), QAccessible::EditableText);
  EXPECT_EQ(form_->Label1->FocusControl(), form_->Edit1);
  // Renaming the label must reach the field's accessible name at once, with no new query of the
  // form.
  form_->Label1->SetCaption("Farba kvetu");
  EXPECT_EQ(Name(form_->Edit1), QStringLiteral("Farba kvetu"));
  EXPECT_EQ(form_->Edit1->AccessibleName(), "Farba kvetu");
  // A label that names nothing gives nothing away: the memo stays unnamed.
  EXPECT_EQ(form_->Label2->FocusControl(), nullptr);
  EXPECT_EQ(Name(form_->Memo1), QString());
}

TEST_P(AccessibilityTest, ThePictureIsAnImageNamedByWhatItShows) {
  QAccessibleInterface* picture = Of(form_->Image1);
  EXPECT_EQ(picture->role(), QAccessible::Graphic);
  EXPECT_EQ(picture->text(QAccessible::Name), QString());
  form_->Image1->SetAccessibleName("Ruža šípová, fotografia"_ansi);
  EXPECT_EQ(Name(form_->Image1), QString::fromUtf8("Ruža šípová, fotografia"));
  EXPECT_EQ(form_->Image1->AccessibleName(), "Ruža šípová, fotografia"_ansi);
}

TEST_P(AccessibilityTest, HiddenControlsAreNotInTheTree) {
  QAccessibleInterface* area = QAccessible::queryAccessibleInterface(form_->Client());
  ASSERT_NE(area, nullptr);
  std::vector<TControl*> shown = {form_->Label1, form_->Edit1, form_->Label2, form_->Memo1,
                                  form_->Image1};
  // Five shown controls, in creation order; the hidden button and edit are not counted.
  ASSERT_EQ(area->childCount(), int(shown.size()));
  for (int i = 0; i < area->childCount(); ++i) {
    EXPECT_EQ(area->child(i)->object(), shown[i]->Widget()) << "child " << i;
    // Index and parent must agree with child(), so navigation in both directions lands in the
    // client area.
    EXPECT_EQ(area->indexOfChild(area->child(i)), i);
    EXPECT_EQ(area->child(i)->parent()->object(), form_->Client());
  }
  EXPECT_EQ(area->indexOfChild(Of(form_->Button1)), -1);
  EXPECT_EQ(area->indexOfChild(Of(form_->Edit2)), -1);
  // One past the end gives null rather than a hidden control.
  EXPECT_EQ(area->child(int(shown.size())), nullptr);
  // Shown again, a control is back in its place.
  form_->Button1->SetVisible(true);
  EXPECT_EQ(area->childCount(), int(shown.size()) + 1);
  // Button1 was created after the five shown controls, so it comes back at index five, behind
  // them.
  EXPECT_EQ(area->indexOfChild(Of(form_->Button1)), int(shown.size()));
}

TEST_P(AccessibilityTest, ADialogIsDescribedByTheLabelsThatNameNoField) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_->Widget());
  EXPECT_EQ(window->text(QAccessible::Name), QString::fromUtf8("Skúška"));
  // With the dialog border, Label2 becomes the window description because it names no field, while
  // Label1 is left out because it names Edit1. A sizeable form gives no description at all.
  if (GetParam() == TBorderStyle::Dialog) {
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Description), QString::fromUtf8("Majú sa zmeny uložiť?"));
  } else {
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Description), QString());
  }
}

TEST_P(AccessibilityTest, ButtonsAndControlsLeadBackToTheirControl) {
  EXPECT_EQ(Name(form_->Button1), QStringLiteral("Ulož"));
  EXPECT_EQ(TControl::Of(form_->Button1->Widget()), form_->Button1);
  EXPECT_EQ(TControl::Of(form_->Image1->Widget()), form_->Image1);
  // The client area belongs to the form but is not a control of its own, so it maps to nothing,
  // just as null does.
  EXPECT_EQ(TControl::Of(form_->Client()), nullptr);
  EXPECT_EQ(TControl::Of(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Borders, AccessibilityTest,
                         ::testing::Values(TBorderStyle::Sizeable, TBorderStyle::Dialog),
                         [](const auto& p) {
                           // Names the instances so that a failure reads as the Dialog or Sizeable
                           // case.
                           return p.param == TBorderStyle::Dialog ? "Dialog" : "Sizeable";
                         });

}  // namespace
