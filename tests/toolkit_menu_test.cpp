// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar: submenus, enabled state, click events and automatic access letters.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <stdexcept>

#include "tests/support/menu_text.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/menus.h"

namespace {

// The one form design every test's form is built from: a caption and a 400 by 300 frame.
TFormDesign Design() {
  TFormDesign d;
  d.Caption = "Menu";
  d.Bounds = {0, 0, 400, 300};
  return d;
}

// Each test gets a fresh form and a main menu made with that form as its first argument, while the
// Qt application is made once for the whole suite.
class MenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureTestApplication(); }
  void SetUp() override {
    form_ = std::make_unique<TForm>(Design());
    menu_ = new TMainMenu(form_.get(), "MainMenu1");
  }
  // Every item's letter is a plain letter or digit, unique among its siblings, and part of
  // its caption; the text shown is the caption.
  static void ExpectUniqueLetters(const std::vector<TMenuItem*>& items) {
    // The set covers one sibling list only; the recursive call below starts its own, so a letter
    // may come back one level down.
    QSet<QChar> seen;
    for (TMenuItem* item : items) {
      const QString text = item->Action()->text();
      const QChar letter = AccessLetter(text);
      // The text Qt shows, with its access marks read through Shown, must equal the caption turned
      // from code page bytes into Unicode.
      EXPECT_EQ(Shown(text), ToQString(item->Caption())) << text.toStdString();
      // An ASSERT leaves this call, so the siblings after an item without a letter go unchecked.
      ASSERT_FALSE(letter.isNull()) << text.toStdString();
      EXPECT_TRUE((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'))
          << text.toStdString();
      EXPECT_FALSE(seen.contains(letter)) << text.toStdString();
      seen.insert(letter);
      ExpectUniqueLetters(item->Items());
    }
  }
  std::unique_ptr<TForm> form_;
  TMainMenu* menu_ = nullptr;
};

// Captions with Slovak letters on two levels: each level must get distinct plain letters, and
// three texts are checked exactly.
TEST_F(MenuTest, TheProgramsMenuGetsUniqueTypeableLetters) {
  TMenuItem* program = menu_->Add("Sbor1", "Program");
  program->Add("Uloizmeny1", "Uložiť zmeny"_ansi);
  program->Add("Minimalizova1", "Minimalizovať"_ansi);
  program->Add("Zavrie1", "Zavrieť"_ansi);
  TMenuItem* edit = menu_->Add("pravy1", "Úpravy"_ansi);
  edit->Add("Vloi1", "Vložiť"_ansi)->Add("Novzznam1", "Nový záznam"_ansi);
  edit->Add("Upravizznam1", "Upraviť záznam"_ansi);
  edit->Add("Zoradi1", "Zoradiť"_ansi);
  ExpectUniqueLetters(menu_->Items());
  EXPECT_EQ(program->Action()->text(), "&Program");
  // Ú has a diacritic and p is already Program's letter, so r is the first free plain letter.
  EXPECT_EQ(edit->Action()->text(), QString::fromUtf8("Úp&ravy"));
  // Siblings on another level do not count: Vložiť took V, so this item may take U even though
  // Úpravy's letter sits one level up.
  EXPECT_EQ(edit->Items()[1]->Action()->text(), QString::fromUtf8("&Upraviť záznam"));
}

// Captions of one sibling list and the exact texts Qt must be given for them, pair by pair.
struct LetterCase {
  std::vector<const char*> captions;  // UTF-8, siblings in order
  std::vector<const char*> texts;     // what Qt is given
};

class AccessLetters : public MenuTest, public ::testing::WithParamInterface<LetterCase> {};

// Captions go from UTF-8 through QString into code page bytes, as real captions are stored, and
// all become children of one top item.
TEST_P(AccessLetters, PreferTheFirstFreeLetter) {
  TMenuItem* parent = menu_->Add("Top1", "Top");
  for (std::size_t i = 0; i < GetParam().captions.size(); ++i)
    parent->Add("Item" + std::to_string(i), FromQString(QString::fromUtf8(GetParam().captions[i])));
  ASSERT_EQ(parent->Items().size(), GetParam().texts.size());
  for (std::size_t i = 0; i < GetParam().texts.size(); ++i)
    EXPECT_EQ(parent->Items()[i]->Action()->text(), QString::fromUtf8(GetParam().texts[i]));
}

// In the first case Nn keeps no mark: N is Nový's and lower-case n counts as the same letter, so a
// caption with no free letter is shown unmarked, and likewise Ča when Č is passed over and a is
// taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessLetters,
    ::testing::Values(LetterCase{{"Nový", "Nahrať", "Nn"}, {"&Nový", "N&ahrať", "Nn"}},
                      // Letters with diacritics are passed over for plain ones.
                      LetterCase{{"Úpravy", "Upraviť"}, {"Ú&pravy", "&Upraviť"}},
                      LetterCase{{"Čas", "Cesta", "Ča"}, {"Č&as", "&Cesta", "Ča"}},
                      LetterCase{{"1. krok", "2. krok"}, {"&1. krok", "&2. krok"}},
                      // Characters that cannot be typed as a plain letter are passed over.
                      LetterCase{{"(x)", "–y"}, {"(&x)", "–&y"}},
                      // A literal '&' stays a character.
                      LetterCase{{"A & B", "Ab"}, {"&A && B", "A&b"}}));

// Only an item with children gets a QMenu on its action; Find reaches nested levels by name and
// gives nullptr for an unknown one.
TEST_F(MenuTest, ItemsWithChildrenAreSubmenus) {
  TMenuItem* program = menu_->Add("Sbor1", "Program");
  TMenuItem* save = program->Add("Uloizmeny1", "Uložiť zmeny"_ansi);
  EXPECT_NE(program->Action()->menu(), nullptr);
  EXPECT_EQ(save->Action()->menu(), nullptr);
  EXPECT_TRUE(menu_->Widget()->actions().contains(program->Action()));
  EXPECT_TRUE(program->Action()->menu()->actions().contains(save->Action()));
  EXPECT_EQ(menu_->Find("Uloizmeny1"), save);
  EXPECT_EQ(menu_->Find("Sbor1"), program);
  EXPECT_EQ(menu_->Find("Nothing"), nullptr);
  EXPECT_EQ(save->Name(), "Uloizmeny1");
  EXPECT_EQ(save->Caption(), "Uložiť zmeny"_ansi);
  EXPECT_EQ(form_->Menu(), menu_);
}

// An item starts enabled, and SetEnabled carries through to the QAction both ways.
TEST_F(MenuTest, EnabledState) {
  TMenuItem* item = menu_->Add("Sbor1", "Program")->Add("Upravizznam1", "Upraviť záznam"_ansi);
  EXPECT_TRUE(item->Enabled());
  item->SetEnabled(false);
  EXPECT_FALSE(item->Enabled());
  EXPECT_FALSE(item->Action()->isEnabled());
  item->SetEnabled(true);
  EXPECT_TRUE(item->Action()->isEnabled());
}

// Click skips the enabled check and catches nothing, unlike a choice made through the QAction in
// the next test.
TEST_F(MenuTest, ClickFromCodeRunsTheHandlerEvenWhenDisabled) {
  TMenuItem* item = menu_->Add("Sbor1", "Program")->Add("Zoradi1", "Zoradiť"_ansi);
  int runs = 0;
  item->OnClick = [&] { ++runs; };
  item->SetEnabled(false);
  item->Click();
  EXPECT_EQ(runs, 1);
  // A new handler replaces the counting one and its exception must reach the caller.
  item->OnClick = [] { throw std::runtime_error("to the caller"); };
  EXPECT_THROW(item->Click(), std::runtime_error);
}

// Choosing through the QAction catches the handler's exception and shows its text, with a full
// stop added, in a critical box.
TEST_F(MenuTest, ChoosingAnItemRunsItsHandlerAndShowsItsException) {
  TMenuItem* item = menu_->Add("Sbor1", "Program")->Add("Uloizmeny1", "Uložiť zmeny"_ansi);
  int runs = 0;
  item->OnClick = [&] {
    ++runs;
    throw std::runtime_error("Disk full");
  };
  ModalBoxRecorder boxes;
  // Set before the trigger, since the box opens while trigger runs.
  boxes.ExpectBox();  // the error box
  item->Action()->trigger();
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, "Disk full.");
  EXPECT_EQ(boxes.Records()[0].icon, QMessageBox::Critical);
}

}  // namespace
