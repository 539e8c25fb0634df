// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/closing_dialog.h"

#include "main_window/main_form.h"

TForm4* Form4 = nullptr;

namespace {

TFormDesign ClosingDialogDesign() {
  TFormDesign d;
  d.Caption = "Ukončenie programu"_ansi;
  d.Bounds = {442, 292, 304, 135};
  d.BorderStyle = TBorderStyle::Dialog;
  d.SystemMenu = true;  // a close box, which does what "Zrušiť" does
  d.CentreOnShow = true;
  d.AboveStayOnTop = true;  // the way out is never hidden behind a record dialog
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

}  // namespace

TForm4::TForm4() : TForm(ClosingDialogDesign()) {
  Label1 = new TLabel(this, "Label1", {19, 32, 262, 16},
                      "Majú sa zmeny vykonané v databáze uložiť?"_ansi);
  Label1->SetFont({"MS Sans Serif", -13, false});
  Button1 = new TButton(this, "Button1", {16, 80, 75, 25}, 0, "Áno"_ansi);
  Button2 = new TButton(this, "Button2", {112, 80, 75, 25}, 1, "Nie");
  Button3 = new TButton(this, "Button3", {208, 80, 75, 25}, 2, "Zrušiť"_ansi);

  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  Button3->OnClick = [this] { Button3Click(); };
  OnCloseQuery = [this] {
    Button3Click();
    return false;
  };
}

void TForm4::Button1Click() {
  // A failed save leaves through here: the program and this dialog stay open.
  Form1->Button9->Click();
  Form1->EndProgram();
}

void TForm4::Button2Click() {
  Form1->EndProgram();
}

void TForm4::Button3Click() {
  Hide();
}
