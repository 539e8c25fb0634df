// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/startup.h"

#include <memory>
#include <string>

#include "data/catalogue_lock.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "toolkit/application.h"
#include "toolkit/message_box.h"
#include "toolkit/timer.h"

namespace {

// How often the program tries again to take the lock another holds: the moment the other
// ends is found within this, and a try costs the window's thread a few system calls.
constexpr int kLockRetryMs = 250;

// Tries to take the lock again while another holds it; none while this program holds it or
// the folder has no locks.
std::unique_ptr<TTimer> lockRetry;

// " (proces 1234)" of a holder whose process is known.
AnsiString ProcessOf(const TLockHolder& holder) {
  if (holder.Pid == 0) return {};
  return " (proces "_ansi + std::to_string(holder.Pid) + ")";
}

AnsiString AnotherHolderWarning(const AnsiString& name, const TLockHolder& holder) {
  switch (holder.Kind) {
    case TLockHolderKind::kImport:
      return "Súbor „"_ansi + name +
             "“ v tomto priečinku práve zapisuje import z CSV (rastliny-csv"_ansi +
             (holder.Pid != 0 ? ", proces "_ansi + std::to_string(holder.Pid) : AnsiString()) +
             "). Kým import neskončí, zmeny neukladajte: uloženie by prepísalo to, čo import "
             "zapíše. Hneď ako import skončí, program si katalóg vezme; záznamy, ktoré import "
             "zapísal, ukáže až po novom spustení."_ansi;
    case TLockHolderKind::kProgram:
      return "Súbor „"_ansi + name +
             "“ v tomto priečinku už má otvorený iný spustený program Databáza rastlín. Ak "
             "uložíte zmeny v oboch programoch, každé uloženie prepíše to, čo uložil ten druhý. "
             "Zmeny ukladajte len v jednom z nich."_ansi;
    case TLockHolderKind::kUnknown:
      break;
  }
  return "Súbor „"_ansi + name +
         "“ v tomto priečinku už má otvorený iný spustený program Databáza rastlín alebo "
         "import z CSV (rastliny-csv). Ak uložíte zmeny v oboch, každé uloženie prepíše to, čo "
         "uložil ten druhý. Zmeny ukladajte len v jednom z nich."_ansi;
}

AnsiString SaveQuestion(const AnsiString& name, const TLockHolder& holder) {
  AnsiString who;
  switch (holder.Kind) {
    case TLockHolderKind::kImport:
      who = "práve zapisuje import z CSV (rastliny-csv"_ansi +
            (holder.Pid != 0 ? ", proces "_ansi + std::to_string(holder.Pid) : AnsiString()) +
            ")"_ansi;
      break;
    case TLockHolderKind::kProgram:
      who = "má stále otvorený iný spustený program Databáza rastlín"_ansi + ProcessOf(holder);
      break;
    case TLockHolderKind::kUnknown:
      who = "má stále otvorený iný spustený program Databáza rastlín alebo import z CSV"_ansi;
      break;
  }
  return "Súbor „"_ansi + name + "“ "_ansi + who +
         ". Ak teraz uložíte zmeny, prepíšu to, čo tam zapísal; jeho obsah sa zachová ako "
         "záloha.\r\n\r\nUložiť zmeny aj tak?"_ansi;
}

// Takes the lock for the data file; true when another holds it.
bool HeldByAnother() {
  return LockCatalogue(Form1->Edit3->Text()) == CatalogueLock::kHeldByAnother;
}

// Takes the lock on the data file's folder for as long as the program runs. When another
// running program or an import holds it, the error box says which, and the program tries
// again until it has the lock; either way the program goes on as ever. A folder whose file
// system has no locks is no reason to bother the user.
void LockCatalogueOrWarn() {
  lockRetry.reset();
  if (!HeldByAnother()) return;
  const AnsiString name = Form1->Edit3->Text();
  lockRetry = std::make_unique<TTimer>(Form1, kLockRetryMs);
  lockRetry->OnTimer = [] {
    if (Form1 == nullptr || !HeldByAnother()) lockRetry->SetEnabled(false);
  };
  lockRetry->SetEnabled(true);
  ShowErrorBox(AnotherHolderWarning(name, LockHolderOf(CatalogueFolder(name))));
}

}  // namespace

void ConfirmSaveWhileAnotherHoldsTheCatalogue() {
  if (!lockRetry || !lockRetry->Enabled()) return;
  if (!HeldByAnother()) {
    lockRetry->SetEnabled(false);
    return;
  }
  const AnsiString name = Form1->Edit3->Text();
  if (!AskYesNo(SaveQuestion(name, LockHolderOf(CatalogueFolder(name))))) Abort();
}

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
