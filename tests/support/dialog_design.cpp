// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/dialog_design.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QWidget>

#include "toolkit/ansi_text.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

void ExpectDesign(TForm* form, const std::vector<DesignedControl>& design, FieldsAtOpen fields) {
  // Comparing the count first makes any control on the form that the design lacks fail here,
  // because the loop below looks up only the designed names.
  ASSERT_EQ(form->Controls().size(), design.size());
  for (const DesignedControl& d : design) {
    SCOPED_TRACE(d.name);
    TControl* c = form->FindControl(d.name);
    ASSERT_NE(c, nullptr);
    const TBounds b = c->Bounds();
    EXPECT_EQ(QRect(b.Left, b.Top, b.Width, b.Height), d.bounds);
    // The widget's own place, mapped onto the client area, is checked as well, so a control whose
    // stored bounds agree but whose widget sits elsewhere still fails.
    EXPECT_EQ(QRect(c->Widget()->mapTo(form->Client(), QPoint(0, 0)), c->Widget()->size()),
              d.bounds);
    EXPECT_TRUE(c->Widget()->isVisible());
    EXPECT_TRUE(c->Enabled());
    EXPECT_EQ(c->TabOrder(), d.tabOrder);
    // A lambda, so the caption is converted only in the label and button branches; the edits and
    // the memo carry a nullptr caption.
    const auto caption = [&] { return FromQString(QString::fromUtf8(d.caption)); };
    if (auto* label = dynamic_cast<TLabel*>(c)) {
      EXPECT_EQ(label->Caption(), caption());
    } else if (auto* button = dynamic_cast<TButton*>(c)) {
      EXPECT_EQ(button->Caption(), caption());
    } else if (auto* edit = dynamic_cast<TEdit*>(c)) {
      // With kAnyText an edit may hold whatever text the dialog opened with, and only its
      // writability is checked.
      if (fields == FieldsAtOpen::kEmpty) {
        EXPECT_EQ(edit->Text(), "");
      }
      EXPECT_FALSE(edit->ReadOnly());
    } else {
      // Whatever is neither a label, a button nor an edit must be a memo; the ASSERT ends the
      // check of this control otherwise.
      auto* memo = dynamic_cast<TMemo*>(c);
      ASSERT_NE(memo, nullptr) << "an unexpected kind of control";
      if (fields == FieldsAtOpen::kEmpty) {
        EXPECT_EQ(memo->Text(), "");
      }
      EXPECT_FALSE(memo->ReadOnly());
      auto* view = qobject_cast<QPlainTextEdit*>(memo->Widget());
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
      EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
  }
}
