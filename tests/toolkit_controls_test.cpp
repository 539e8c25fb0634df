// SPDX-License-Identifier: GPL-3.0-or-later
// The controls on a small form of the test's own: text at the boundary, the memo's lines,
// the list's click event, buttons, fonts and focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <stdexcept>

#include "tests/support/deadline.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"

namespace {

// TestDesign gives every ControlsTest form, and the form each DesignedLabelFits drawing is made
// on, the same caption, bounds and font, so labels are measured against one form setup.
TFormDesign TestDesign() {
  TFormDesign d;
  d.Caption = "Skúška"_ansi;
  d.Bounds = {100, 100, 320, 360};
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

class TestForm : public TForm {
 public:
  // The number after each control's bounds is its place in the Tab order: Edit1 0, Memo1 1,
  // ListBox1 2, Button1 3. MemoEnterBreaksTheLineAndTabMovesTheFocusOn relies on this when Tab
  // from the memo lands on the list.
  TestForm() : TForm(TestDesign()) {
    Label1 = new TLabel(this, "Label1", {8, 8, 120, 13}, "Názov v latinskom jazyku"_ansi);
    Edit1 = new TEdit(this, "Edit1", {8, 24, 250, 21}, 0);
    Memo1 = new TMemo(this, "Memo1", {8, 56, 249, 89}, 1);
    ListBox1 = new TListBox(this, "ListBox1", {8, 152, 200, 120}, 2);
    Button1 = new TButton(this, "Button1", {8, 320, 75, 25}, 3, "Uložiť"_ansi);
    // The 19-pixel row height is what ItemsKeepTheirOrderTextAndDesignedHeight checks: row 0 is 19
    // high, and row 1 starts 19 below row 0's top.
    ListBox1->SetItemHeight(19);
  }
  // These pointers are only read by the tests; TearDown deletes form_ alone and never deletes them
  // itself.
  TLabel* Label1;
  TEdit* Edit1;
  TMemo* Memo1;
  TListBox* ListBox1;
  TButton* Button1;
};

class ControlsTest : public ::testing::Test {
 protected:
  // Runs once before any test of the suite builds a widget, since Qt widgets need an application
  // object to exist first.
  static void SetUpTestSuite() { EnsureTestApplication(); }
  // Each test gets a fresh, shown form. The ASSERT stops the test when the window is not exposed
  // within Deadline(), so key and mouse events below always go to a mapped window.
  void SetUp() override {
    form_ = new TestForm();
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget(), Deadline()));
  }
  // Deleting the form per test means no text, selection or OnClick handler carries over into the
  // next test.
  void TearDown() override { delete form_; }

  // Types text as key presses carrying these characters (QTest::keyClicks only knows
  // Latin-1).
  static void Type(QWidget* w, const QString& text) {
    // Iterating QChar splits a character outside the BMP, such as U+1F600, into two surrogate
    // units sent as two events. This is why TypeCharacter exists.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), {});
  }
  static void TypeCharacter(QWidget* w, const QString& character) {
    // The whole string goes in one event, so U+1F600, two UTF-16 units, arrives as a single
    // character.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, character, {});
  }

  TestForm* form_ = nullptr;
};

// Characters that Windows-1250 cannot hold, each typed or pasted on its own.
const char16_t* const kForeign[] = {u"\u00F1", u"\u03A9", u"\u65E5", u"\U0001F600"};

// Each foreign character is tried as a key press and as a paste of itself followed by "x". The
// expected "Čeľaď €ô" has no "x" at all, so a paste holding one refused character must add
// nothing, not even its allowed part.
TEST_F(ControlsTest, EditRefusesForeignCharactersTypedOrPasted) {
  QWidget* edit = form_->Edit1->Widget();
  edit->setFocus();
  Type(edit, QString::fromUtf8("Čeľaď €"));
  for (const char16_t* foreign : kForeign) {
    TypeCharacter(edit, QString::fromUtf16(foreign));
    QGuiApplication::clipboard()->setText(QString::fromUtf16(foreign) + "x");
    static_cast<QLineEdit*>(edit)->paste();
  }
  // A final allowed paste shows pasting still works after the refusals, so the test cannot pass
  // just because paste adds nothing.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("ô"));
  static_cast<QLineEdit*>(edit)->paste();
  EXPECT_EQ(form_->Edit1->Text(), "Čeľaď €ô"_ansi);
}

// The same check for the memo: "Ďateľ" typed, every foreign attempt dropped whole, then "ň"
// pasted, giving "Ďateľň".
TEST_F(ControlsTest, MemoRefusesForeignCharactersTypedOrPasted) {
  auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
  memo->setFocus();
  Type(memo, QString::fromUtf8("Ďateľ"));
  for (const char16_t* foreign : kForeign) {
    TypeCharacter(memo, QString::fromUtf16(foreign));
    QGuiApplication::clipboard()->setText(QString::fromUtf16(foreign) + "x");
    memo->paste();
  }
  QGuiApplication::clipboard()->setText(QString::fromUtf8("ň"));
  memo->paste();
  EXPECT_EQ(form_->Memo1->Text(), "Ďateľň"_ansi);
}

// A text put in from code comes back byte for byte while the user leaves it alone; once the
// user changes it, its lines are joined by CR LF. Each case: the text set, the lines shown,
// and the text after "x" is typed at its end.
TEST_F(ControlsTest, MemoGivesBackAnUnchangedTextAsSetAndTypedLinesWithCrLf) {
  // lines is the document's block count. "mixed\n\r\r\nbreaks\r" has four breaks (LF, CR, CR LF,
  // CR), so five blocks: "mixed", "", "", "breaks", "". With "x" typed, these join as
  // "mixed\r\n\r\n\r\nbreaks\r\nx".
  struct {
    const char* set;
    int lines;
    const char* typed;
  } cases[] = {
      {"", 1, "x"},
      {"one line", 1, "one linex"},
      {"a\r\nb\r\n\r\nc", 4, "a\r\nb\r\n\r\ncx"},
      {"trailing\r\n", 2, "trailing\r\nx"},
      {"lone\nfeed", 2, "lone\r\nfeedx"},
      {"lone\rreturn", 2, "lone\r\nreturnx"},
      {"mixed\n\r\r\nbreaks\r", 5, "mixed\r\n\r\n\r\nbreaks\r\nx"},
      {"no-break\xA0space", 1, "no-break\xA0spacex"},
      {"controls \x01\x7F\x81\x98 bytes\n", 2, "controls \x01\x7F\x81\x98 bytes\r\nx"},
  };
  auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
  for (const auto& c : cases) {
    // Failures are labelled with the set text, printed as its raw bytes.
    SCOPED_TRACE(c.set);
    form_->Memo1->SetText(c.set);
    // The block count shows lone LF and CR were split into lines, yet Text() must still return the
    // exact bytes that were set.
    EXPECT_EQ(form_->Memo1->Text(), c.set);
    EXPECT_EQ(memo->document()->blockCount(), c.lines);
    // Typed and taken back again, the text is unchanged.
    memo->setFocus();
    // The cursor goes after the last block, so a trailing break stays before the typed x:
    // "trailing\r\n" becomes "trailing\r\nx".
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_X);
    // For "lone\nfeed" this decides between getting back "lone\nfeed" and "lone\r\nfeed". The x
    // and its erasure together must not turn the text into the CR LF form.
    QTest::keyClick(memo, Qt::Key_Backspace);
    EXPECT_EQ(form_->Memo1->Text(), c.set);
    QTest::keyClick(memo, Qt::Key_X);
    // With an x kept, every break comes back as CR LF: "lone\rreturn" becomes "lone\r\nreturnx".
    EXPECT_EQ(form_->Memo1->Text(), c.typed);
  }
  // Clear after a text with a lone LF must give the empty string, with no break left over.
  form_->Memo1->SetText("x\ny");
  form_->Memo1->Clear();
  EXPECT_EQ(form_->Memo1->Text(), "");
}

TEST_F(ControlsTest, EditGivesBackAnUnchangedTextAsSet) {
  // Unlike the memo, the edit keeps a lone LF or CR as set even after typing: x is simply appended
  // to the bytes.
  const std::string texts[] = {"", "Ruža šípová"_ansi, "lone\nfeed", "lone\rreturn",
                               "controls \x01\x7F\x81\x98\xA0"};
  auto* edit = static_cast<QLineEdit*>(form_->Edit1->Widget());
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    form_->Edit1->SetText(text);
    EXPECT_EQ(form_->Edit1->Text(), text);
    edit->setFocus();
    // end(false) moves to the end without selecting, so the typed x is appended rather than
    // replacing a selection.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_X);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(form_->Edit1->Text(), text);
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(form_->Edit1->Text(), text + "x");
  }
  form_->Edit1->Clear();
  EXPECT_EQ(form_->Edit1->Text(), "");
}

// Return inserts a break that comes back as CR LF. Tab adds no character and moves the focus to
// ListBox1, the next number in TestForm's order.
TEST_F(ControlsTest, MemoEnterBreaksTheLineAndTabMovesTheFocusOn) {
  QWidget* memo = form_->Memo1->Widget();
  memo->setFocus();
  QTest::keyClicks(memo, "ab");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "cd");
  EXPECT_EQ(form_->Memo1->Text(), "ab\r\ncd");
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(form_->Memo1->Text(), "ab\r\ncd");
  EXPECT_EQ(QApplication::focusWidget(), form_->ListBox1->Widget());
}

TEST_F(ControlsTest, MemoHasWordWrapAndNoScrollBars) {
  auto* memo = static_cast<QPlainTextEdit*>(form_->Memo1->Widget());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The 200-w word has no break point and is far wider than the memo's 249-pixel bounds. For a
  // plain-text layout, the document height counts lines, so more than 2 means the text wrapped.
  form_->Memo1->SetText(std::string(200, 'w') + " and more words to wrap");
  EXPECT_GT(memo->document()->documentLayout()->documentSize().height(), 2);
  // The width bound holds only if the long word itself is broken, since no horizontal scroll bar
  // could show an overflow.
  EXPECT_LE(memo->document()->size().width(), memo->viewport()->width());
}

TEST_F(ControlsTest, ReadOnlyEditsAndMemosTakeNoTyping) {
  // SetText works before SetReadOnly; afterwards, "xyz" typed into either control is dropped.
  form_->Edit1->SetText("kept");
  form_->Edit1->SetReadOnly(true);
  form_->Memo1->SetText("kept");
  form_->Memo1->SetReadOnly(true);
  // Both controls are reached through their common TControl base, so the same focus-and-type steps
  // run on each.
  for (TControl* c : std::initializer_list<TControl*>{form_->Edit1, form_->Memo1}) {
    c->Widget()->setFocus();
    QTest::keyClicks(c->Widget(), "xyz");
  }
  EXPECT_EQ(form_->Edit1->Text(), "kept");
  EXPECT_EQ(form_->Memo1->Text(), "kept");
  EXPECT_TRUE(form_->Edit1->ReadOnly());
  EXPECT_TRUE(form_->Memo1->ReadOnly());
}

// Four items are added, and each OnClick run records the ItemIndex it sees. clicks_ thus lists, in
// order, the row selected at each run.
class ListBoxTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    for (const char* name : {"Astra", "Bazalka", "Cesnak", "Dráčik"}) form_->ListBox1->Add(name);
    // ItemIndex is read inside the handler, so the recorded value shows the selection had already
    // moved when OnClick fired.
    form_->ListBox1->OnClick = [this] { clicks_.push_back(form_->ListBox1->ItemIndex()); };
  }
  QListWidget* List() const { return static_cast<QListWidget*>(form_->ListBox1->Widget()); }
  // The click goes to the viewport, where the list takes mouse input, at the centre of the row's
  // visual rectangle. Modifiers allow a Ctrl-click.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers,
                      List()->visualItemRect(List()->item(row)).center());
  }
  std::vector<int> clicks_;
};

// Trace: the click gives {2}; Down moves to 3; Up to 2; Up to 1. Each keyboard move is a user
// change and fires exactly once.
TEST_F(ListBoxTest, ClickRunsForEveryChangeTheUserMakes) {
  ClickRow(2);
  EXPECT_EQ(clicks_, std::vector<int>({2}));
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Up);
  QTest::keyClick(List(), Qt::Key_Up);
  EXPECT_EQ(clicks_, std::vector<int>({2, 3, 2, 1}));
  EXPECT_EQ(form_->ListBox1->ItemIndex(), 1);
}

// SetItemIndex, including -1, Clear and Add must never fire OnClick. Clear also resets ItemIndex
// from 3 to -1.
TEST_F(ListBoxTest, ClickNeverRunsForChangesFromCode) {
  form_->ListBox1->SetItemIndex(1);
  EXPECT_EQ(form_->ListBox1->ItemIndex(), 1);
  form_->ListBox1->SetItemIndex(-1);
  EXPECT_EQ(form_->ListBox1->ItemIndex(), -1);
  form_->ListBox1->SetItemIndex(3);
  form_->ListBox1->Clear();
  EXPECT_EQ(form_->ListBox1->Count(), 0);
  EXPECT_EQ(form_->ListBox1->ItemIndex(), -1);
  form_->ListBox1->Add("Echinacea");
  EXPECT_TRUE(clicks_.empty());
}

// Ctrl-clicking the already selected row leaves row 1 selected and fires no second OnClick, so
// clicks_ stays {1}.
TEST_F(ListBoxTest, TheUserCannotTakeTheSelectionAway) {
  ClickRow(1);
  ClickRow(1, Qt::ControlModifier);
  EXPECT_EQ(form_->ListBox1->ItemIndex(), 1);
  EXPECT_EQ(clicks_, std::vector<int>({1}));
}

// The two added items follow SetUp's four at indices 4 and 5. Item(6), one past the end, returns
// an empty string.
TEST_F(ListBoxTest, ItemsKeepTheirOrderTextAndDesignedHeight) {
  form_->ListBox1->Add("Áron"_ansi);
  form_->ListBox1->Add("Agáve"_ansi);
  ASSERT_EQ(form_->ListBox1->Count(), 6);
  EXPECT_EQ(form_->ListBox1->Item(4), "Áron"_ansi);
  EXPECT_EQ(form_->ListBox1->Item(5), "Agáve"_ansi);
  EXPECT_EQ(form_->ListBox1->Item(6), "");
  EXPECT_EQ(List()->visualItemRect(List()->item(0)).height(), 19);
  EXPECT_EQ(List()->visualItemRect(List()->item(1)).top(),
            List()->visualItemRect(List()->item(0)).top() + 19);
}

// ExpectBox is called before the click that opens the modal box. The text shown is the exception's
// message with a full stop added, under the Critical icon.
TEST_F(ListBoxTest, AnExceptionLeavingClickShowsTheErrorBox) {
  form_->ListBox1->OnClick = [] { throw std::runtime_error("List failed"); };
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the error box
  ClickRow(0);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, "List failed.");
  EXPECT_EQ(boxes.Records()[0].icon, QMessageBox::Critical);
}

// Click() from code ignores both Enabled and Hidden, so the handler runs twice, and it does not
// make the hidden button visible.
TEST_F(ControlsTest, ButtonClickFromCodeRunsWhetherEnabledOrVisible) {
  int runs = 0;
  form_->Button1->OnClick = [&] { ++runs; };
  form_->Button1->SetEnabled(false);
  form_->Button1->Click();
  form_->Button1->SetEnabled(true);
  form_->Button1->SetVisible(false);
  form_->Button1->Click();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(form_->Button1->Widget()->isVisible());
}

// Unlike a user click, a Click() from code passes the exception to its caller and opens no box.
TEST_F(ControlsTest, ButtonClickFromCodeLetsTheExceptionThrough) {
  form_->Button1->OnClick = [] { throw std::runtime_error("to the caller"); };
  ModalBoxRecorder boxes;
  EXPECT_THROW(form_->Button1->Click(), std::runtime_error);
  EXPECT_TRUE(boxes.Records().empty());
}

// A user click runs the handler once and shows its message with a full stop. A click on the
// disabled button leaves runs at 1.
TEST_F(ControlsTest, ButtonUserClickRunsTheHandlerAndShowsItsException) {
  int runs = 0;
  form_->Button1->OnClick = [&] {
    ++runs;
    throw std::runtime_error("File access denied");
  };
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the error box
  QTest::mouseClick(form_->Button1->Widget(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, "File access denied.");
  // Disabled: the user cannot click it.
  form_->Button1->SetEnabled(false);
  QTest::mouseClick(form_->Button1->Widget(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

// The button is neither default nor auto-default, so Return or Escape in Edit1 never presses it
// and runs stays 0.
TEST_F(ControlsTest, EnterAndEscapeClickNoButton) {
  int runs = 0;
  form_->Button1->OnClick = [&] { ++runs; };
  EXPECT_FALSE(static_cast<QPushButton*>(form_->Button1->Widget())->autoDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(form_->Button1->Widget())->isDefault());
  form_->Edit1->Widget()->setFocus();
  QTest::keyClick(form_->Edit1->Widget(), Qt::Key_Return);
  QTest::keyClick(form_->Edit1->Widget(), Qt::Key_Escape);
  EXPECT_EQ(runs, 0);
  // On the focused button itself, Enter presses it, as Space does.
  form_->Button1->Widget()->setFocus();
  QTest::keyClick(form_->Button1->Widget(), Qt::Key_Return);
  EXPECT_EQ(runs, 1);
  QTest::keyClick(form_->Button1->Widget(), Qt::Key_Space);
  EXPECT_EQ(runs, 2);
}

// Hiding and showing the form keeps Edit1 hidden. Memo1 is shown but still disabled, and the
// untouched ListBox1 stays enabled.
TEST_F(ControlsTest, HiddenControlsNeverShowAndDisabledOnesStayDisabled) {
  form_->Edit1->SetVisible(false);
  form_->Memo1->SetEnabled(false);
  form_->Hide();
  form_->Show();
  EXPECT_FALSE(form_->Edit1->Widget()->isVisible());
  EXPECT_FALSE(form_->Edit1->Visible());
  EXPECT_TRUE(form_->Memo1->Widget()->isVisible());
  EXPECT_FALSE(form_->Memo1->Enabled());
  EXPECT_TRUE(form_->ListBox1->Enabled());
}

// Every control's widget geometry equals its designed Bounds within Client(), Client() is its
// parent, and FindControl finds it by name. An unknown name gives nullptr.
TEST_F(ControlsTest, ControlsSitAtTheirDesignedPlaces) {
  for (TControl* c : form_->Controls()) {
    const TBounds b = c->Bounds();
    EXPECT_EQ(c->Widget()->geometry(), QRect(b.Left, b.Top, b.Width, b.Height)) << c->Name();
    EXPECT_EQ(c->Widget()->parentWidget(), form_->Client()) << c->Name();
    EXPECT_EQ(form_->FindControl(c->Name()), c);
  }
  EXPECT_EQ(form_->FindControl("Nothing"), nullptr);
  EXPECT_EQ(form_->Label1->Caption(), "Názov v latinskom jazyku"_ansi);
  EXPECT_EQ(form_->Button1->Caption(), "Uložiť"_ansi);
}

// The third TFont value is checked as italic here. QFontInfo reports the family actually matched,
// so the expected "Liberation Serif" depends on the fonts present where the tests run.
TEST_F(ControlsTest, FontsDefaultToTheFormsAndFollowSetFont) {
  EXPECT_EQ(form_->Edit1->Font().Name, "MS Sans Serif");
  form_->Edit1->SetFont({"Times New Roman", -16, true});
  const QFontInfo info(form_->Edit1->Widget()->font());
  EXPECT_EQ(info.family(), "Liberation Serif");
  EXPECT_TRUE(info.italic());
  EXPECT_EQ(form_->Edit1->Font().Height, -16);
}

// Every designed label of the program's forms, in its font: the text fits its box.
struct LabelCase {
  // width and height are the designed box in logical pixels; text is turned into a QString with
  // fromUtf8 in both tests.
  const char* text;  // UTF-8
  TFont font;
  int width;
  int height;
};

// Lets gtest name a failing parameter by its text and box instead of dumping the struct's bytes.
void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.text << " in " << c.width << " x " << c.height;
}

class DesignedLabelFits : public ::testing::TestWithParam<LabelCase> {
 protected:
  static void SetUpTestSuite() { EnsureTestApplication(); }
};

// For a 19-pixel box, the line height must lie between 10 and 19 (twice the height at least 19),
// and the advance must not exceed the width.
TEST_P(DesignedLabelFits, InItsDesignedBox) {
  const QFont font = ToQFont(GetParam().font);
  const QFontMetrics metrics(font);
  const QString text = QString::fromUtf8(GetParam().text);
  EXPECT_LE(metrics.horizontalAdvance(text), GetParam().width) << GetParam().text;
  EXPECT_LE(metrics.height(), GetParam().height) << GetParam().text;
  // Drawn larger than half the designed height: still a readable size.
  EXPECT_GE(metrics.height() * 2, GetParam().height) << GetParam().text;
  const QFontInfo info(font);
  EXPECT_EQ(info.family(),
            GetParam().font.Name == "Times New Roman" ? "Liberation Serif" : "Liberation Sans");
}

// How much ink an image holds: the dark pixels' rows and columns, and their summed darkness
// against a white ground.
struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;  // device pixels; -1 without ink
  long long darkness = 0;
  // A top of 3 and a bottom of 12 give 10 rows; with no ink, top stays -1 and this gives 0.
  int Rows() const { return top < 0 ? 0 : bottom - top + 1; }
  int Columns() const { return left < 0 ? 0 : right - left + 1; }
};

Ink InkOf(const QImage& image) {
  // Converting to RGB32 lets each scan line be read directly as QRgb values.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  Ink ink;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const int dark = 255 - qGray(line[x]);
      // Pixels less than 8 below white count as background. A gray of 250 (dark 5) is skipped;
      // black (dark 255) adds 255.
      if (dark < 8) continue;
      ink.darkness += dark;
      // Rows are scanned top down, so the first inked y is the top and the last is the bottom.
      // Columns within a row need min and max instead.
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      // left starts at -1 and needs its own test; right also starts at -1, so max alone works.
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

// The same text in the same font, drawn black on white into a box with room to spare.
Ink InkWithRoomToSpare(const QFont& font, const QString& text, qreal ratio) {
  const QFontMetrics metrics(font);
  // The image is the text's advance and line height plus 40 logical pixels each way, times the
  // ratio in device pixels. Drawing at (20, 20 + ascent) leaves a 20-pixel margin, so ink above
  // the ascent, such as capital accents, still lands inside.
  QImage image(qRound((metrics.horizontalAdvance(text) + 40) * ratio),
               qRound((metrics.height() + 40) * ratio), QImage::Format_RGB32);
  // With the ratio set, the painter works in logical pixels like the label, and both images are
  // counted in the same device pixels.
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(20, 20 + metrics.ascent()), text);
  // Painting is ended before InkOf reads the image.
  painter.end();
  return InkOf(image);
}

// Each designed label, as its control draws it in its designed box: all of its ink, the
// accents on the capitals included, as when the same text has room to spare.
TEST_P(DesignedLabelFits, DrawnWholeInItsBox) {
  const LabelCase& c = GetParam();
  // This test builds its own form rather than using a fixture, because DesignedLabelFits has no
  // TestForm.
  TForm form(TestDesign());
  auto* label = new TLabel(&form, "Label1", {8, 8, c.width, c.height},
                           FromQString(QString::fromUtf8(c.text)));
  label->SetFont(c.font);
  // A white background with black text, filled by autoFillBackground, makes the grab match the
  // reference drawing, so one darkness threshold fits both.
  QPalette white = label->Widget()->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  label->Widget()->setPalette(white);
  label->Widget()->setAutoFillBackground(true);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget(), Deadline()));
  const QImage drawn = label->Widget()->grab().toImage();
  const qreal ratio = label->Widget()->devicePixelRatioF();
  // The grab is in device pixels; at a ratio of 2, a 19-pixel box must be 38 high.
  ASSERT_EQ(drawn.height(), qRound(c.height * ratio));
  const Ink ink = InkOf(drawn);
  const Ink whole = InkWithRoomToSpare(ToQFont(c.font), QString::fromUtf8(c.text), ratio);
  // Equal row and column counts mean nothing was clipped at the box edges. Darkness may differ by
  // 2% for antialiasing: a reference of 10000 allows 9800 to 10200.
  EXPECT_EQ(ink.Rows(), whole.Rows())
      << c.text << ": ink rows " << ink.top << " ... " << ink.bottom;
  EXPECT_EQ(ink.Columns(), whole.Columns()) << c.text;
  EXPECT_NEAR(double(ink.darkness), double(whole.darkness), 0.02 * double(whole.darkness))
      << c.text;
}

// kSans has the same values as TestDesign's font; kSans13 serves the one longer question text.
const TFont kTimes{"Times New Roman", -16, false};
const TFont kSans{"MS Sans Serif", -11, false};
const TFont kSans13{"MS Sans Serif", -13, false};

// The same six texts appear in two fonts, each with its own designed box; the 13-pixel boxes pair
// with kSans.
INSTANTIATE_TEST_SUITE_P(Labels, DesignedLabelFits,
                         ::testing::Values(LabelCase{"Názov v latinskom jazyku", kTimes, 155, 19},
                                           LabelCase{"Názov v slovenskom jazyku", kTimes, 169, 19},
                                           LabelCase{"Čeľaď (lat.)", kTimes, 73, 19},
                                           LabelCase{"Čeľaď (slov.)", kTimes, 83, 19},
                                           LabelCase{"Farba kvetu", kTimes, 73, 19},
                                           LabelCase{"Charakteristika rastliny", kTimes, 138, 19},
                                           LabelCase{"Názov v latinskom jazyku", kSans, 120, 13},
                                           LabelCase{"Názov v slovenskom jazyku", kSans, 132, 13},
                                           LabelCase{"Čeľaď (lat.)", kSans, 54, 13},
                                           LabelCase{"Čeľaď (slov.)", kSans, 62, 13},
                                           LabelCase{"Farba kvetu", kSans, 57, 13},
                                           LabelCase{"Charakteristika rastliny", kSans, 105, 13},
                                           LabelCase{"Majú sa zmeny vykonané v databáze uložiť?",
                                                     kSans13, 262, 16}));

}  // namespace
