// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/startup.h"

#include "data/catalogue_lock.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "toolkit/application.h"
#include "toolkit/message_box.h"

namespace {

AnsiString AnotherCopyWarning(const AnsiString& name) {
  return "Súbor „"_ansi + name +
         "“ v tomto priečinku už má otvorený iný spustený program Databáza rastlín. Ak "
         "uložíte zmeny v oboch programoch, každé uloženie prepíše to, čo uložil ten druhý. "
         "Zmeny ukladajte len v jednom z nich."_ansi;
}

// Takes the lock on the data file's folder for as long as the program runs. When another
// running program holds it, the error box says so; either way the program goes on as ever. A
// folder whose file system has no locks is no reason to bother the user.
void LockCatalogueOrWarn() {
  const AnsiString name = Form1->Edit3->Text();
  if (LockCatalogue(name) == CatalogueLock::kHeldByAnother) ShowErrorBox(AnotherCopyWarning(name));
}

}  // namespace

void CreateForms() {
  Application->CreateForm(Form1);
  // After the load, whose failure has been shown by now: the warning never stands in its
  // place, and comes before the main window is first shown, as that failure does.
  LockCatalogueOrWarn();
  Application->CreateForm(Form2);
  Application->CreateForm(Form3);
  Application->CreateForm(Form4);
  // The session ending, the terminal closed, Ctrl+C: asked as the window manager's close box
  // asks. A second request while the question is shown ends the program as "Nie" does.
  Application->OnTerminate = [] {
    if (Form4->Visible()) {
      Form4->Button2->Click();
    } else {
      Form1->Close();
    }
  };
}
