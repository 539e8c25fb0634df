// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu and its commands: the menu's items and letters, the save with its
// message and its failures, the backup after a failed load, the sort, the edit command's
// state, minimising, and the whole menu driven from the keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "base/file_calls.h"
#include "data/catalogue_lock.h"
#include "data/plant_table.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/main_menu_design.h"
#include "tests/support/menu_text.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/picture.h"
#include "toolkit/picture_seam.h"

namespace fs = std::filesystem;

namespace {

const QString kSaved = QString::fromUtf8("Zmeny boli úspešne uložené.");

std::string RecordFileBytes(const TPlantFields& fields) {
  TPlantRecord r{};
  StoreFields(r, fields);
  const auto b = RecordBytes(r);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::vector<AnsiString> TableNames() {
  std::vector<AnsiString> names;
  for (int k = 1; k <= RecordCount; ++k) names.push_back(Records[k].SlovakName.Text());
  return names;
}

// The folder's entries but the file in which the program, holding the folder's lock, says so.
std::set<std::string> FolderEntries() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    if (e.path().filename() != kLockHolderFile) names.insert(e.path().filename().string());
  return names;
}

// The texts the six detail controls show.
std::vector<AnsiString> Details() {
  return {Form1->Edit1->Text(), Form1->Edit2->Text(), Form1->Edit5->Text(),
          Form1->Edit6->Text(), Form1->Edit4->Text(), Form1->Memo1->Text()};
}

// Opens the new-record dialog through the menu, types the fields and presses "Vložiť záznam".
void AddThroughDialog(const TPlantFields& f) {
  Form1->Novzznam1->Action()->trigger();
  ASSERT_TRUE(Form3->Visible());
  const auto type = [](TControl* field, const AnsiString& text) {
    TypeText(field, ToQString(text).toStdString());
  };
  type(Form3->Edit1, f.LatinName);
  type(Form3->Edit2, f.SlovakName);
  type(Form3->Edit3, f.LatinFamily);
  type(Form3->Edit4, f.SlovakFamily);
  type(Form3->Edit5, f.FlowerColor);
  type(Form3->Memo1, f.Characteristics);
  QTest::mouseClick(Form3->Button1->Widget(), Qt::LeftButton);
  ASSERT_FALSE(Form3->Visible());
}

class MenuTest : public ProgramWithBoxesTest {
 protected:
  void SetUp() override {
    ProgramWithBoxesTest::SetUp();
    // The background that a selection without a photo and a new record show.
    WriteJpeg("pozadie.jpg", 16, 16, qRgb(40, 120, 40));
  }
  QString Title() const { return ToQString(Application->Title()); }

  // The one box shown since the last Clear(), which must be the success message.
  void ExpectOnlySuccessMessage(const QString& text = kSaved) {
    ASSERT_EQ(Boxes().Records().size(), 1u);
    const ModalBoxRecord& box = Boxes().Records()[0];
    EXPECT_TRUE(box.isMessageBox);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, Title());
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
  }

  // "Uložiť zmeny" where another program has changed "Zoznam": the message names the backup,
  // which holds `kept`, and the file holds the table.
  void SaveKeepingAnothersFile(const std::string& backup, const std::string& kept) {
    Boxes().Clear();
    Boxes().ExpectBox();  // the save's message
    Form1->Uloizmeny1->Action()->trigger();
    Pump();
    ExpectOnlySuccessMessage(
        kSaved +
        QString::fromUtf8("\r\n\r\nSúbor \"Zoznam\" medzitým zmenil iný "
                          "program; jeho obsah zostal zachovaný pod menom \"") +
        QString::fromStdString(backup) + "\".");
    EXPECT_EQ(ReadFile(backup), kept);
    EXPECT_EQ(ReadFile("Zoznam"), TableAsFile());
  }
};

// ---------------------------------------------------------------------------------------
// The menu itself

struct Visited {
  TMenuItem* item;
  std::string parent;
  QWidget* container;  // the menu bar or the QMenu that shows it
};

void Walk(const std::vector<TMenuItem*>& items, const std::string& parent, QWidget* container,
          std::vector<Visited>& out) {
  for (TMenuItem* item : items) {
    out.push_back({item, parent, container});
    Walk(item->Items(), item->Name(), item->Action()->menu(), out);
  }
}

TEST_F(MenuTest, ItemsInDisplayOrderWithCaptionsParentsAndStates) {
  WriteDataFile({Plant("Astra")});
  Start();
  ASSERT_EQ(Form1->Menu(), Form1->MainMenu1);
  std::vector<Visited> walked;
  Walk(Form1->MainMenu1->Items(), "", Form1->MainMenu1->Widget(), walked);
  ASSERT_EQ(walked.size(), std::size(kMainMenu));
  for (std::size_t i = 0; i < walked.size(); ++i) {
    const MainMenuItem& row = kMainMenu[i];
    const Visited& v = walked[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(v.item, Form1->*row.member);
    EXPECT_EQ(v.item->Name(), row.name);
    EXPECT_EQ(ToQString(v.item->Caption()), QString::fromUtf8(row.caption));
    EXPECT_EQ(v.parent, row.parent);
    EXPECT_EQ(v.item->Enabled(), row.enabled);
    // What Qt shows: in the same order, the caption itself, no shortcut key.
    QAction* action = v.item->Action();
    ASSERT_NE(v.container, nullptr);
    const std::vector<TMenuItem*>& siblings =
        *row.parent ? Form1->MainMenu1->Find(row.parent)->Items() : Form1->MainMenu1->Items();
    const auto index = std::find(siblings.begin(), siblings.end(), v.item) - siblings.begin();
    ASSERT_LT(index, v.container->actions().size());
    EXPECT_EQ(v.container->actions()[index], action);
    EXPECT_EQ(Shown(action->text()), QString::fromUtf8(row.caption));
    EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_EQ(action->isEnabled(), row.enabled);
    EXPECT_TRUE(action->isVisible());
  }
  EXPECT_TRUE(Form1->MainMenu1->Widget()->isVisible());
}

TEST_F(MenuTest, AccessLettersAreUniqueWithinEachMenu) {
  WriteDataFile({});
  Start();
  const std::vector<std::pair<const char*, const std::vector<TMenuItem*>*>> menus = {
      {"menu bar", &Form1->MainMenu1->Items()},
      {"Sbor1", &Form1->Sbor1->Items()},
      {"pravy1", &Form1->pravy1->Items()},
      {"Vloi1", &Form1->Vloi1->Items()}};
  for (const auto& [menuName, items] : menus) {
    SCOPED_TRACE(menuName);
    QSet<QChar> seen;
    for (TMenuItem* item : *items) {
      const QChar letter = AccessLetter(item->Action()->text());
      ASSERT_FALSE(letter.isNull()) << item->Name();
      EXPECT_TRUE((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'))
          << item->Name();
      EXPECT_TRUE(ToQString(item->Caption()).toUpper().contains(letter)) << item->Name();
      EXPECT_FALSE(seen.contains(letter)) << item->Name();
      seen.insert(letter);
    }
  }
}

// The menu from the keyboard, as a user without a mouse: Alt and the access letter of the
// menu bar's item, then the access letter of each item on the way.
struct KeyboardCase {
  const char* label;
  std::vector<const char*> path;  // item names from the menu bar down
};

class MenuFromTheKeyboard : public MenuTest, public ::testing::WithParamInterface<KeyboardCase> {};

void PressLetterOf(QWidget* target, TMenuItem* item, Qt::KeyboardModifiers modifiers) {
  const QChar letter = AccessLetter(item->Action()->text());
  ASSERT_FALSE(letter.isNull()) << item->Name();
  QTest::keyClick(target, letter.toLower().toLatin1(), modifiers);
}

TEST_P(MenuFromTheKeyboard, ReachesTheCommand) {
  WriteDataFile({Plant("Ruža"_ansi), Plant("Astra")});
  Start();
  Form1->Widget()->activateWindow();
  ASSERT_TRUE(WaitUntil([] { return Form1->Widget()->isActiveWindow(); }));
  const std::string before = ReadFile("Zoznam");
  const std::vector<const char*>& path = GetParam().path;
  const std::string command = path.back();
  if (command == "Uloizmeny1") Boxes().ExpectBox();  // the save's message
  PressLetterOf(Form1->Widget(), Form1->MainMenu1->Find(path[0]), Qt::AltModifier);
  for (std::size_t i = 1; i < path.size(); ++i) {
    QWidget* menu = Form1->MainMenu1->Find(path[i - 1])->Action()->menu();
    WaitUntil([menu] { return QApplication::activePopupWidget() == menu; });
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr) << "no menu open before " << path[i];
    EXPECT_EQ(popup, menu);
    PressLetterOf(popup, Form1->MainMenu1->Find(path[i]), Qt::NoModifier);
  }
  // What the command does, which shows that it ran.
  const std::function<bool()> ran = [&] {
    if (command == "Uloizmeny1") return !Boxes().Records().empty();
    if (command == "Zavrie1") return Form4->Visible();
    if (command == "Novzznam1") return Form3->Visible();
    return Form1->WindowState() == TWindowState::Minimized;
  };
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == nullptr && ran(); }))
      << "the command did not run";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  if (command == "Uloizmeny1") {
    ExpectOnlySuccessMessage();
    EXPECT_NE(ReadFile("Zoznam"), before);
    EXPECT_EQ(ReadFile("Zoznam"), TableAsFile());
  } else {
    EXPECT_TRUE(Boxes().Records().empty());
    EXPECT_EQ(ReadFile("Zoznam"), before);
  }
  EXPECT_EQ(Form4->Visible(), command == "Zavrie1");
  EXPECT_EQ(Form3->Visible(), command == "Novzznam1");
  EXPECT_EQ(Form1->WindowState() == TWindowState::Minimized, command == "Minimalizova1");
}

INSTANTIATE_TEST_SUITE_P(Paths, MenuFromTheKeyboard,
                         ::testing::Values(KeyboardCase{"Save", {"Sbor1", "Uloizmeny1"}},
                                           KeyboardCase{"Minimise", {"Sbor1", "Minimalizova1"}},
                                           KeyboardCase{"Close", {"Sbor1", "Zavrie1"}},
                                           KeyboardCase{"NewRecord",
                                                        {"pravy1", "Vloi1", "Novzznam1"}}),
                         [](const auto& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------------------
// "Uložiť zmeny"

struct EmptyStart {
  const char* label;
  bool dataFileExists;
  const char* startError;  // the error box at start, "" for none
};

class SaveEmptyTable : public MenuTest, public ::testing::WithParamInterface<EmptyStart> {};

TEST_P(SaveEmptyTable, WritesAnEmptyFileAndShowsTheMessage) {
  if (GetParam().dataFileExists) WriteFile("Zoznam", "");
  if (*GetParam().startError) Boxes().ExpectBox();  // the load's error
  Start();
  ASSERT_EQ(Boxes().Records().size(), *GetParam().startError ? 1u : 0u);
  if (*GetParam().startError) {
    EXPECT_EQ(Boxes().Records()[0].text, GetParam().startError);
    EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::Critical);
  }
  Boxes().Clear();
  ASSERT_EQ(RecordCount, 0);
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
  ASSERT_TRUE(Exists("Zoznam"));
  EXPECT_TRUE(fs::is_regular_file("Zoznam"));
  EXPECT_EQ(fs::file_size("Zoznam"), 0u);
  EXPECT_EQ(FolderEntries(),
            (std::set<std::string>{"Zoznam", "pozadie.jpg"}));  // no backup, no leftovers
  EXPECT_EQ(Form1->ListBox2->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, SaveEmptyTable,
                         ::testing::Values(EmptyStart{"NoDataFile", false, "File not found."},
                                           EmptyStart{"EmptyDataFile", true, ""}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(MenuTest, SaveWritesTheTableInItsCurrentOrderAndTouchesNothingElse) {
  // Out of order in the file; the start sorts the table.
  const std::vector<TPlantFields> plants = {Plant("Ruža"_ansi, "Rosa", "Voňavá"_ansi),
                                            Plant("Astra", "Aster"),
                                            Plant("Ľalia"_ansi, "Lilium", "Biela\r\nveľká"_ansi)};
  WriteDataFile(plants);
  // Bytes behind each text's length are kept as they are, so each record is written back
  // exactly as read: give one a field with leftovers behind its length.
  std::string file = ReadFile("Zoznam");
  file[471 + 51 + 1 + 10] = 'x';  // Astra's SlovakName, behind its 5 characters
  WriteFile("Zoznam", file);
  const std::string ruza = file.substr(0, 471);
  const std::string astra = file.substr(471, 471);
  const std::string lalia = file.substr(942, 471);
  Start();
  ASSERT_EQ(TableNames(), (std::vector<AnsiString>{"Astra", "Ruža"_ansi, "Ľalia"_ansi}));

  Boxes().ExpectBox();                 // the notice: no photo
  ClickListEntry(Form1->ListBox2, 1);  // Ruža
  Boxes().Clear();
  const std::vector<AnsiString> details = Details();
  ASSERT_EQ(details[1], "Ruža"_ansi);

  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
  EXPECT_EQ(ReadFile("Zoznam"), astra + ruza + lalia);
  EXPECT_EQ(ReadFile("Zoznam"), TableAsFile());

  // An appended record is saved where it is, last, until the table is sorted.
  const TPlantFields bazalka = Plant("Bazalka", "Ocimum", "Korenie");
  AddThroughDialog(bazalka);
  Boxes().ExpectBox();  // the notice: no photo
  ClickListEntry(Form1->ListBox2, 1);
  Boxes().Clear();
  const std::vector<AnsiString> shown = Details();
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
  EXPECT_EQ(ReadFile("Zoznam"), astra + ruza + lalia + RecordFileBytes(bazalka));
  EXPECT_EQ(ReadFile("Zoznam"), TableAsFile());

  // The save leaves the window as it was.
  EXPECT_EQ(ListEntries(),
            (std::vector<AnsiString>{"Astra", "Ruža"_ansi, "Ľalia"_ansi, "Bazalka"}));
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), 1);
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_EQ(Details(), shown);
  EXPECT_TRUE(Form1->Button2->Enabled());
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Zoznam", "pozadie.jpg"}));
}

// Run as an unprivileged user by the test below: a read-only data file refuses the save.
TEST_F(MenuTest, ReadOnlyDataFileAsUnprivilegedUser) {
  if (!RunsAsUnprivilegedChild()) GTEST_SKIP() << "runs only in the child of the test below";
  ASSERT_NE(geteuid(), 0u) << "permissions would not apply";
  WriteDataFile({Plant("Ruža"_ansi), Plant("Astra"), Plant("Mak")});
  Start();
  ASSERT_EQ(RecordCount, 3);
  ASSERT_EQ(chmod("Zoznam", 0444), 0);
  const std::string file = ReadFile("Zoznam");
  const std::string table = TableAsFile();
  const std::vector<AnsiString> list = ListEntries();
  Boxes().Clear();

  Boxes().ExpectBox();  // the save's error
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ASSERT_EQ(Boxes().Records().size(), 1u) << "the error box, and no success message";
  const ModalBoxRecord& box = Boxes().Records()[0];
  EXPECT_EQ(box.text, "File access denied.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.caption, Title());
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_EQ(ReadFile("Zoznam"), file);
  EXPECT_EQ(TableAsFile(), table);
  EXPECT_EQ(RecordCount, 3);
  EXPECT_EQ(ListEntries(), list);
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Zoznam", "pozadie.jpg"}));
  // The program goes on: the next command works.
  Form1->Zavrie1->Action()->trigger();
  EXPECT_TRUE(Form4->Visible());
}

TEST_F(MenuTest, SaveToAReadOnlyDataFileShowsTheErrorAndChangesNothing) {
  const UnprivilegedRun run = RunTestUnprivileged("MenuTest.ReadOnlyDataFileAsUnprivilegedUser");
  EXPECT_TRUE(run.passed) << run.output;
}

TEST_F(MenuTest, SaveAfterAFailedLoadKeepsTheOldFileAndNamesIt) {
  // A damaged data file: two records and a piece of a third.
  WriteDataFile({Plant("Astra"), Plant("Mak")});
  const std::string damaged = ReadFile("Zoznam") + std::string(100, 'q');
  WriteFile("Zoznam", damaged);
  Boxes().ExpectBox();  // the load's error
  Start();
  ASSERT_EQ(Boxes().Records().size(), 1u);
  EXPECT_EQ(Boxes().Records()[0].text, "Read beyond end of file.");
  EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(RecordCount, 0);
  Boxes().Clear();

  const TPlantFields ruza = Plant("Ruža"_ansi, "Rosa");
  AddThroughDialog(ruza);
  Boxes().Clear();
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage(
      kSaved + QString::fromUtf8("\r\n\r\nPôvodný súbor, ktorý sa pri štarte nepodarilo "
                                 "načítať, zostal zachovaný pod menom \"Zoznam.bak\"."));
  EXPECT_EQ(ReadFile("Zoznam.bak"), damaged);
  EXPECT_EQ(ReadFile("Zoznam"), RecordFileBytes(ruza));

  // Only the first save after the failed load keeps a copy.
  Boxes().Clear();
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
  EXPECT_EQ(ReadFile("Zoznam.bak"), damaged);
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Zoznam", "Zoznam.bak", "pozadie.jpg"}));
}

// ---------------------------------------------------------------------------------------
// Another writer: rastliny-csv on the folder of the running program

// Runs rastliny-csv with these arguments in the program's folder; returns its exit status,
// with what it wrote in out.
int RunCsvTool(const std::string& args, std::string& out) {
  const std::string command = std::string("'") + RASTLINY_CSV + "' " + args + " >tool.out 2>&1";
  const int status = std::system(command.c_str());
  {
    std::ifstream in("tool.out", std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove("tool.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(MenuTest, AnImportWaitsForTheProgramAndASaveKeepsWhatAnotherProgramWrote) {
  WriteDataFile({Plant("Astra"), Plant("Mak"), Plant("Ruža"_ansi)});
  const std::string three = ReadFile("Zoznam");
  std::string csv = "LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n";
  for (int i = 0; i < 400; ++i) csv += "Planta,Rastlina " + std::to_string(i) + ",,,,\n";
  WriteFile("big400.csv", csv);
  Start();
  Boxes().Clear();

  // While the program runs, the import writes nothing.
  std::string out;
  EXPECT_EQ(RunCsvTool("import big400.csv", out), 1) << out;
  EXPECT_NE(out.find("katalóg má práve otvorený spustený program Databáza rastlín"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile("Zoznam"), three);
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Zoznam", "big400.csv", "pozadie.jpg"}));

  // Where the folder takes no lock (a network file system), the import gets through; the
  // program's save then keeps what it wrote under the backup name, and says so.
  ReleaseCatalogueLock();
  ASSERT_EQ(RunCsvTool("import big400.csv", out), 0) << out;
  const std::string imported = ReadFile("Zoznam");
  ASSERT_EQ(imported.size(), 400u * RecordSize);
  SaveKeepingAnothersFile("Zoznam.bak.1", imported);
  EXPECT_EQ(ReadFile("Zoznam.bak"), three) << "the import's own backup";
  EXPECT_EQ(ReadFile("Zoznam"), three);

  // The program's own file is no other program's: the next save keeps nothing more.
  Boxes().Clear();
  Boxes().ExpectBox();  // the save's message
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"Zoznam", "Zoznam.bak", "Zoznam.bak.1",
                                                    "big400.csv", "pozadie.jpg"}));
}

// rastliny-csv running with its output into a pipe this test reads only when it chooses. An
// import prints what it changes after it has taken the catalogue's lock and before it writes:
// with more to print than the pipe holds, it waits there, holding the lock, until the test
// reads.
class HeldTool {
 public:
  explicit HeldTool(std::vector<std::string> args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    std::vector<char*> argv{const_cast<char*>(RASTLINY_CSV)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(p[1], STDOUT_FILENO);
      dup2(p[1], STDERR_FILENO);
      execv(RASTLINY_CSV, argv.data());
      _exit(127);
    }
    close(p[1]);
    out_ = p[0];
  }
  ~HeldTool() {
    std::string rest;
    Finish(rest);
  }
  pid_t Pid() const { return pid_; }

  // Whether the tool has printed its first bytes within the deadline: it then holds the lock.
  bool Printing(int deadlineMs = 10000) const {
    struct pollfd wait {
      out_, POLLIN, 0
    };
    return out_ >= 0 && poll(&wait, 1, deadlineMs) == 1;
  }

  // Reads the rest, so that the tool goes on, and waits for it; its exit status, -1 when it
  // did not end by itself. What it printed goes to out.
  int Finish(std::string& out) {
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
    if (out_ >= 0) close(out_);
    out_ = -1;
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST_F(MenuTest, WhileAnImportHoldsTheCatalogueTheProgramSaysSoAsksBeforeSavingAndTakesItAfter) {
  WriteDataFile({Plant("Astra"), Plant("Mak"), Plant("Ruža"_ansi)});
  const std::string three = ReadFile("Zoznam");
  std::string csv = "LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n";
  for (int i = 0; i < 400; ++i) csv += "Planta,Rastlina " + std::to_string(i) + ",,,,\n";
  WriteFile("big400.csv", csv);

  HeldTool import({"import", "big400.csv"});
  ASSERT_TRUE(import.Printing()) << "the import printed nothing";
  const std::string importPid = std::to_string(import.Pid());

  // A second import meanwhile is refused, and says who holds the catalogue.
  std::string out;
  EXPECT_EQ(RunCsvTool("import big400.csv", out), 1) << out;
  EXPECT_EQ(out, "rastliny-csv: Zoznam: do katalógu práve zapisuje iný import (proces " +
                     importPid +
                     "); dva naraz by prepísali jeden druhý. Počkajte, kým skončí, a import "
                     "spustite znova; nezapísalo sa nič\n");

  // The program started meanwhile names the import.
  Boxes().ExpectBox();
  Start();
  ASSERT_EQ(Boxes().Records().size(), 1u);
  EXPECT_EQ(Boxes().Records()[0].text,
            QString::fromUtf8("Súbor „Zoznam“ v tomto priečinku práve zapisuje import z CSV "
                              "(rastliny-csv, proces ") +
                QString::fromStdString(importPid) +
                QString::fromUtf8(
                    "). Kým import neskončí, zmeny neukladajte: uloženie by prepísalo to, čo "
                    "import zapíše. Hneď ako import skončí, program si katalóg vezme; záznamy, "
                    "ktoré import zapísal, ukáže až po novom spustení."));
  EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(HoldsCatalogueLock());

  // Its save asks first; "Nie" writes nothing.
  Boxes().Clear();
  Boxes().ExpectBox("Nie");
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ASSERT_EQ(Boxes().Records().size(), 1u);
  EXPECT_EQ(Boxes().Records()[0].text,
            QString::fromUtf8("Súbor „Zoznam“ práve zapisuje import z CSV (rastliny-csv, proces ") +
                QString::fromStdString(importPid) +
                QString::fromUtf8("). Ak teraz uložíte zmeny, prepíšu to, čo tam zapísal; jeho "
                                  "obsah sa zachová ako záloha.\r\n\r\nUložiť zmeny aj tak?"));
  EXPECT_EQ(Boxes().Records()[0].icon, QMessageBox::Question);
  EXPECT_EQ(ReadFile("Zoznam"), three);

  // The import goes on and ends; the program takes the lock on its own.
  ASSERT_EQ(import.Finish(out), 0) << out;
  EXPECT_NE(out.find("Do Zoznam sa zapísalo rastlín: 400."), std::string::npos) << out;
  const std::string imported = ReadFile("Zoznam");
  ASSERT_EQ(imported.size(), 400u * RecordSize);
  ASSERT_TRUE(WaitUntil([] { return HoldsCatalogueLock(); }));
  EXPECT_EQ(LockHolderOf(".").Kind, TLockHolderKind::kProgram);
  EXPECT_EQ(LockHolderOf(".").Pid, getpid());

  // A second import now is refused, naming the program.
  EXPECT_EQ(RunCsvTool("import big400.csv", out), 1) << out;
  EXPECT_NE(out.find("rastliny-csv: Zoznam: katalóg má práve otvorený spustený program Databáza "
                     "rastlín (proces " +
                     std::to_string(getpid()) + "), ktorý by ho pri ďalšom uložení prepísal."),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile("Zoznam"), imported);

  // The save asks no more, and keeps what the import wrote under a backup name.
  SaveKeepingAnothersFile("Zoznam.bak.1", imported);
  EXPECT_EQ(ReadFile("Zoznam.bak"), three) << "the import's own backup";
}

// Another program's writes at the moments a save cannot see by the file's modification time:
// in place at the same size with that time set back, before the save or while it syncs its
// new file. The other program is a real process, run at the moment the test chooses: before
// the save, or from the save's own fsync of its new file, through the file calls.
const char kRewriteTimeSetBack[] =
    "cp -p Zoznam stamp && printf X | dd of=Zoznam bs=1 seek=1 conv=notrunc status=none && "
    "touch -r stamp Zoznam && rm stamp";
const char kReplaceByRename[] = "mv other Zoznam";

const char* otherWriter = nullptr;  // run at the save's first fsync
int otherWriterStatus = -1;

sys::FileCalls WithOtherWriterAtFsync() {
  sys::FileCalls calls = sys::SystemCalls();
  calls.Fsync = [](int fd) {
    if (otherWriter != nullptr) {
      otherWriterStatus = std::system(otherWriter);
      otherWriter = nullptr;
    }
    return sys::SystemCalls().Fsync(fd);
  };
  return calls;
}

TEST_F(MenuTest, ASaveKeepsWhatAnotherProgramWroteWhateverItsTimesSay) {
  struct Case {
    const char* what;
    const char* command;
    bool duringTheSave;  // from the save's fsync, else before the save
  };
  const Case cases[] = {
      {"RewrittenWithItsTimeSetBack", kRewriteTimeSetBack, false},
      {"RewrittenWithItsTimeSetBackWhileSaving", kRewriteTimeSetBack, true},
      {"ReplacedWhileSaving", kReplaceByRename, true},
  };
  WriteDataFile({Plant("Astra"), Plant("Mak")});
  Start();
  int saves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(fs::current_path()))
      if (e.path().filename().string().rfind("Zoznam.bak", 0) == 0) fs::remove(e.path());
    WriteFile("other", RecordFileBytes(TPlantFields{"", "Iná"_ansi, "", "", "", ""}));
    AppendRecord(TPlantFields{"", "Nová "_ansi + std::to_string(++saves), "", "", "", ""});
    // What the other program leaves, as the test makes it first in a copy.
    std::string found;
    if (c.command == kReplaceByRename) {
      found = ReadFile("other");
    } else {
      found = ReadFile("Zoznam");
      found[1] = 'X';
    }
    if (c.duringTheSave) {
      otherWriter = c.command;
      sys::Calls = WithOtherWriterAtFsync();
    } else {
      ASSERT_EQ(std::system(c.command), 0);
      ASSERT_EQ(ReadFile("Zoznam"), found);
    }
    SaveKeepingAnothersFile("Zoznam.bak", found);
    sys::Calls = sys::SystemCalls();
    if (c.duringTheSave) {
      EXPECT_EQ(otherWriter, nullptr) << "the save made no fsync";
      EXPECT_EQ(otherWriterStatus, 0);
    }
  }
  // The program's own file is no other program's: the next save keeps nothing.
  Boxes().Clear();
  Boxes().ExpectBox();
  Form1->Uloizmeny1->Action()->trigger();
  Pump();
  ExpectOnlySuccessMessage();
}

// ---------------------------------------------------------------------------------------
// "Zoradiť"

TEST_F(MenuTest, SortMovesAnAppendedRecordIntoPlaceAndKeepsTheRest) {
  WriteDataFile({Plant("Mak"), Plant("Astra"), Plant("Ruža"_ansi)});
  Start();
  Boxes().ExpectBox();                 // the notice: no photo
  ClickListEntry(Form1->ListBox2, 2);  // Ruža, record 3
  Boxes().Clear();
  ASSERT_EQ(CurrentRecord, 3);
  AddThroughDialog(Plant("Cesnak", "Allium", "Ostrý"_ansi));
  Boxes().Clear();
  // Appended last; the details show the last record.
  ASSERT_EQ(ListEntries(), (std::vector<AnsiString>{"Astra", "Mak", "Ruža"_ansi, "Cesnak"}));
  const std::vector<AnsiString> details = Details();
  ASSERT_EQ(details[1], "Cesnak");
  WaitForPictures();
  const QImage picture = Form1->Image1->Widget()->grab().toImage();

  Form1->Zoradi1->Action()->trigger();
  Pump();
  const std::vector<AnsiString> sorted = {"Astra", "Cesnak", "Mak", "Ruža"_ansi};
  EXPECT_EQ(ListEntries(), sorted);
  EXPECT_EQ(TableNames(), sorted);
  EXPECT_EQ(Records[2].LatinName.Text(), "Allium");
  EXPECT_EQ(Records[2].Characteristics.Text(), "Ostrý"_ansi);
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), -1);
  EXPECT_EQ(CurrentRecord, 3);  // the number stays; it now names Mak
  EXPECT_EQ(Details(), details);
  WaitForPictures();
  EXPECT_EQ(Form1->Image1->Widget()->grab().toImage(), picture);
  EXPECT_TRUE(Form1->Button2->Enabled());
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
  EXPECT_TRUE(Boxes().Records().empty());
}

// ---------------------------------------------------------------------------------------
// "Upraviť záznam" and "Nový záznam"

TEST_F(MenuTest, EditItemIsGreyedOutUntilTheFirstSelection) {
  WriteDataFile({Plant("Mak"), Plant("Astra")});
  Start();
  EXPECT_FALSE(Form1->Upravizznam1->Enabled());
  EXPECT_FALSE(Form1->Button2->Enabled());
  // A greyed-out item does nothing when Qt is asked to trigger it.
  Form1->Upravizznam1->Action()->trigger();
  Pump();
  EXPECT_FALSE(Form2->Visible());
  EXPECT_TRUE(Boxes().Records().empty());

  Boxes().ExpectBox();                 // the notice: no photo
  ClickListEntry(Form1->ListBox2, 1);  // Mak
  Boxes().Clear();
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
  EXPECT_TRUE(Form1->Button2->Enabled());
}

TEST_F(MenuTest, EditItemOpensTheDialogWhileButton2IsDisabled) {
  WriteDataFile({Plant("Mak", "Papaver"), Plant("Astra", "Aster")});
  Start();
  Boxes().ExpectBox();                 // the notice: no photo
  ClickListEntry(Form1->ListBox2, 1);  // Mak
  Boxes().Clear();
  QTest::mouseClick(Form1->Button2->Widget(), Qt::LeftButton);
  ASSERT_TRUE(Form2->Visible());
  ASSERT_FALSE(Form1->Button2->Enabled());
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
  // The user overtypes a field, then asks for the dialog again through the menu: the
  // disabled button's handler runs and fills the dialog from the record once more.
  Form2->Edit1->SetText("Prepísané"_ansi);
  Form2->Hide();
  Form1->Upravizznam1->Action()->trigger();
  Pump();
  EXPECT_TRUE(Form2->Visible());
  EXPECT_EQ(Form2->Edit1->Text(), "Papaver");
  EXPECT_EQ(Form2->Edit2->Text(), "Mak");
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_TRUE(Boxes().Records().empty());
}

TEST_F(MenuTest, NewRecordItemOpensTheDialog) {
  WriteDataFile({Plant("Mak")});
  Start();
  ASSERT_FALSE(Form3->Visible());
  Form1->Novzznam1->Action()->trigger();
  Pump();
  EXPECT_TRUE(Form3->Visible());
  EXPECT_EQ(RecordCount, 1);
  EXPECT_TRUE(Boxes().Records().empty());
}

// ---------------------------------------------------------------------------------------
// "Minimalizovať"

struct RestoreWay {
  const char* label;
  void (*restore)(QWidget* window);
};

class MinimiseAndRestore : public MenuTest, public ::testing::WithParamInterface<RestoreWay> {};

TEST_P(MinimiseAndRestore, MinimisesTheMainWindowOnlyAndComesBackMaximised) {
  WriteDataFile({Plant("Mak")});
  Start();
  Form1->Novzznam1->Action()->trigger();
  Form1->Zavrie1->Action()->trigger();
  Pump();
  ASSERT_TRUE(Form3->Visible());
  ASSERT_TRUE(Form4->Visible());
  ASSERT_EQ(Form1->WindowState(), TWindowState::Maximized);

  Form1->Minimalizova1->Action()->trigger();
  Pump();
  EXPECT_EQ(Form1->WindowState(), TWindowState::Minimized);
  EXPECT_TRUE(Form1->Widget()->isMinimized());
  // The dialogs keep their state, off the desktop while the main window is minimised.
  EXPECT_TRUE(Form3->Visible());
  EXPECT_TRUE(Form4->Visible());
  EXPECT_FALSE(Form2->Visible());
  for (TForm* dialog : std::initializer_list<TForm*>{Form2, Form3, Form4}) {
    EXPECT_EQ(dialog->WindowState(), TWindowState::Normal);
    EXPECT_FALSE(dialog->Widget()->isVisible()) << dialog->Caption();
  }

  GetParam().restore(Form1->Widget());
  Pump();
  EXPECT_EQ(Form1->WindowState(), TWindowState::Maximized);
  EXPECT_FALSE(Form1->Widget()->isMinimized());
  EXPECT_TRUE(Form1->Visible());
  // Back with the main window.
  EXPECT_TRUE(Form3->Widget()->isVisible());
  EXPECT_TRUE(Form4->Widget()->isVisible());
  EXPECT_FALSE(Form2->Widget()->isVisible());
  EXPECT_TRUE(Boxes().Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MinimiseAndRestore,
    ::testing::Values(
        // The task bar takes the minimised flag away and keeps the rest.
        RestoreWay{"ClearMinimised",
                   [](QWidget* w) { w->setWindowState(w->windowState() & ~Qt::WindowMinimized); }},
        // A window system that restores to the normal state.
        RestoreWay{"ShowNormal", [](QWidget* w) { w->showNormal(); }},
        RestoreWay{"NoState", [](QWidget* w) { w->setWindowState(Qt::WindowNoState); }}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
