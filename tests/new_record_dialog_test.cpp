// SPDX-License-Identifier: GPL-3.0-or-later
// The new-record dialog in a started program: its design, inserting, cancelling, and what
// happens when the table is full or the background picture is missing. Texts are typed with
// key events and buttons clicked with the mouse, as the user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest/QTest>
#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "data/plant_table.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/deadline.h"
#include "tests/support/dialog_design.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/message_box.h"
#include "toolkit/picture.h"

namespace {

// Runs the program and drives its new-record dialog, Form3, with real key and mouse events,
// checking its layout, window flags, focus order, inserting, cancelling, a full table and a broken
// background picture. StartWith writes the "Zoznam" data file and usually the background, then
// starts the program. Open uses the main window's button, TypeAll fills the fields, and a click
// ends the dialog. Checks read the global Records and RecordCount, the main window's list and
// details, the boxes the recorder caught, and which of these two solid colours the shown picture
// has.
constexpr QRgb kBackground = 0x2050C0;  // pozadie.jpg
constexpr QRgb kPhoto = 0xD02020;       // a plant's own photo

AnsiString Ansi(std::string_view utf8) {
  // The UTF-8 text goes through QString and FromQString, so expected values are converted exactly
  // the way the typed text is.
  return FromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Text typed into a memo, as the memo gives it back: its line breaks CR LF.
AnsiString AnsiLines(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // A memo gives its lines back joined with CR LF, so "a\nb" becomes "a\r\nb" before conversion.
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return FromQString(text);
}

// What the user types into the dialog, in UTF-8, in the order of the dialog's fields.
struct Typed {
  std::string latinName;
  std::string slovakName;
  std::string latinFamily;
  std::string slovakFamily;
  std::string flowerColor;
  std::string characteristics;
};

// characteristics holds a line break, so every test that types kRose also checks the memo's CR LF
// handling.
const Typed kRose{"Rosa canina", "Ruža šípová", "Rosaceae",
                  "ružovité",    "ružová",      "Ker s ostňami.\nKvitne v júni."};

class NewRecordDialogTest : public ProgramWithBoxesTest {
 protected:
  // "Zoznam" with these records (in sorted order, as the start sorts them), the background
  // picture unless told otherwise, then the program's start.
  void StartWith(const std::vector<TPlantFields>& records, bool withBackground = true) {
    WriteDataFile(records);
    if (withBackground) WriteJpeg("pozadie.jpg", 64, 48, kBackground);
    Start();
    // The streamed front() is evaluated only when the assertion fails, so it never runs on an
    // empty list. It names the box that appeared at start.
    ASSERT_TRUE(Boxes().Records().empty()) << Boxes().Records().front().text.toStdString();
  }

  // "Nový záznam" on the main window.
  static void Open() {
    ClickControl(Form1->Button5);
    ASSERT_TRUE(Form3->Visible());
    // Typing starts only once the dialog is visible and exposed. Deadline bounds the wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form3->Widget(), Deadline()));
  }

  static void TypeAll(const Typed& t) {
    TypeText(Form3->Edit1, t.latinName);
    TypeText(Form3->Edit2, t.slovakName);
    TypeText(Form3->Edit3, t.latinFamily);
    TypeText(Form3->Edit4, t.slovakFamily);
    TypeText(Form3->Edit5, t.flowerColor);
    TypeText(Form3->Memo1, t.characteristics);
  }

  // Called with an empty Typed, this checks that every field of the dialog is empty.
  static void ExpectDialogHolds(const Typed& t) {
    EXPECT_EQ(Form3->Edit1->Text(), Ansi(t.latinName));
    EXPECT_EQ(Form3->Edit2->Text(), Ansi(t.slovakName));
    EXPECT_EQ(Form3->Edit3->Text(), Ansi(t.latinFamily));
    EXPECT_EQ(Form3->Edit4->Text(), Ansi(t.slovakFamily));
    EXPECT_EQ(Form3->Edit5->Text(), Ansi(t.flowerColor));
    EXPECT_EQ(Form3->Memo1->Text(), AnsiLines(t.characteristics));
  }

  static void ExpectRecordHolds(const TPlantRecord& r, const Typed& t) {
    EXPECT_EQ(r.LatinName.Text(), Ansi(t.latinName));
    EXPECT_EQ(r.SlovakName.Text(), Ansi(t.slovakName));
    EXPECT_EQ(r.LatinFamily.Text(), Ansi(t.latinFamily));
    EXPECT_EQ(r.SlovakFamily.Text(), Ansi(t.slovakFamily));
    EXPECT_EQ(r.FlowerColor.Text(), Ansi(t.flowerColor));
    EXPECT_EQ(r.Characteristics.Text(), AnsiLines(t.characteristics));
  }

  // The main window's detail controls show the record typed.
  static void ExpectDetailsShow(const Typed& t) {
    EXPECT_EQ(Form1->Edit1->Text(), Ansi(t.latinName));
    EXPECT_EQ(Form1->Edit2->Text(), Ansi(t.slovakName));
    EXPECT_EQ(Form1->Edit5->Text(), Ansi(t.latinFamily));
    EXPECT_EQ(Form1->Edit6->Text(), Ansi(t.slovakFamily));
    EXPECT_EQ(Form1->Edit4->Text(), Ansi(t.flowerColor));
    EXPECT_EQ(Form1->Memo1->Text(), AnsiLines(t.characteristics));
  }
};

// --- The design ---

const std::vector<DesignedControl> kDesign = {
    {"Label2", {24, 16, 120, 13}, -1, "Názov v latinskom jazyku"},
    {"Edit1", {24, 32, 249, 21}, 0, nullptr},
    {"Label1", {24, 64, 132, 13}, -1, "Názov v slovenskom jazyku"},
    {"Edit2", {24, 80, 249, 21}, 1, nullptr},
    {"Label3", {24, 112, 54, 13}, -1, "Čeľaď (lat.)"},
    {"Edit3", {24, 128, 249, 21}, 2, nullptr},
    {"Label4", {24, 160, 62, 13}, -1, "Čeľaď (slov.)"},
    {"Edit4", {24, 176, 249, 21}, 3, nullptr},
    {"Label5", {24, 208, 57, 13}, -1, "Farba kvetu"},
    {"Edit5", {24, 224, 249, 21}, 4, nullptr},
    {"Label6", {24, 256, 105, 13}, -1, "Charakteristika rastliny"},
    {"Memo1", {24, 272, 249, 89}, 5, nullptr},
    {"Button1", {104, 392, 83, 25}, 6, "Vložiť záznam"},
    {"Button2", {200, 392, 75, 25}, 7, "Zrušiť"},
};

TEST_F(NewRecordDialogTest, EveryControlSitsWhereDesignedWithItsText) {
  StartWith({});
  Open();
  // The third number in kDesign matches the focus chain tested below, 0 for Edit1 up to 7 for
  // Button2, with -1 for every label.
  ExpectDesign(Form3, kDesign, FieldsAtOpen::kEmpty);
}

TEST_F(NewRecordDialogTest, FormIsAStayOnTopDialogWithoutTitleBarButtons) {
  StartWith({});
  // The form exists from the start but stays hidden until the main window's button opens it.
  EXPECT_FALSE(Form3->Visible()) << "created hidden";
  QWidget* w = Form3->Widget();
  EXPECT_EQ(Form3->Caption(), "Nový záznam"_ansi);
  EXPECT_EQ(w->windowType(), Qt::Dialog);
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  // The title hint is required, but no system menu and no close, minimise or maximise button.
  for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
    EXPECT_FALSE(flags.testFlag(button)) << std::hex << button;
  EXPECT_EQ(Form3->Font().Name, "MS Sans Serif");
  EXPECT_EQ(Form3->Font().Height, -11);

  Open();
  EXPECT_EQ(Form3->Client()->size(), QSize(302, 432));
  EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "a dialog border cannot be resized";
  EXPECT_EQ(w->pos(), QPoint(528, 190));
  // The dialog is modeless, so no application modal widget exists. That is what lets the main
  // window be used while it is open.
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(NewRecordDialogTest, FocusStartsInEdit1AndTabFollowsTheDesignedOrder) {
  StartWith({});
  Open();
  // The window itself: an owned window counts as active as soon as its owner is.
  ASSERT_TRUE(
      QTest::qWaitFor([] { return QApplication::activeWindow() == Form3->Widget(); }, Deadline()));
  // The chain ends with Edit1 again, so the Tab from Button2 must wrap around: nine entries, eight
  // Tab presses.
  const std::array<TControl*, 9> chain = {Form3->Edit1,   Form3->Edit2,   Form3->Edit3,
                                          Form3->Edit4,   Form3->Edit5,   Form3->Memo1,
                                          Form3->Button1, Form3->Button2, Form3->Edit1};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    ASSERT_EQ(QApplication::focusWidget(), chain[i]->Widget()) << "step " << i;
    if (i + 1 < chain.size()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }

  // Shown again after a cancel, the dialog starts in Edit1 once more.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Form3->Edit3->Widget());
  ClickControl(Form3->Button2);
  Open();
  // The window's own focus: the offscreen platform may report the reactivation late.
  EXPECT_EQ(Form3->Widget()->focusWidget(), Form3->Edit1->Widget());
}

TEST_F(NewRecordDialogTest, EnterAndEscInsertNothingAndCloseNothing) {
  StartWith({Plant("Mak")});
  Open();
  TypeText(Form3->Edit2, "Astra");
  // Return, keypad Enter and Escape are each sent to a filled edit. None may insert or hide the
  // dialog, and the text must survive all three.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(Form3->Edit2->Widget(), key);
    Pump();
    EXPECT_TRUE(Form3->Visible()) << key;
    EXPECT_EQ(RecordCount, 1) << key;
  }
  EXPECT_EQ(Form3->Edit2->Text(), "Astra");
}

TEST_F(NewRecordDialogTest, MainWindowStaysUsableWhileTheDialogIsOpen) {
  StartWith({Plant("Astra"), Plant("Mak")});
  WriteJpeg("Fotky/Mak.jpg", 32, 32, kPhoto);
  Open();
  TypeText(Form3->Edit2, "Ruža");
  // Entry 1 is the second plant, record 2, whose photo was written above. The half-typed dialog
  // must be left as it was.
  ClickListEntry(Form1->ListBox2, 1);
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_EQ(Form1->Edit2->Text(), "Mak");
  EXPECT_TRUE(ShowsColour(kPhoto));
  EXPECT_TRUE(Boxes().Records().empty());
  EXPECT_TRUE(Form3->Visible());
  EXPECT_EQ(Form3->Edit2->Text(), "Ruža"_ansi);
}

// --- Inserting ---

struct InsertCase {
  const char* name;
  std::vector<TPlantFields> existing;  // in sorted order
  Typed typed;
  std::vector<std::string> list;  // UTF-8, after the insert
};

// gtest prints parameters through PrintTo, and printing only the name keeps the vectors out of the
// test output.
void PrintTo(const InsertCase& c, std::ostream* os) {
  *os << c.name;
}

class Inserting : public NewRecordDialogTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(Inserting, AppendsTheTypedRecordAtTheEndOfTheList) {
  const InsertCase& c = GetParam();
  StartWith(c.existing);
  // Byte copies of the existing records, where before[k - 1] matches Records[k], prove below that
  // the insert changes none of them.
  std::vector<std::array<unsigned char, RecordSize>> before;
  for (int k = 1; k <= RecordCount; ++k) before.push_back(RecordBytes(Records[k]));

  Open();
  TypeAll(c.typed);
  ClickControl(Form3->Button1);

  EXPECT_TRUE(Boxes().Records().empty()) << Boxes().Records().front().text.toStdString();
  const int n = static_cast<int>(c.existing.size());
  ASSERT_EQ(RecordCount, n + 1);
  for (int k = 1; k <= n; ++k) EXPECT_EQ(RecordBytes(Records[k]), before[k - 1]) << "record " << k;
  // The new record goes to n + 1, the end, not to its sorted place. ANameThatSortsFirst still
  // lists "Astra alpínska" last.
  ExpectRecordHolds(Records[n + 1], c.typed);

  std::vector<AnsiString> expectedList;
  for (const std::string& entry : c.list) expectedList.push_back(Ansi(entry));
  EXPECT_EQ(ListEntries(), expectedList);
  // Nothing is selected in the list after the insert, even though the details show the new record.
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  ExpectDetailsShow(c.typed);
  EXPECT_TRUE(ShowsColour(kBackground));
  EXPECT_FALSE(Form3->Visible());
  // The insert leaves the selection's record and the edit commands alone.
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_FALSE(Form1->Upravizznam1->Enabled());
}

// EveryFieldEmpty adds an entry with an empty name. ANameAlreadyInTheTable shows that a duplicate
// name is accepted, giving Mak, Ruža, Mak.
INSTANTIATE_TEST_SUITE_P(
    Cases, Inserting,
    ::testing::Values(
        InsertCase{"IntoAnEmptyTable", {}, kRose, {"Ruža šípová"}},
        InsertCase{"ANameThatSortsFirst",
                   {Plant("Mak"), Plant("Ruža"_ansi)},
                   {"Aster alpinus", "Astra alpínska", "Asteraceae", "astrovité", "fialová", ""},
                   {"Mak", "Ruža", "Astra alpínska"}},
        InsertCase{"EveryFieldEmpty", {Plant("Mak")}, {}, {"Mak", ""}},
        InsertCase{"ANameAlreadyInTheTable",
                   {Plant("Mak"), Plant("Ruža"_ansi)},
                   {"Papaver somniferum", "Mak", "Papaveraceae", "makovité", "biela", "Iný mak."},
                   {"Mak", "Ruža", "Mak"}}),
    [](const ::testing::TestParamInfo<InsertCase>& p) { return std::string(p.param.name); });

TEST_F(NewRecordDialogTest, InsertShowsTheBackgroundInsteadOfTheSelectedPhoto) {
  StartWith({Plant("Mak")});
  WriteJpeg("Fotky/Mak.jpg", 32, 32, kPhoto);
  // Selecting entry 0 shows Mak's photo first, so the insert's switch to the background can be
  // seen.
  ClickListEntry(Form1->ListBox2, 0);
  ASSERT_TRUE(ShowsColour(kPhoto));
  Open();
  TypeAll(kRose);
  ClickControl(Form3->Button1);
  EXPECT_TRUE(ShowsColour(kBackground));
  EXPECT_TRUE(Boxes().Records().empty());
  // Selected before, the edit commands stay enabled and the current record stays record 1.
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_TRUE(Form1->Button2->Enabled());
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
}

TEST_F(NewRecordDialogTest, ReopensEmptyAfterAnInsertOrACancel) {
  struct Way {
    const char* name;
    TButton* TForm3::*button;  // none: closed by the window manager
    int recordsAfter;
  };
  // Only the insert adds to the single starting record. Cancel and a close request leave one
  // record.
  const Way ways[] = {{"insert", &TForm3::Button1, 2},
                      {"cancel", &TForm3::Button2, 1},
                      {"close request", nullptr, 1}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    StartWith({Plant("Mak")});
    Open();
    TypeAll(kRose);
    if (way.button != nullptr) {
      // The pointer to member picks Button1 or Button2 on the current Form3, so one loop covers
      // both clicks.
      ClickControl(Form3->*way.button);
    } else {
      // Closing through the window handle stands for a close request from the window manager, with
      // no button clicked.
      Form3->Widget()->windowHandle()->close();
    }
    EXPECT_FALSE(Form3->Visible());
    EXPECT_EQ(RecordCount, way.recordsAfter);
    EXPECT_EQ(Form1->ListBox2->Count(), way.recordsAfter);
    Open();
    ExpectDialogHolds({});
    EXPECT_TRUE(Boxes().Records().empty());
    // Each pass starts the program afresh, so the forms and the table are reset before the next
    // StartWith.
    Application->DestroyForms();
    ResetTable();
  }
}

// --- Failures ---

TEST_F(NewRecordDialogTest, FullTableShowsTheErrorAndStoresNothing) {
  std::vector<TPlantFields> records;
  for (int k = 1; k <= MaxRecords; ++k) {
    char name[16];
    // "Rastlina " plus four zero-padded digits plus the terminator is 14 bytes and fits the
    // 16-byte buffer. The padding keeps string order equal to number order, up to "Rastlina 1000".
    std::snprintf(name, sizeof name, "Rastlina %04d", k);
    records.push_back(Plant(name));
  }
  StartWith(records);
  ASSERT_EQ(RecordCount, MaxRecords);
  // The file and the last record are captured so the refused insert can be shown to change
  // neither.
  const std::string fileBefore = ReadFile("Zoznam");
  const auto lastBefore = RecordBytes(Records[MaxRecords]);

  Open();
  TypeAll(kRose);
  // Queued before the click, so the error box counts as expected instead of failing the test.
  Boxes().ExpectBox();  // the error
  ClickControl(Form3->Button1);

  ASSERT_EQ(Boxes().Records().size(), 1u);
  const ModalBoxRecord& box = Boxes().Records()[0];
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.caption, ToQString(Application->Title()));
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_EQ(RecordCount, MaxRecords);
  EXPECT_EQ(RecordBytes(Records[MaxRecords]), lastBefore);
  EXPECT_EQ(ReadFile("Zoznam"), fileBefore);
  EXPECT_EQ(Form1->ListBox2->Count(), MaxRecords);
  EXPECT_EQ(Form1->ListBox2->Item(MaxRecords - 1), "Rastlina 1000");
  EXPECT_TRUE(Form3->Visible());
  // The dialog stays open and keeps the typed text, so the user can cancel or try again.
  ExpectDialogHolds(kRose);

  // The box shows the plant data's own message, which names the limit.
  try {
    // Appending straight to the full table must throw ETableError. Its message, passed through
    // WithFullStop, must equal the box text and contain the limit.
    AppendRecord({});
    ADD_FAILURE() << "a full table took one more record";
  } catch (const ETableError& e) {
    EXPECT_EQ(box.text, ToQString(WithFullStop(e.what())));
    EXPECT_NE(std::string(e.what()).find("1000"), std::string::npos) << e.what();
  }
  EXPECT_EQ(RecordCount, MaxRecords);
}

// A background that cannot be shown does not stop the insert half way: the plant is in the
// list, the dialog is emptied and hidden, and only then the error box says what went wrong;
// the dialog opened again is empty, so trying again cannot add the plant twice.
struct BrokenBackground {
  const char* what;
  const char* bytes;  // the file "pozadie.jpg"; nullptr: none
  const char* cause;  // how the picture's own message begins
};

void PrintTo(const BrokenBackground& c, std::ostream* os) {
  *os << c.what;
}

// NotAJpeg writes plain text as the picture, so loading fails with the picture's own message,
// whose start is cause.
const BrokenBackground kBrokenBackgrounds[] = {
    {"Missing", nullptr, "Cannot open file pozadie.jpg"},
    {"NotAJpeg", "nie je to JPEG", "JPEG error #"},
};

class NewRecordBackgroundTest : public NewRecordDialogTest,
                                public ::testing::WithParamInterface<BrokenBackground> {};

TEST_P(NewRecordBackgroundTest, BackgroundThatCannotBeShownStillCompletesTheInsert) {
  const BrokenBackground& c = GetParam();
  if (c.bytes != nullptr) WriteFile("pozadie.jpg", c.bytes);
  // StartWith asserts that start raises no box even with the background broken. The failure shows
  // only when the insert shows the background.
  StartWith({Plant("Mak")}, /*withBackground=*/false);
  Open();
  TypeAll(kRose);
  Boxes().ExpectBox();  // the error
  ClickControl(Form3->Button1);

  ASSERT_EQ(Boxes().Records().size(), 1u);
  const ModalBoxRecord& box = Boxes().Records()[0];
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_TRUE(box.text.startsWith(
      QString::fromUtf8("Rastlina bola pridaná, ale obrázok pozadia „pozadie.jpg“ sa nepodarilo "
                        "zobraziť: ") +
      QString::fromUtf8(c.cause)))
      << box.text.toStdString();
  // Only the start and the full stop are checked, because the rest of the picture's message comes
  // from the picture code.
  EXPECT_TRUE(box.text.endsWith(QLatin1Char('.'))) << box.text.toStdString();
  ASSERT_EQ(RecordCount, 2);
  ExpectRecordHolds(Records[2], kRose);
  EXPECT_EQ(ListEntries(), (std::vector<AnsiString>{"Mak", Ansi(kRose.slovakName)}));
  ExpectDetailsShow(kRose);
  // Image1 is left without a picture, while the record, the list and the details are already
  // updated.
  EXPECT_FALSE(Form1->Image1->HasPicture());
  EXPECT_FALSE(Form3->Visible());
  ExpectDialogHolds({});

  Open();
  ExpectDialogHolds({});
  // Reopening alone never inserts, so the count stays at 2.
  EXPECT_EQ(RecordCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Background, NewRecordBackgroundTest,
                         ::testing::ValuesIn(kBrokenBackgrounds),
                         [](const auto& p) { return std::string(p.param.what); });

// --- Slovak letters ---

TEST_F(NewRecordDialogTest, TypedDiacriticsAreStoredAsWindows1250Bytes) {
  // Each letter with its Windows-1250 byte, small and capital.
  struct Letter {
    const char* small;
    unsigned char smallByte;
    const char* capital;
    unsigned char capitalByte;
  };
  const Letter letters[] = {
      {"á", 0xE1, "Á", 0xC1}, {"ä", 0xE4, "Ä", 0xC4}, {"č", 0xE8, "Č", 0xC8},
      {"ď", 0xEF, "Ď", 0xCF}, {"é", 0xE9, "É", 0xC9}, {"í", 0xED, "Í", 0xCD},
      {"ĺ", 0xE5, "Ĺ", 0xC5}, {"ľ", 0xBE, "Ľ", 0xBC}, {"ň", 0xF2, "Ň", 0xD2},
      {"ó", 0xF3, "Ó", 0xD3}, {"ô", 0xF4, "Ô", 0xD4}, {"ŕ", 0xE0, "Ŕ", 0xC0},
      {"š", 0x9A, "Š", 0x8A}, {"ť", 0x9D, "Ť", 0x8D}, {"ú", 0xFA, "Ú", 0xDA},
      {"ý", 0xFD, "Ý", 0xDD}, {"ž", 0x9E, "Ž", 0x8E},
  };
  std::string smallUtf8, capitalUtf8;
  AnsiString smallBytes, capitalBytes;
  for (const Letter& l : letters) {
    smallUtf8 += l.small;
    capitalUtf8 += l.capital;
    smallBytes += static_cast<char>(l.smallByte);
    capitalBytes += static_cast<char>(l.capitalByte);
  }
  // The hand-written table is checked against the _ansi conversion of the same letters, so a
  // mistake in the table fails here rather than in the program's checks.
  ASSERT_EQ(smallBytes, "áäčďéíĺľňóôŕšťúýž"_ansi);
  ASSERT_EQ(capitalBytes, "ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ"_ansi);

  StartWith({});
  Open();
  // Small letters go to the Slovak name and capitals to the Latin family, the two fields whose
  // stored bytes are compared below.
  const Typed typed{"Dianthus",     smallUtf8, capitalUtf8,
                    "klinčekovité", "červená", "Malé: " + smallUtf8 + "\nVeľké: " + capitalUtf8};
  TypeAll(typed);
  // The name carries the rounded device pixel ratio, for example "new_record_dialog_x2" at 2.0, so
  // screenshots taken at different scales do not overwrite each other.
  SaveScreenshot(Form3->Widget(), "new_record_dialog_x" +
                                      std::to_string(qRound(Form3->Widget()->devicePixelRatioF())));
  ClickControl(Form3->Button1);
  ASSERT_EQ(RecordCount, 1);
  EXPECT_EQ(Records[1].SlovakName.Text(), smallBytes);
  EXPECT_EQ(Records[1].LatinFamily.Text(), capitalBytes);
  EXPECT_EQ(Records[1].Characteristics.Text(),
            "Malé: "_ansi + smallBytes + "\r\n" + "Veľké: "_ansi + capitalBytes);
  // The list shows the Slovak name, so its first item is the small-letter text.
  EXPECT_EQ(Form1->ListBox2->Item(0), smallBytes);

  // Saved through the menu, the file holds the same bytes at the field's place.
  Boxes().ExpectBox();  // the save's message
  // The save is triggered through the menu's action, the user's own path, and its message box is
  // answered by the expectation queued above.
  Form1->Uloizmeny1->Action()->trigger();
  ASSERT_EQ(Boxes().Records().size(), 1u);
  const std::string file = ReadFile("Zoznam");
  // With one record, the whole file is exactly RecordSize bytes.
  ASSERT_EQ(file.size(), RecordSize);
  // The byte at 51 equals the text's length and the text itself follows at 52, so the Slovak name
  // is stored as a length byte followed by the raw bytes.
  EXPECT_EQ(static_cast<unsigned char>(file[51]), smallBytes.size());
  EXPECT_EQ(file.substr(52, smallBytes.size()), smallBytes);
  EXPECT_EQ(file.substr(103, capitalBytes.size()), capitalBytes);
}

}  // namespace
