// SPDX-License-Identifier: GPL-3.0-or-later
// The edit dialog in a started program: its design, opening, saving and cancelling, the
// enabled states of the main window's edit commands, and how typed texts are stored. Texts
// are typed with key events and buttons clicked with the mouse, as the user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest/QTest>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "data/plant_table.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/deadline.h"
#include "tests/support/dialog_design.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"

namespace {

// Used only as the fill of the 64 by 48 background JPEG that StartCommon writes before every
// start.
constexpr QRgb kBackground = 0x2050C0;  // pozadie.jpg

// Goes from UTF-8 through QString to the program's AnsiString, so the Slovak literals in these
// tests reach the records through the same conversion the program applies to typed text. The
// explicit size lets the view carry no terminating null.
AnsiString Ansi(std::string_view utf8) {
  return FromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// The parameters follow TPlantFields' brace order, with the colour last. The dialog shows the
// colour in Edit5, before memo1's characteristics.
TPlantFields Fields(std::string_view latin, std::string_view slovak, std::string_view latinFamily,
                    std::string_view slovakFamily, std::string_view characteristics,
                    std::string_view colour) {
  return {Ansi(latin),        Ansi(slovak),          Ansi(latinFamily),
          Ansi(slovakFamily), Ansi(characteristics), Ansi(colour)};
}

// Three plants in sorted order, each with its own photo.
const std::vector<TPlantFields> kThree = {
    Fields("Aster alpinus", "Astra", "Asteraceae", "astrovité", "Nízka trvalka.", "fialová"),
    Fields("Papaver rhoeas", "Mak", "Papaveraceae", "makovité", "Jednoročná.\r\nNa poliach.",
           "červená"),
    Fields("Rosa canina", "Ruža", "Rosaceae", "ružovité", "Ker s ostňami.", "ružová"),
};
// Entry i of kThree gets a photo filled with kPhotos[i]. ShowsColour checks against these values
// to tell which plant's photo is on screen.
const QRgb kPhotos[] = {0xD0D020, 0xD02020, 0x20A040};

// Every test starts the program itself through Start and watches message boxes through Boxes(). A
// box the test did not announce with ExpectBox is left for the assertions to catch.
class EditDialogTest : public ProgramWithBoxesTest {
 protected:
  // kThree in "Zoznam", their photos and the background, then the program's start.
  void StartWithThree() {
    WriteDataFile(kThree);
    // Each photo file is named after the Slovak name, converted back to UTF-8, for example
    // "Fotky/Ruža.jpg" for the third plant. No plant lacks a photo, so no notice box comes up when
    // a plant is selected.
    for (std::size_t i = 0; i < kThree.size(); ++i)
      WriteJpeg("Fotky/" + AnsiToUtf8(kThree[i].SlovakName) + ".jpg", 32, 32, kPhotos[i]);
    StartCommon();
  }

  // Writes only the background, so tests that write their own "Zoznam" and photos can share the
  // start.
  void StartCommon() {
    WriteJpeg("pozadie.jpg", 64, 48, kBackground);
    Start();
    // Startup must raise no message box at all. If one did, the failure prints the first box's
    // text.
    ASSERT_TRUE(Boxes().Records().empty()) << Boxes().Records().front().text.toStdString();
  }

  // "Upraviť záznam" on the main window, and through the menu.
  static void OpenByButton() { ClickControl(Form1->Button2); }
  // Triggers the action without opening the menu. The enabled-state steps below expect nothing to
  // open while the item is disabled.
  static void OpenByMenu() { Form1->Upravizznam1->Action()->trigger(); }
  static void Save() { ClickControl(Form2->Button1); }
  static void Cancel() { ClickControl(Form2->Button2); }

  // Edit5 is compared with the flower colour and memo1 with the characteristics: the dialog's
  // order, not the order of TPlantFields.
  static void ExpectDialogShows(const TPlantRecord& r) {
    EXPECT_EQ(Form2->Edit1->Text(), r.LatinName.Text());
    EXPECT_EQ(Form2->Edit2->Text(), r.SlovakName.Text());
    EXPECT_EQ(Form2->Edit3->Text(), r.LatinFamily.Text());
    EXPECT_EQ(Form2->Edit4->Text(), r.SlovakFamily.Text());
    EXPECT_EQ(Form2->Edit5->Text(), r.FlowerColor.Text());
    EXPECT_EQ(Form2->memo1->Text(), r.Characteristics.Text());
  }

  // Compares texts only. RecordBytes would also include whatever bytes lie after each text in its
  // field.
  static void ExpectRecordHolds(const TPlantRecord& r, const TPlantFields& f) {
    EXPECT_EQ(r.LatinName.Text(), f.LatinName);
    EXPECT_EQ(r.SlovakName.Text(), f.SlovakName);
    EXPECT_EQ(r.LatinFamily.Text(), f.LatinFamily);
    EXPECT_EQ(r.SlovakFamily.Text(), f.SlovakFamily);
    EXPECT_EQ(r.Characteristics.Text(), f.Characteristics);
    EXPECT_EQ(r.FlowerColor.Text(), f.FlowerColor);
  }
};

// --- The design ---

const std::vector<DesignedControl> kDesign = {
    {"Label1", {24, 16, 120, 13}, -1, "Názov v latinskom jazyku"},
    {"Edit1", {24, 32, 250, 21}, 0, nullptr},
    {"Label2", {24, 64, 132, 13}, -1, "Názov v slovenskom jazyku"},
    {"Edit2", {24, 80, 250, 21}, 1, nullptr},
    {"Label3", {24, 112, 54, 13}, -1, "Čeľaď (lat.)"},
    {"Edit3", {24, 128, 250, 21}, 2, nullptr},
    {"Label4", {24, 160, 62, 13}, -1, "Čeľaď (slov.)"},
    {"Edit4", {24, 176, 250, 21}, 3, nullptr},
    {"Label5", {24, 208, 57, 13}, -1, "Farba kvetu"},
    {"Edit5", {24, 224, 250, 21}, 4, nullptr},
    {"Label6", {24, 256, 105, 13}, -1, "Charakteristika rastliny"},
    {"memo1", {24, 272, 249, 89}, 5, nullptr},
    {"Button1", {112, 392, 75, 25}, 6, "Uložiť zmeny"},
    {"Button2", {200, 392, 75, 25}, 7, "Zrušiť"},
};

// An entry is selected first because the edit button stays disabled until one is chosen. The wait
// makes the window shown before ExpectDesign reads positions.
TEST_F(EditDialogTest, EveryControlSitsWhereDesignedWithItsText) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 0);
  OpenByButton();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2->Widget(), Deadline()));
  ExpectDesign(Form2, kDesign, FieldsAtOpen::kAnyText);
}

// The first checks hold for the hidden form at start. Size, position and modality are read only
// after the dialog is shown.
TEST_F(EditDialogTest, FormIsAStayOnTopDialogWithoutTitleBarButtons) {
  StartWithThree();
  EXPECT_FALSE(Form2->Visible()) << "created hidden";
  QWidget* w = Form2->Widget();
  EXPECT_EQ(Form2->Caption(), "Úprava záznamu"_ansi);
  EXPECT_EQ(w->windowType(), Qt::Dialog);
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
    EXPECT_FALSE(flags.testFlag(button)) << std::hex << button;
  EXPECT_EQ(Form2->Font().Name, "MS Sans Serif");
  EXPECT_EQ(Form2->Font().Height, -11);

  ClickListEntry(Form1->ListBox2, 0);
  OpenByButton();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w, Deadline()));
  EXPECT_EQ(Form2->Client()->size(), QSize(304, 432));
  EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "a dialog border cannot be resized";
  EXPECT_EQ(w->pos(), QPoint(525, 177));
  // A non-modal dialog leaves the main window usable while it is open, which the Meanwhile cases
  // below depend on.
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(EditDialogTest, FocusStartsInEdit1AndTabFollowsTheDesignedOrder) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 0);
  OpenByButton();
  // The window itself: an owned window counts as active as soon as its owner is.
  ASSERT_TRUE(
      QTest::qWaitFor([] { return QApplication::activeWindow() == Form2->Widget(); }, Deadline()));
  // Nine stops and eight Tab presses. The last stop, Edit1 again, proves that Tab wraps from
  // Button2 back to the first edit.
  const std::array<TControl*, 9> chain = {Form2->Edit1,   Form2->Edit2,   Form2->Edit3,
                                          Form2->Edit4,   Form2->Edit5,   Form2->memo1,
                                          Form2->Button1, Form2->Button2, Form2->Edit1};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    ASSERT_EQ(QApplication::focusWidget(), chain[i]->Widget()) << "step " << i;
    if (i + 1 < chain.size()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }

  // Opened again after a cancel, the dialog starts in Edit1 once more.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  // Backtab from Edit1 wraps to Button2. Focus is left away from Edit1, so the check after
  // reopening shows focus being reset.
  ASSERT_EQ(QApplication::focusWidget(), Form2->Button2->Widget());
  Cancel();
  OpenByButton();
  // The window's own focus: the offscreen platform may report the reactivation late.
  EXPECT_EQ(Form2->Widget()->focusWidget(), Form2->Edit1->Widget());
}

TEST_F(EditDialogTest, EnterAndEscNeitherSaveNorCancel) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 1);
  OpenByButton();
  ReplaceText(Form2->Edit2, "Vlčí mak");
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(Form2->Edit2->Widget(), key);
    Pump();
    EXPECT_TRUE(Form2->Visible()) << key;
    // Records is indexed from 1, so list entry 1 ("Mak") is Records[2].
    EXPECT_EQ(Records[2].SlovakName.Text(), "Mak") << key;
    // Cancelling re-enables Button2, as the enabled-state table shows. A button that is still
    // disabled proves Escape did not cancel.
    EXPECT_FALSE(Form1->Button2->Enabled()) << key << ": a cancel would enable it";
  }
  EXPECT_EQ(Form2->Edit2->Text(), "Vlčí mak"_ansi);
}

// --- The edit commands' enabled states ---

TEST_F(EditDialogTest, EditCommandsFollowOpeningSavingCancellingAndSelecting) {
  StartWithThree();
  struct Step {
    const char* what;
    std::function<void()> action;
    bool button2;
    bool menuItem;
    bool dialogShown;
  };
  const auto select = [](int index) { return [index] { ClickListEntry(Form1->ListBox2, index); }; };
  // The table encodes separate rules for the two commands. Opening by either route disables only
  // the button. Cancelling, or the window manager closing the dialog, re-enables only the button.
  // Saving disables the menu item. Selecting an entry enables both. So after entry 2 is selected
  // while the dialog is open and then saved, the button stays enabled and the menu item goes grey.
  const Step steps[] = {
      {"started", [] {}, false, false, false},
      {"the disabled button clicked", OpenByButton, false, false, false},
      {"the disabled menu item chosen", OpenByMenu, false, false, false},
      {"entry 0 selected", select(0), true, true, false},
      {"opened with the button", OpenByButton, false, true, true},
      {"saved", Save, false, false, false},
      {"the disabled button clicked after the save", OpenByButton, false, false, false},
      {"entry 1 selected", select(1), true, true, false},
      {"opened with the menu item", OpenByMenu, false, true, true},
      {"cancelled", Cancel, true, true, false},
      {"opened with the button", OpenByButton, false, true, true},
      {"opened again with the menu item while the button is disabled", OpenByMenu, false, true,
       true},
      {"entry 2 selected while open", select(2), true, true, true},
      {"saved", Save, true, false, false},
      {"opened with the button, the menu item still disabled", OpenByButton, false, false, true},
      {"cancelled", Cancel, true, false, false},
      {"entry 0 selected", select(0), true, true, false},
      {"opened with the button", OpenByButton, false, true, true},
      {"closed by the window manager, as cancelled",
       [] { Form2->Widget()->windowHandle()->close(); }, true, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    // Pump lets queued events finish before the three states are read.
    Pump();
    EXPECT_EQ(Form1->Button2->Enabled(), step.button2);
    EXPECT_EQ(Form1->Upravizznam1->Enabled(), step.menuItem);
    EXPECT_EQ(Form2->Visible(), step.dialogShown);
  }
  EXPECT_TRUE(Boxes().Records().empty());
}

// --- Saving ---

TEST_F(EditDialogTest, SavingWithoutAChangeKeepsEveryByteOfTheRecord) {
  // Remnants of longer texts behind every length, CR LF pairs, a blank line and a no-break
  // space in the description, diacritics in the names.
  TPlantRecord rose{};
  // Long filler is stored first, then the real texts, so filler remains behind each shorter text.
  // "Rosa canina" is 11 bytes, so 39 'L's follow it in the 50-byte field.
  StoreFields(rose, {std::string(50, 'L'), std::string(50, 'S'), std::string(30, 'F'),
                     std::string(30, 'R'), std::string(255, 'C'), std::string(50, 'K')});
  StoreFields(rose, Fields("Rosa canina", "Ruža šípová", "Rosaceae", "ružovité",
                           "Ker s ostňami.\r\n\r\nKvitne v júni,\u00a0voňia.\r\n", "ružová"));
  TPlantRecord tulip{};
  // The families start empty, so behind "Liliaceae" lie only the zeros of the value-initialised
  // record.
  StoreFields(tulip, {std::string(40, 'x'), std::string(40, 'y'), "", "", std::string(200, 'z'),
                      std::string(45, 'w')});
  StoreFields(tulip, Fields("Tulipa", "Tulipán", "Liliaceae", "ľaliovité", "Cibuľovina.", "žltá"));
  std::string bytes;
  // The file is the two records' raw bytes back to back, so the later comparisons are byte for
  // byte.
  for (const TPlantRecord& r : {rose, tulip}) {
    const auto b = RecordBytes(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  WriteFile("Zoznam", bytes);
  // Only the rose has a photo, so selecting the tulip brings the one expected notice.
  WriteJpeg("Fotky/Ruža šípová.jpg", 32, 32, 0xD02020);
  StartCommon();
  ASSERT_EQ(RecordCount, 2);

  // k is the record number (from 1) and k - 1 is the list entry.
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    if (k == 2) Boxes().ExpectBox();  // the notice: "Tulipán" has no photo
    ClickListEntry(Form1->ListBox2, k - 1);
    OpenByButton();
    ExpectDialogShows(Records[k]);
    Save();
    EXPECT_FALSE(Form2->Visible());
  }
  // Not only the texts but also the remnant bytes behind them must survive an unchanged save.
  EXPECT_EQ(RecordBytes(Records[1]), RecordBytes(rose));
  EXPECT_EQ(RecordBytes(Records[2]), RecordBytes(tulip));

  // Saved through the menu, the file is what it was.
  const std::size_t boxesBefore = Boxes().Records().size();
  Boxes().ExpectBox();  // the save's message
  // Uloizmeny1 writes "Zoznam" and reports the result in a box, which is announced just before.
  Form1->Uloizmeny1->Action()->trigger();
  ASSERT_EQ(Boxes().Records().size(), boxesBefore + 1);
  EXPECT_EQ(Boxes().Records().back().text, QString::fromUtf8("Zmeny boli úspešne uložené."));
  const std::string file = ReadFile("Zoznam");
  // The length is checked first, so a size mismatch stops the test before the content comparison.
  ASSERT_EQ(file.size(), bytes.size());
  EXPECT_TRUE(file == bytes) << "the saved file differs from the one loaded";
}

// Records as another program may have written them: line breaks that are a lone LF or a
// lone CR, a description so near its 255 bytes that CR LF pairs would push its end out, and
// a length byte beyond its field's capacity. Opened and saved untouched, each keeps its bytes;
// so does the file saved after them.
TEST_F(EditDialogTest, SavingWithoutAChangeKeepsLineBreaksAndLengthsWrittenElsewhere) {
  const auto record = [](const std::string& slovak, const std::string& description) {
    TPlantRecord r{};
    StoreFields(r, {"Planta", slovak, "Familia", "čeľaď"_ansi, description, "biela"});
    return r;
  };
  // "riadok\n" is 7 bytes, and the loop stops after 36 lines, at 252 bytes. Rewriting those 36 LFs
  // as CR LF would add 36 bytes, beyond the 255 the description holds.
  std::string nearFull;
  while (nearFull.size() < 250) nearFull += "riadok\n";
  nearFull.resize(255);
  std::vector<TPlantRecord> written = {
      record("Astra", "Prvý riadok\ndruhý\n\ntretí\n"_ansi),
      record("Baza", "Starý Mac\rzlom riadka\r"_ansi),
      record("Cesnak", "Zmes\r\n\n\r\r\nzlomov"_ansi),
      record("Dúška"_ansi, nearFull),
      record("Echinacea", "Dĺžka mena je poškodená."_ansi),
  };
  // The unchanged save must write this out-of-range length byte back as 200, because RecordBytes
  // is compared whole.
  written[4].LatinName.Bytes[0] = 200;  // reads as its 50 bytes
  std::string bytes;
  for (const TPlantRecord& r : written) {
    const auto b = RecordBytes(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  WriteFile("Zoznam", bytes);
  // Every plant gets a photo, so no notice box interrupts the selections.
  for (const TPlantRecord& r : written)
    WriteJpeg("Fotky/" + AnsiToUtf8(r.SlovakName.Text()) + ".jpg", 16, 16, 0xD02020);
  StartCommon();
  ASSERT_EQ(RecordCount, static_cast<int>(written.size()));

  for (int k = 1; k <= RecordCount; ++k) {
    SCOPED_TRACE(k);
    ClickListEntry(Form1->ListBox2, k - 1);
    OpenByButton();
    // The memo hands back lone LFs and lone CRs exactly as stored when nothing is typed.
    EXPECT_EQ(Form2->memo1->Text(), written[k - 1].Characteristics.Text());
    Save();
    EXPECT_EQ(RecordBytes(Records[k]), RecordBytes(written[k - 1]));
  }
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  const std::string file = ReadFile("Zoznam");
  EXPECT_TRUE(file == bytes) << "the saved file differs from the one loaded";

  // A line added by the user joins the lines with CR LF, the description's old ones too.
  ClickListEntry(Form1->ListBox2, 0);
  OpenByButton();
  Form2->memo1->Widget()->setFocus();
  // Ctrl+End puts the cursor at the end of the whole text, so the typed line is appended.
  QTest::keyClick(Form2->memo1->Widget(), Qt::Key_End, Qt::ControlModifier);
  TypeText(Form2->memo1, "\nštvrtý");
  Save();
  // Once the user types, every break becomes CR LF. The old trailing "\n" plus the typed "\n" give
  // "tretí\r\n\r\nštvrtý".
  EXPECT_EQ(Records[1].Characteristics.Text(),
            "Prvý riadok\r\ndruhý\r\n\r\ntretí\r\n\r\nštvrtý"_ansi);
}

// "Žltý mak" would sort after "Ruža", yet the list keeps the renamed plant at entry 1; nothing is
// re-sorted on save.
TEST_F(EditDialogTest, ChangedSlovakNameStaysAtItsListPosition) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 1);
  ASSERT_TRUE(ShowsColour(kPhotos[1]));
  OpenByButton();
  ReplaceText(Form2->Edit2, "Žltý mak");
  Save();

  EXPECT_EQ(ListEntries(), (std::vector<AnsiString>{"Astra", "Žltý mak"_ansi, "Ruža"_ansi}));
  TPlantFields changed = kThree[1];
  changed.SlovakName = "Žltý mak"_ansi;
  ExpectRecordHolds(Records[2], changed);
  ExpectRecordHolds(Records[1], kThree[0]);
  ExpectRecordHolds(Records[3], kThree[2]);
  // CurrentRecord stays 2 while the detail fields show the last record, "Ruža".
  EXPECT_EQ(CurrentRecord, 2);
  // No selection; the details show the last record; the photo stays.
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  EXPECT_EQ(Form1->Edit2->Text(), "Ruža"_ansi);
  EXPECT_EQ(Form1->Memo1->Text(), kThree[2].Characteristics);
  EXPECT_TRUE(ShowsColour(kPhotos[1]));
  EXPECT_FALSE(Form2->Visible());
  EXPECT_TRUE(Boxes().Records().empty());
}

TEST_F(EditDialogTest, TextsLongerThanTheirFieldsAreCut) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 2);
  OpenByButton();
  // n letters from `first` on, ten in turn.
  const auto run = [](char first, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 10);
    return s;
  };
  struct Cut {
    TControl* control;
    std::string typed;  // ASCII: "\n" is Enter
    std::function<AnsiString(const TPlantRecord&)> field;
    AnsiString stored;
  };
  const std::string latin = run('A', 60);
  const std::string slovak = run('a', 50);
  // Typed as 126 + 1 + 130 = 257 characters. Stored, the break takes 2 bytes, so 126 + 2 leaves
  // room for 127 'b's in 255 bytes.
  const std::string description = std::string(126, 'a') + "\n" + std::string(130, 'b');
  const Cut cuts[] = {
      {Form2->Edit1, latin, [](const TPlantRecord& r) { return r.LatinName.Text(); },
       latin.substr(0, 50)},
      {Form2->Edit2, slovak, [](const TPlantRecord& r) { return r.SlovakName.Text(); }, slovak},
      {Form2->Edit3, run('k', 31), [](const TPlantRecord& r) { return r.LatinFamily.Text(); },
       run('k', 30)},
      {Form2->Edit4, run('m', 30), [](const TPlantRecord& r) { return r.SlovakFamily.Text(); },
       run('m', 30)},
      {Form2->Edit5, run('c', 51), [](const TPlantRecord& r) { return r.FlowerColor.Text(); },
       run('c', 50)},
      // The line break counts as its two bytes, CR LF.
      {Form2->memo1, description, [](const TPlantRecord& r) { return r.Characteristics.Text(); },
       std::string(126, 'a') + "\r\n" + std::string(127, 'b')},
  };
  for (const Cut& c : cuts) ReplaceText(c.control, c.typed);
  // Cutting happens only when the record is stored. The edit still holds all 60 letters after
  // typing.
  EXPECT_EQ(Form2->Edit1->Text(), latin) << "the edits themselves have no limit";
  Save();
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.control->Name());
    EXPECT_EQ(c.field(Records[3]), c.stored);
  }
}

TEST_F(EditDialogTest, DescriptionTypedOnSeveralLinesIsStoredWithCrLf) {
  StartWithThree();
  ClickListEntry(Form1->ListBox2, 2);
  OpenByButton();
  ReplaceText(Form2->memo1, "Ker s ostňami.\nKvitne v júni.\n\nPlody: šípky.");
  ReplaceText(Form2->Edit4, "ružovité (Rosaceae)");
  // The file name carries the rounded device pixel ratio, for example "edit_dialog_x1" at ratio 1.
  SaveScreenshot(Form2->Widget(),
                 "edit_dialog_x" + std::to_string(qRound(Form2->Widget()->devicePixelRatioF())));
  Save();
  const AnsiString expected = "Ker s ostňami.\r\nKvitne v júni.\r\n\r\nPlody: šípky."_ansi;
  EXPECT_EQ(Records[3].Characteristics.Text(), expected);
  EXPECT_EQ(Form1->Memo1->Text(), expected);
  // Shown again, the lines come back as typed.
  ClickListEntry(Form1->ListBox2, 2);
  OpenByButton();
  EXPECT_EQ(Form2->memo1->Text(), expected);
  auto* view = qobject_cast<QPlainTextEdit*>(Form2->memo1->Widget());
  ASSERT_NE(view, nullptr);
  // Three line breaks give four blocks; the blank line is a block of its own.
  EXPECT_EQ(view->blockCount(), 4);
}

// While the dialog is open the user may look at other plants, add one or sort the list; the
// save still lands on the plant the dialog was filled from, wherever that plant is by then,
// and changes no other record.
std::function<void()> SelectEntry(int index) {
  return [index] { ClickListEntry(Form1->ListBox2, index); };
}
// Only the Slovak name is filled in the new-record dialog before Button1 confirms it. The cases
// below expect the plant to be added after the existing records.
std::function<void()> InsertPlant(const char* slovak) {
  return [slovak] {
    ClickControl(Form1->Button5);
    ReplaceText(Form3->Edit2, slovak);
    ClickControl(Form3->Button1);
  };
}
void SortList() {
  Form1->Zoradi1->Action()->trigger();
}

// storedInto counts records from 1. In "TwoSorts", Ruža (entry 2) sits behind Agáve after the
// first sort, as record 4. After Aloe is added and the list sorted again, it is record 5.
struct SaveTargetCase {
  const char* what;
  int opened;  // the list entry (of kThree) opened in the dialog
  std::vector<std::function<void()>> meanwhile;
  int storedInto;   // the record that plant is by the time of the save
  // For example, Bazalka has no photo, so selecting it twice in one case means 2 notices.
  int notices = 0;  // selections of a plant without a photo among the steps: one notice each
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const SaveTargetCase& c, std::ostream* os) {
  *os << c.what;
}

const SaveTargetCase kSaveTargetCases[] = {
    {"AnotherSelection", 0, {SelectEntry(2)}, 1},
    {"AnInsert", 1, {InsertPlant("Bazalka")}, 2},
    {"AnInsertASortThatMovesThePlantASelection",
     2,
     {InsertPlant("Bazalka"), SortList, SelectEntry(0)},
     4},
    {"TheNewPlantSelectedThenASortThenAnotherSelection",
     1,
     {InsertPlant("Bazalka"), SelectEntry(3), SortList, SelectEntry(1)},
     3,
     2},
    {"TwoSorts", 2, {InsertPlant("Agáve"), SortList, InsertPlant("Aloe"), SortList}, 5},
    {"ASortThatLeavesThePlantInPlace", 0, {InsertPlant("Zinnia"), SortList}, 1},
};

class EditDialogSaveTargetTest : public EditDialogTest,
                                 public ::testing::WithParamInterface<SaveTargetCase> {};

TEST_P(EditDialogSaveTargetTest, SaveStoresIntoThePlantTheDialogWasFilledFrom) {
  const SaveTargetCase& c = GetParam();
  StartWithThree();
  ClickListEntry(Form1->ListBox2, c.opened);
  OpenByButton();
  const TPlantFields opened = kThree[static_cast<std::size_t>(c.opened)];
  ReplaceText(Form2->Edit1, "Zmenené");
  // The notices are announced before the steps, since selecting a photo-less plant raises them
  // during the steps.
  Boxes().ExpectBoxes(c.notices);
  for (const auto& step : c.meanwhile) step();
  Pump();
  ASSERT_TRUE(Form2->Visible());
  // Confirms that the table's storedInto really is where the plant ended up. A wrong table entry
  // then fails here, not in the save checks.
  ASSERT_EQ(Records[c.storedInto].SlovakName.Text(), opened.SlovakName);
  // Every record's bytes, the current record and the box count are taken here. After the save,
  // they prove that only the target changed and that neither the selection nor a box came from it.
  std::vector<std::array<unsigned char, RecordSize>> before;
  for (int k = 1; k <= RecordCount; ++k) before.push_back(RecordBytes(Records[k]));
  const int current = CurrentRecord;
  const std::size_t boxes = Boxes().Records().size();
  Save();

  TPlantFields expected = opened;
  expected.LatinName = "Zmenené"_ansi;
  ExpectRecordHolds(Records[c.storedInto], expected);
  for (int k = 1; k <= RecordCount; ++k) {
    if (k == c.storedInto) continue;
    EXPECT_EQ(RecordBytes(Records[k]), before[k - 1]) << k;
  }
  EXPECT_EQ(CurrentRecord, current);
  EXPECT_FALSE(Form2->Visible());
  EXPECT_EQ(Boxes().Records().size(), boxes);
}

// The what field names each instance, for example
// Meanwhile/EditDialogSaveTargetTest.SaveStoresIntoThePlantTheDialogWasFilledFrom/TwoSorts. gtest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Meanwhile, EditDialogSaveTargetTest, ::testing::ValuesIn(kSaveTargetCases),
                         [](const auto& p) { return std::string(p.param.what); });

TEST_F(EditDialogTest, OpeningAgainWhileShownRefillsAndDiscardsTypedText) {
  StartWithThree();
  std::vector<std::array<unsigned char, RecordSize>> before;
  for (int k = 1; k <= RecordCount; ++k) before.push_back(RecordBytes(Records[k]));

  ClickListEntry(Form1->ListBox2, 0);
  OpenByButton();
  for (TControl* c : std::initializer_list<TControl*>{Form2->Edit1, Form2->Edit2, Form2->Edit3,
                                                      Form2->Edit4, Form2->Edit5, Form2->memo1})
    ReplaceText(c, "preč");
  // The menu item can still open the dialog while it is shown, since opening disables only the
  // button. Doing so throws away the typed "preč" in every field.
  OpenByMenu();
  EXPECT_TRUE(Form2->Visible());
  ExpectDialogShows(Records[1]);

  // With another record selected meanwhile, the menu item fills in that one.
  ClickListEntry(Form1->ListBox2, 1);
  ReplaceText(Form2->memo1, "preč\npreč");
  OpenByMenu();
  ExpectDialogShows(Records[2]);

  // No field was saved: every record's bytes match those taken before the dialog opened.
  for (int k = 1; k <= RecordCount; ++k) EXPECT_EQ(RecordBytes(Records[k]), before[k - 1]);
  EXPECT_TRUE(Boxes().Records().empty());
}

}  // namespace
