// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start in a fresh working folder: the data file loaded and sorted before the
// main window is first shown, a failed load reported before it, the warning of a second
// program on one catalogue, the main window's designed layout and menu, text at the toolkit's
// boundary, and the list's refill and click event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/catalogue_lock.h"
#include "data/plant_table.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/catalogue_lock_holder.h"
#include "tests/support/deadline.h"
#include "tests/support/main_menu_design.h"
#include "tests/support/menu_text.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/picture.h"
#include "toolkit/picture_seam.h"

namespace {

// The Qt application exists before the first test, so that every ModalBoxRecorder's timer
// runs, the first test's included.
const auto* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment);

// A UTF-8 text of the source as the Windows-1250 bytes the program keeps.
AnsiString Ansi(const char* utf8) {
  return FromQString(QString::fromUtf8(utf8));
}

QListWidget* List() {
  return static_cast<QListWidget*>(Form1->ListBox2->Widget());
}

bool DetailsEmpty() {
  return SameFields(ShownFields(), TPlantFields{});
}

// A plant with every field its own, so that a mix-up of fields shows.
TPlantFields FullPlant(const char* slovak, const char* latin) {
  return {.LatinName = Ansi(latin),
          .SlovakName = Ansi(slovak),
          .LatinFamily = Ansi("Familia ") + Ansi(latin),
          .SlovakFamily = Ansi("čeľaď ") + Ansi(slovak),
          .Characteristics = Ansi("Prvý riadok o ") + Ansi(slovak) + "\r\n" + Ansi("druhý riadok"),
          .FlowerColor = Ansi("farba ") + Ansi(slovak)};
}

// ---- A failed load at start ----------------------------------------------------------

class StartFailure;

struct StartFailureCase {
  const char* name;
  std::function<void(const StartFailure&)> make;  // the working folder's files
  const char* message;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class StartFailure : public ProgramTest, public ::testing::WithParamInterface<StartFailureCase> {
 public:
  // For the cases' file makers.
  using ProgramTest::ReadFile;
  using ProgramTest::WriteDataFile;
  using ProgramTest::WriteFile;

 protected:
  void MakeFiles() const { GetParam().make(*this); }
};

TEST_P(StartFailure, ShowsOneErrorBoxBeforeTheMainWindowThenAnEmptyList) {
  MakeFiles();
  struct Moment {
    bool form1Exists = false, form1Visible = true, dialogsCreated = true;
    Qt::WindowModality modality = Qt::NonModal;
  };
  std::vector<Moment> moments;
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the load's error
  boxes.Inspect = [&](QWidget* box) {
    Moment m;
    m.form1Exists = Form1 != nullptr;
    m.form1Visible = Form1 != nullptr && (Form1->Visible() || Form1->Widget()->isVisible());
    m.dialogsCreated = Form2 != nullptr || Form3 != nullptr || Form4 != nullptr;
    m.modality = box->windowModality();
    moments.push_back(m);
  };
  CreateOnly();
  // The box has come and gone while the main window was being created.
  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& box = boxes.Records()[0];
  EXPECT_EQ(box.text, QString::fromUtf8(GetParam().message));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.caption, ToQString(Application->Title()));
  EXPECT_FALSE(box.caption.isEmpty());
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_EQ(box.pressed, "OK");
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_TRUE(moments[0].form1Exists);
  EXPECT_FALSE(moments[0].form1Visible);
  EXPECT_FALSE(moments[0].dialogsCreated);
  EXPECT_EQ(moments[0].modality, Qt::ApplicationModal);

  // Creation went on: the dialogs exist, hidden.
  ASSERT_NE(Form2, nullptr);
  ASSERT_NE(Form3, nullptr);
  ASSERT_NE(Form4, nullptr);
  EXPECT_FALSE(Form2->Visible());
  EXPECT_FALSE(Form3->Visible());
  EXPECT_FALSE(Form4->Visible());

  Form1->Show();
  ASSERT_TRUE(WaitUntilShown(Form1));
  EXPECT_EQ(boxes.Records().size(), 1u);
  EXPECT_TRUE(Form1->Visible());
  EXPECT_EQ(Form1->ListBox2->Count(), 0);
  EXPECT_EQ(RecordCount, 0);
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_TRUE(DetailsEmpty());
  EXPECT_FALSE(Form1->Image1->HasPicture());
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_FALSE(Form1->Upravizznam1->Enabled());
  EXPECT_TRUE(Form1->Button5->Enabled());
  SaveScreenshot(Form1->Widget(), std::string("start_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    DataFiles, StartFailure,
    ::testing::Values(StartFailureCase{"NoDataFile", [](const StartFailure&) {}, "File not found."},
                      StartFailureCase{"CutOffRecord",
                                       [](const StartFailure& test) {
                                         test.WriteDataFile({Plant("Astra")});
                                         test.WriteFile("Zoznam", test.ReadFile("Zoznam") + "abc");
                                       },
                                       "Read beyond end of file."}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- A good data file ----------------------------------------------------------------

// The byte order of Windows-1250: capitals, then small letters, then letters with
// diacritics; a name before the longer names it begins.
const char* const kSorted[] = {"Astra", "Ruža", "Ruža šípová", "Zlatobyľ", "astra", "Čakanka"};
constexpr int kCount = std::size(kSorted);

struct OrderCase {
  const char* name;
  int order[kCount];  // indexes into kSorted, as the data file holds them
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class StartWithRecords : public ProgramTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StartWithRecords, ListAndTableAreSortedBeforeTheWindowIsFirstShown) {
  std::vector<TPlantFields> file;
  for (int k : GetParam().order)
    file.push_back(FullPlant(kSorted[k], ("Latina " + std::to_string(k)).c_str()));
  WriteDataFile(file);
  const std::string bytes = ReadFile("Zoznam");
  ModalBoxRecorder boxes;
  CreateOnly();
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_FALSE(Form1->Widget()->isVisible());

  ASSERT_EQ(RecordCount, kCount);
  std::vector<AnsiString> expected;
  for (int k = 1; k <= kCount; ++k) {
    SCOPED_TRACE(k);
    expected.push_back(Ansi(kSorted[k - 1]));
    // Whole records moved: each name keeps its own other fields.
    EXPECT_TRUE(SameFields(FieldsOf(Records[k]),
                           FullPlant(kSorted[k - 1], ("Latina " + std::to_string(k - 1)).c_str())));
  }
  EXPECT_EQ(ListEntries(), expected);
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  EXPECT_EQ(CurrentRecord, 0);
  EXPECT_TRUE(DetailsEmpty());
  EXPECT_FALSE(Form1->Button2->Enabled());

  Form1->Show();
  ASSERT_TRUE(WaitUntilShown(Form1));
  EXPECT_EQ(ListEntries(), expected);
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  EXPECT_TRUE(boxes.Records().empty());
  // Every entry one designed row high.
  for (int i = 0; i < List()->count(); ++i)
    EXPECT_EQ(List()->visualItemRect(List()->item(i)).height(), 19) << i;
  // The start writes nothing.
  EXPECT_EQ(ReadFile("Zoznam"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Orders, StartWithRecords,
                         ::testing::Values(OrderCase{"Sorted", {0, 1, 2, 3, 4, 5}},
                                           OrderCase{"Reversed", {5, 4, 3, 2, 1, 0}},
                                           OrderCase{"Shuffled", {3, 5, 1, 0, 4, 2}},
                                           OrderCase{"LongerNameFirst", {2, 1, 4, 0, 5, 3}}),
                         [](const auto& p) { return std::string(p.param.name); });

using MainWindowStart = ProgramTest;

TEST_F(MainWindowStart, EmptyDataFileStartsWithoutABoxAndWithAnEmptyList) {
  WriteFile("Zoznam", "");
  ModalBoxRecorder boxes;
  Start();
  ASSERT_TRUE(WaitUntilShown(Form1));
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(Form1->ListBox2->Count(), 0);
  EXPECT_EQ(RecordCount, 0);
  EXPECT_TRUE(DetailsEmpty());
  EXPECT_TRUE(Exists("Zoznam"));
  EXPECT_EQ(ReadFile("Zoznam"), "");
  SaveScreenshot(Form1->Widget(), "start_empty");
}

TEST_F(MainWindowStart, DialogsAreCreatedHiddenInOrder) {
  WriteFile("Zoznam", "");
  Start();
  const std::vector<TForm*> expected = {Form1, Form2, Form3, Form4};
  EXPECT_EQ(Application->Forms(), expected);
  EXPECT_EQ(Application->MainForm(), Form1);
  EXPECT_TRUE(Form1->Visible());
  for (TForm* dialog :
       {static_cast<TForm*>(Form2), static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
    EXPECT_FALSE(dialog->Visible()) << dialog->Caption();
}

// ---- The main window's layout ---------------------------------------------------------

enum class Kind { ListBox, Label, Edit, Memo, Button, Picture };
enum class FontKind { Field, FieldItalic, WindowDefault, NotShown };

struct ControlCase {
  const char* name;
  Kind kind;
  TBounds bounds;
  FontKind font;
  const char* text;  // caption or text at start (UTF-8); nullptr where there is none
  bool visible;
  bool readOnly;  // edits and the memo
  int tabOrder;   // -1: not in the tab order
};

// clang-format off
const ControlCase kControls[] = {
    {"ListBox2", Kind::ListBox, {16, 8, 273, 281},    FontKind::Field,         nullptr,                       true,  false, 10},
    {"Label1",   Kind::Label,   {16, 297, 155, 19},   FontKind::Field,         "Názov v latinskom jazyku",    true,  false, -1},
    {"Edit1",    Kind::Edit,    {16, 315, 273, 27},   FontKind::FieldItalic,   "",                            true,  true,  3},
    {"Label2",   Kind::Label,   {16, 342, 169, 19},   FontKind::Field,         "Názov v slovenskom jazyku",   true,  false, -1},
    {"Edit2",    Kind::Edit,    {16, 360, 273, 27},   FontKind::Field,         "",                            true,  true,  4},
    {"Label3",   Kind::Label,   {16, 391, 73, 19},    FontKind::Field,         "Čeľaď (lat.)",                true,  false, -1},
    {"Edit5",    Kind::Edit,    {16, 407, 273, 27},   FontKind::FieldItalic,   "",                            true,  true,  5},
    {"Label4",   Kind::Label,   {16, 438, 83, 19},    FontKind::Field,         "Čeľaď (slov.)",               true,  false, -1},
    {"Edit6",    Kind::Edit,    {16, 457, 273, 27},   FontKind::Field,         "",                            true,  true,  6},
    {"Label6",   Kind::Label,   {16, 486, 73, 19},    FontKind::Field,         "Farba kvetu",                 true,  false, -1},
    {"Edit4",    Kind::Edit,    {16, 502, 273, 27},   FontKind::Field,         "",                            true,  true,  8},
    {"Label5",   Kind::Label,   {16, 535, 138, 19},   FontKind::Field,         "Charakteristika rastliny",    true,  false, -1},
    {"Memo1",    Kind::Memo,    {16, 554, 273, 87},   FontKind::Field,         "",                            true,  true,  7},
    {"Button5",  Kind::Button,  {16, 649, 121, 25},   FontKind::Field,         "Nový záznam",                 true,  false, 0},
    {"Button2",  Kind::Button,  {161, 649, 120, 25},  FontKind::Field,         "Upraviť záznam",              true,  false, 9},
    {"Image1",   Kind::Picture, {296, 8, 969, 665},   FontKind::NotShown,      nullptr,                       true,  false, -1},
    {"Button9",  Kind::Button,  {296, 650, 73, 25},   FontKind::Field,         "Ulož",                        false, false, 2},
    {"Button1",  Kind::Button,  {376, 648, 75, 25},   FontKind::WindowDefault, "Utrieď",                      false, false, 11},
    {"Edit3",    Kind::Edit,    {16, 710, 81, 21},    FontKind::WindowDefault, "Zoznam",                      false, false, 1},
};
// clang-format on

// The control's kind in the toolkit and the Qt widget behind it.
::testing::AssertionResult IsKind(TControl* c, Kind kind) {
  QWidget* w = c->Widget();
  bool ok = false;
  switch (kind) {
    case Kind::ListBox:
      ok = dynamic_cast<TListBox*>(c) != nullptr && qobject_cast<QListWidget*>(w) != nullptr;
      break;
    case Kind::Label:
      ok = dynamic_cast<TLabel*>(c) != nullptr && qobject_cast<QLabel*>(w) != nullptr;
      break;
    case Kind::Edit:
      ok = dynamic_cast<TEdit*>(c) != nullptr && qobject_cast<QLineEdit*>(w) != nullptr;
      break;
    case Kind::Memo:
      ok = dynamic_cast<TMemo*>(c) != nullptr && qobject_cast<QPlainTextEdit*>(w) != nullptr;
      break;
    case Kind::Button:
      ok = dynamic_cast<TButton*>(c) != nullptr && qobject_cast<QPushButton*>(w) != nullptr;
      break;
    case Kind::Picture:
      ok = dynamic_cast<TImage*>(c) != nullptr;
      break;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "widget class " << w->metaObject()->className();
}

// The caption or text a control shows, as Windows-1250 bytes.
AnsiString TextOf(TControl* c) {
  if (auto* label = dynamic_cast<TLabel*>(c)) return label->Caption();
  if (auto* edit = dynamic_cast<TEdit*>(c)) return edit->Text();
  if (auto* memo = dynamic_cast<TMemo*>(c)) return memo->Text();
  if (auto* button = dynamic_cast<TButton*>(c)) return button->Caption();
  return {};
}

// What Qt itself shows of that text.
QString WidgetText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->toPlainText();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  return {};
}

bool ReadOnlyOf(TControl* c) {
  if (auto* edit = dynamic_cast<TEdit*>(c)) return edit->ReadOnly();
  if (auto* memo = dynamic_cast<TMemo*>(c)) return memo->ReadOnly();
  return false;
}

class MainWindowLayout : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("Zoznam", "");
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget(), Deadline()));
  }
};

TEST_F(MainWindowLayout, EveryControlAsDesigned) {
  const TFont field{"Times New Roman", -16, false};
  const TFont italic{"Times New Roman", -16, true};
  const TFont windowDefault{"MS Sans Serif", -11, false};
  std::vector<std::string> names;
  for (const ControlCase& want : kControls) {
    SCOPED_TRACE(want.name);
    names.push_back(want.name);
    TControl* c = Form1->FindControl(want.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), want.name);
    EXPECT_EQ(c->Owner(), Form1);
    EXPECT_TRUE(IsKind(c, want.kind));
    QWidget* w = c->Widget();
    EXPECT_EQ(w->objectName().toStdString(), want.name);

    // Designed position and size, in the client area under the menu bar.
    const TBounds b = c->Bounds();
    EXPECT_EQ(QRect(b.Left, b.Top, b.Width, b.Height),
              QRect(want.bounds.Left, want.bounds.Top, want.bounds.Width, want.bounds.Height));
    EXPECT_EQ(w->parentWidget(), Form1->Client());
    EXPECT_EQ(w->geometry(),
              QRect(want.bounds.Left, want.bounds.Top, want.bounds.Width, want.bounds.Height));

    // The designed font, and the installed font that stands for it.
    if (want.font != FontKind::NotShown) {
      const TFont& f = want.font == FontKind::Field         ? field
                       : want.font == FontKind::FieldItalic ? italic
                                                            : windowDefault;
      EXPECT_EQ(c->Font().Name, f.Name);
      EXPECT_EQ(c->Font().Height, f.Height);
      EXPECT_EQ(c->Font().Italic, f.Italic);
      const QString family = f.Name == "Times New Roman" ? QStringLiteral("Liberation Serif")
                                                         : QStringLiteral("Liberation Sans");
      EXPECT_EQ(w->font().family(), family);
      EXPECT_EQ(QFontInfo(w->font()).family(), family);  // installed, not a fallback
      EXPECT_EQ(w->font().pixelSize(), ToQFont(f).pixelSize());
      EXPECT_GT(w->font().pixelSize(), -f.Height * 8 / 10);
      EXPECT_LE(w->font().pixelSize(), -f.Height);
      EXPECT_EQ(w->font().italic(), f.Italic);
      EXPECT_EQ(QFontInfo(w->font()).italic(), f.Italic);
    }

    if (want.text != nullptr) {
      EXPECT_EQ(TextOf(c), Ansi(want.text));
      EXPECT_EQ(WidgetText(w), QString::fromUtf8(want.text));
    }
    EXPECT_EQ(c->Visible(), want.visible);
    EXPECT_EQ(w->isVisible(), want.visible);
    EXPECT_EQ(ReadOnlyOf(c), want.readOnly);
    EXPECT_EQ(c->TabOrder(), want.tabOrder);
    EXPECT_EQ(c->Enabled(), want.name != std::string("Button2"));
  }
  // Nothing beyond the designed controls.
  std::vector<std::string> actual;
  for (TControl* c : Form1->Controls()) actual.push_back(c->Name());
  std::sort(names.begin(), names.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, names);
  EXPECT_EQ(Form1->FindControl("Edit7"), nullptr);
}

TEST_F(MainWindowLayout, ListMemoAndPictureSettings) {
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(List()->isSortingEnabled());
  auto* memo = static_cast<QPlainTextEdit*>(Form1->Memo1->Widget());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(Form1->Image1->Transparent());
  EXPECT_FALSE(Form1->Image1->HasPicture());
}

TEST_F(MainWindowLayout, TheWindowIsMaximisedOverTheAvailableGeometryWithoutTitleBarButtons) {
  EXPECT_EQ(Form1->Caption(), "Databáza rastlín"_ansi);
  EXPECT_EQ(Form1->Widget()->windowTitle(), QString::fromUtf8("Databáza rastlín"));
  EXPECT_EQ(Form1->WindowState(), TWindowState::Maximized);
  EXPECT_EQ(Form1->Widget()->frameGeometry(),
            QGuiApplication::primaryScreen()->availableGeometry());
  const Qt::WindowFlags flags = Form1->Widget()->windowFlags();
  EXPECT_EQ(Form1->Widget()->windowType(), Qt::Window);
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(Form1->Font().Name, "MS Sans Serif");
  EXPECT_EQ(Form1->Font().Height, -11);
  EXPECT_EQ(Form1->Client()->font().family(), QStringLiteral("Liberation Sans"));

  // Hidden controls stay hidden when the window is minimised and shown again.
  Form1->SetWindowState(TWindowState::Minimized);
  Pump();
  Form1->SetWindowState(TWindowState::Maximized);
  Form1->Show();
  Pump();
  EXPECT_TRUE(Form1->Widget()->isVisible());
  for (TControl* hidden :
       std::initializer_list<TControl*>{Form1->Button9, Form1->Button1, Form1->Edit3}) {
    EXPECT_FALSE(hidden->Widget()->isVisible()) << hidden->Name();
    EXPECT_FALSE(hidden->Visible()) << hidden->Name();
  }
  EXPECT_TRUE(Form1->Button5->Widget()->isVisible());
}

// Focus: first Button5; the whole chain follows the tab order numbers, hidden controls
// included; Tab visits the visible, enabled ones.
TEST_F(MainWindowLayout, FocusFollowsTheTabOrder) {
  EXPECT_EQ(QApplication::focusWidget(), Form1->Button5->Widget());

  std::map<QWidget*, std::string> byWidget;
  for (TControl* c : Form1->Controls()) byWidget[c->Widget()] = c->Name();
  std::vector<std::string> chain;
  QWidget* w = Form1->Button5->Widget();
  do {
    if (byWidget.count(w) != 0 && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(byWidget[w]);
    w = w->nextInFocusChain();
  } while (w != Form1->Button5->Widget() && chain.size() < 100);
  const std::vector<std::string> expectedChain = {"Button5", "Edit3",   "Button9",  "Edit1",
                                                  "Edit2",   "Edit5",   "Edit6",    "Memo1",
                                                  "Edit4",   "Button2", "ListBox2", "Button1"};
  EXPECT_EQ(chain, expectedChain);

  // Button2 is disabled after the start; Edit3, Button9 and Button1 are hidden.
  const std::vector<std::string> expectedTabs = {"Edit1", "Edit2", "Edit5",    "Edit6",
                                                 "Memo1", "Edit4", "ListBox2", "Button5"};
  std::vector<std::string> tabs;
  for (std::size_t i = 0; i < expectedTabs.size(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Tab);
    focus = QApplication::focusWidget();
    tabs.push_back(byWidget.count(focus) != 0 ? byWidget[focus] : std::string("(other)"));
  }
  EXPECT_EQ(tabs, expectedTabs);
}

// ---- The menu -------------------------------------------------------------------------

std::vector<std::string> NamesOf(const std::vector<TMenuItem*>& items) {
  std::vector<std::string> names;
  for (TMenuItem* item : items) names.push_back(item->Name());
  return names;
}

TEST_F(MainWindowLayout, MenuItemsCaptionsOrderAndEnabledStates) {
  TMainMenu* menu = Form1->MainMenu1;
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Name(), "MainMenu1");
  EXPECT_EQ(Form1->Menu(), menu);
  EXPECT_EQ(static_cast<QMainWindow*>(Form1->Widget())->menuBar(), menu->Widget());
  EXPECT_TRUE(menu->Widget()->isVisible());

  std::map<std::string, std::vector<std::string>> children;  // "" for the menu bar
  for (const MainMenuItem& want : kMainMenu) {
    SCOPED_TRACE(want.name);
    TMenuItem* item = menu->Find(want.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Form1->*want.member, item) << "the member names the same item";
    EXPECT_EQ(ToQString(item->Caption()), QString::fromUtf8(want.caption));
    EXPECT_EQ(Shown(item->Action()->text()), QString::fromUtf8(want.caption));
    EXPECT_TRUE(item->Action()->shortcut().isEmpty());
    EXPECT_EQ(item->Enabled(), want.enabled);
    EXPECT_EQ(item->Action()->isEnabled(), want.enabled);
    children[want.parent].push_back(want.name);
  }
  EXPECT_EQ(NamesOf(menu->Items()), children[""]);
  for (const MainMenuItem& item : kMainMenu)
    EXPECT_EQ(NamesOf(menu->Find(item.name)->Items()), children[item.name]) << item.name;
}

// ---- Text at the toolkit's boundary ---------------------------------------------------

TEST_F(MainWindowStart, DiacriticsInTheListShowAsTheirCharacters) {
  // In the byte order of Windows-1250: Š 0x8A, Ž 0x8E, Ľ 0xBC, Á 0xC1, Č 0xC8, Ď 0xCF, ô 0xF4.
  const char* const names[] = {"Šafran",  "Žltohlav európsky", "Ľalia zlatohlavá", "Áron",
                               "Čerešňa", "Ďatelina lúčna",    "ôsmy kvet"};
  std::vector<TPlantFields> file;
  for (auto it = std::rbegin(names); it != std::rend(names); ++it) file.push_back(Plant(Ansi(*it)));
  WriteDataFile(file);
  Start();
  std::vector<QString> shown, wanted;
  for (int i = 0; i < List()->count(); ++i) shown.push_back(List()->item(i)->text());
  for (const char* n : names) wanted.push_back(QString::fromUtf8(n));
  EXPECT_EQ(shown, wanted);
  SaveScreenshot(Form1->Widget(), "list_with_diacritics");
}

// Types text key by key: ASCII through QTest::keyClicks, every other character as a key
// press carrying it (QTest's own key table knows ASCII only).
void Type(QWidget* w, const QString& text) {
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (c < 0x80) {
      QTest::keyClicks(w, one);
    } else {
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, one, Qt::NoModifier);
    }
  }
}

struct TypedCase {
  const char* typed;   // UTF-8
  const char* stored;  // what the edit then holds
};

TEST_F(MainWindowStart, CharactersOutsideWindows1250AreRefusedAsTyped) {
  const TypedCase cases[] = {
      {"Rosa canina", "Rosa canina"},
      {"Čeľaď ružovité, € 5 – 7 „kvetov“", "Čeľaď ružovité, € 5 – 7 „kvetov“"},
      {"Señor", "Seor"},
      {"æøå ÀÈ ¿ ½", "   "},
      {"Ωmega 日本 kvet", "mega  kvet"},
      {"ruža \U0001F339!", "ruža !"},
  };
  WriteFile("Zoznam", "");
  Start();
  Form3->Show();
  Pump();
  QWidget* edit = Form3->Edit1->Widget();
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Form3->Edit1->Clear();
    edit->setFocus();
    Type(edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(Form3->Edit1->Text(), Ansi(c.stored));
    // What the user sees is what will be stored.
    EXPECT_EQ(static_cast<QLineEdit*>(edit)->text(), QString::fromUtf8(c.stored));
  }
}

// ---- The list: refill from code, and the click event ----------------------------------

TEST_F(MainWindowStart, FillListAndShowLastShowsTheLastRecordWithoutASelection) {
  WriteDataFile({FullPlant("Astra", "Aster amellus"), FullPlant("Mak", "Papaver rhoeas"),
                 FullPlant("Ruža", "Rosa canina")});
  WriteJpeg("pozadie.jpg", 64, 48, qRgb(128, 128, 128));
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the notice: "Mak" has no photo
  Start();
  // The user selects "Mak": record 2 is current and the background stands in for its photo.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                    List()->visualItemRect(List()->item(1)).center());
  Pump();
  ASSERT_EQ(CurrentRecord, 2);
  ASSERT_EQ(boxes.Records().size(), 1u);
  ASSERT_TRUE(Form1->Image1->HasPicture());
  const QImage picture = TPictureSeam::Picture(Form1->Image1).copy();

  // A dialog changed the table behind the list.
  Records[1].SlovakName.Store(Ansi("Bazalka"));
  Form1->FillListAndShowLast();
  Pump();
  EXPECT_EQ(ListEntries(), (std::vector<AnsiString>{"Bazalka", "Mak", Ansi("Ruža")}));
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_TRUE(SameFields(ShownFields(), FullPlant("Ruža", "Rosa canina")));
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_EQ(TPictureSeam::Picture(Form1->Image1), picture);
  EXPECT_EQ(boxes.Records().size(), 1u);  // the refill ran no click handler

  // With an empty table the list empties and the fields stay as they were.
  RecordCount = 0;
  Form1->FillListAndShowLast();
  EXPECT_EQ(Form1->ListBox2->Count(), 0);
  EXPECT_TRUE(SameFields(ShownFields(), FullPlant("Ruža", "Rosa canina")));
  EXPECT_EQ(CurrentRecord, 2);
}

TEST_F(MainWindowStart, ListClickRunsForTheUsersChangesOnly) {
  WriteDataFile({Plant("Astra"), Plant("Kosatec"), Plant("Mak"), Plant("Ruža"_ansi)});
  WriteJpeg("pozadie.jpg", 64, 48, qRgb(128, 128, 128));
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(6);  // every entry has no photo: one notice for each of the six runs
  Start();
  const std::function<void()> handler = Form1->ListBox2->OnClick;
  ASSERT_TRUE(handler);
  std::vector<int> runs;  // the record current after each run
  Form1->ListBox2->OnClick = [&] {
    handler();
    runs.push_back(CurrentRecord);
  };

  // From code: never.
  Form1->ListBox2->SetItemIndex(2);
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), 2);
  Form1->ListBox2->SetItemIndex(-1);
  Form1->Button1->Click();
  Form1->FillListAndShowLast();
  Form1->ListBox2->SetItemIndex(0);
  Pump();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(CurrentRecord, 0);
  Form1->ListBox2->SetItemIndex(-1);

  // The mouse, then the keys: once for every entry reached.
  QWidget* viewport = List()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
  Pump();
  EXPECT_EQ(runs, (std::vector<int>{2}));
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Down);  // already the last entry: nothing changes
  QTest::keyClick(List(), Qt::Key_Up);
  QTest::keyClick(List(), Qt::Key_Home);
  QTest::keyClick(List(), Qt::Key_End);
  Pump();
  EXPECT_EQ(runs, (std::vector<int>{2, 3, 4, 3, 1, 4}));
  EXPECT_EQ(boxes.Records().size(), runs.size());

  // Emptying and refilling from code, with a selection standing: no run.
  Form1->ListBox2->Clear();
  for (int k = 1; k <= RecordCount; ++k) Form1->ListBox2->Add(Records[k].SlovakName.Text());
  Form1->ListBox2->SetItemIndex(3);
  Form1->Zoradi1->Click();
  Pump();
  EXPECT_EQ(runs.size(), 6u);
  EXPECT_EQ(CurrentRecord, 4);
}

// ---- Another program already running on the catalogue -----------------------------------

const char kAnotherProgram[] =
    "Súbor „Zoznam“ v tomto priečinku už má otvorený iný spustený program Databáza rastlín. "
    "Ak uložíte zmeny v oboch programoch, každé uloženie prepíše to, čo uložil ten druhý. "
    "Zmeny ukladajte len v jednom z nich.";

// The save's question while the program of process pid holds the catalogue.
QString SaveWhileAnotherRuns(pid_t pid) {
  return QString::fromUtf8(
             "Súbor „Zoznam“ má stále otvorený iný spustený program Databáza rastlín (proces ") +
         QString::number(pid) +
         QString::fromUtf8(
             "). Ak teraz uložíte zmeny, prepíšu to, čo tam zapísal; jeho obsah sa zachová ako "
             "záloha.\r\n\r\nUložiť zmeny aj tak?");
}

struct SecondProgramCase {
  const char* name;
  bool dataFile;
  std::vector<const char*> boxes;  // the boxes of the start, in order
};

void PrintTo(const SecondProgramCase& c, std::ostream* os) {
  *os << c.name;
}

class SecondProgram : public ProgramTest,
                      public ::testing::WithParamInterface<SecondProgramCase> {};

TEST_P(SecondProgram, IsWarnedAfterTheLoadBeforeTheWindowAndThenWorksAsEver) {
  if (GetParam().dataFile) WriteDataFile({Plant("Mak"), Plant("Astra")});
  CatalogueLockHolder first(CatalogueFolder("Zoznam"));
  ASSERT_TRUE(first.Known());
  ASSERT_EQ(first.State(), CatalogueLock::kTaken);

  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(static_cast<int>(GetParam().boxes.size()));
  std::vector<bool> windowShown;
  boxes.Inspect = [&](QWidget*) {
    windowShown.push_back(Form1 == nullptr || Form1->Widget()->isVisible());
  };
  CreateOnly();
  std::vector<QString> texts, wanted;
  for (const ModalBoxRecord& box : boxes.Records()) {
    texts.push_back(box.text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.caption, ToQString(Application->Title()));
    EXPECT_EQ(box.buttons, QStringList{"OK"});
  }
  for (const char* text : GetParam().boxes) wanted.push_back(QString::fromUtf8(text));
  EXPECT_EQ(texts, wanted) << (texts.empty() ? std::string() : texts.back().toStdString());
  EXPECT_EQ(windowShown, std::vector<bool>(wanted.size(), false));

  // The rest as ever: the list, and a save that says so and writes the table.
  Form1->Show();
  ASSERT_TRUE(WaitUntilShown(Form1));
  EXPECT_EQ(boxes.Records().size(), wanted.size());
  const std::vector<AnsiString> listed =
      GetParam().dataFile ? std::vector<AnsiString>{"Astra", "Mak"} : std::vector<AnsiString>{};
  EXPECT_EQ(ListEntries(), listed);
  // While the first one runs, each save asks first; "Nie" writes nothing.
  const std::string before = GetParam().dataFile ? ReadFile("Zoznam") : std::string();
  boxes.Clear();
  boxes.ExpectBox("Nie");
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, SaveWhileAnotherRuns(first.Pid()));
  EXPECT_EQ(boxes.Records()[0].icon, QMessageBox::Question);
  EXPECT_EQ(boxes.Records()[0].buttons, (QStringList{QString::fromUtf8("Áno"), "Nie"}));
  EXPECT_EQ(Exists("Zoznam") ? ReadFile("Zoznam") : std::string(), before);
  // The closing dialog's "Áno" saves the same way: "Nie" there leaves the program running and
  // the dialog open.
  Form1->Zavrie1->Action()->trigger();
  ASSERT_TRUE(WaitUntilShown(Form4));
  boxes.Clear();
  boxes.ExpectBox("Nie");
  QTest::mouseClick(Form4->Button1->Widget(), Qt::LeftButton);
  Pump();
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, SaveWhileAnotherRuns(first.Pid()));
  EXPECT_TRUE(Form4->Visible());
  EXPECT_TRUE(Form1->Visible());
  EXPECT_EQ(Exists("Zoznam") ? ReadFile("Zoznam") : std::string(), before);
  Form4->Button3->Click();  // "Zrušiť"
  boxes.Clear();
  boxes.ExpectBox(QString::fromUtf8("Áno"));
  boxes.ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ASSERT_EQ(boxes.Records().size(), 2u);
  EXPECT_EQ(boxes.Records()[1].text, QString::fromUtf8("Zmeny boli úspešne uložené."));
  EXPECT_EQ(ReadFile("Zoznam"), TableAsFile());
  // The first program's lock stands.
  EXPECT_EQ(LockSeenByAnotherProcess(CatalogueFolder("Zoznam")), CatalogueLock::kHeldByAnother);
  EXPECT_FALSE(HoldsCatalogueLock());

  // Once the first one ends, this one takes the lock on its own, and saves without asking.
  first.Stop();
  ASSERT_TRUE(WaitUntil([] { return HoldsCatalogueLock(); }));
  EXPECT_EQ(LockHolderOf(CatalogueFolder("Zoznam")).Pid, getpid());
  boxes.Clear();
  boxes.ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("Zmeny boli úspešne uložené."));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SecondProgram,
    ::testing::Values(SecondProgramCase{"WithRecords", true, {kAnotherProgram}},
                      // The load's own failure comes first and stays.
                      SecondProgramCase{"NoDataFile", false, {"File not found.", kAnotherProgram}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainWindowStart, ALoneProgramShowsNoWarningAndHoldsTheLockWhileItRuns) {
  WriteDataFile({Plant("Astra")});
  ModalBoxRecorder boxes;
  Start();
  ASSERT_TRUE(WaitUntilShown(Form1));
  EXPECT_TRUE(boxes.Records().empty());
  EXPECT_EQ(LockSeenByAnotherProcess(CatalogueFolder("Zoznam")), CatalogueLock::kHeldByAnother);
}

}  // namespace
