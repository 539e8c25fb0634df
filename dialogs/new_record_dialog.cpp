// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/new_record_dialog.h"

#include <stdexcept>
#include <string>

#include "data/plant_table.h"
#include "main_window/main_form.h"

TForm3* Form3 = nullptr;

namespace {

TFormDesign NewRecordDialogDesign() {
  TFormDesign d;
  d.Caption = "Nový záznam"_ansi;
  d.Bounds = {528, 190, 302, 432};
  d.BorderStyle = TBorderStyle::Dialog;
  d.SystemMenu = false;
  d.StayOnTop = true;
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

}  // namespace

TForm3::TForm3() : TForm(NewRecordDialogDesign()) {
  Label2 = new TLabel(this, "Label2", {24, 16, 120, 13}, "Názov v latinskom jazyku"_ansi);
  Edit1 = new TEdit(this, "Edit1", {24, 32, 249, 21}, 0);
  Label1 = new TLabel(this, "Label1", {24, 64, 132, 13}, "Názov v slovenskom jazyku"_ansi);
  Edit2 = new TEdit(this, "Edit2", {24, 80, 249, 21}, 1);
  Label3 = new TLabel(this, "Label3", {24, 112, 54, 13}, "Čeľaď (lat.)"_ansi);
  Edit3 = new TEdit(this, "Edit3", {24, 128, 249, 21}, 2);
  Label4 = new TLabel(this, "Label4", {24, 160, 62, 13}, "Čeľaď (slov.)"_ansi);
  Edit4 = new TEdit(this, "Edit4", {24, 176, 249, 21}, 3);
  Label5 = new TLabel(this, "Label5", {24, 208, 57, 13}, "Farba kvetu");
  Edit5 = new TEdit(this, "Edit5", {24, 224, 249, 21}, 4);
  Label6 = new TLabel(this, "Label6", {24, 256, 105, 13}, "Charakteristika rastliny");
  Memo1 = new TMemo(this, "Memo1", {24, 272, 249, 89}, 5);
  Button1 = new TButton(this, "Button1", {104, 392, 83, 25}, 6, "Vložiť záznam"_ansi);
  Button2 = new TButton(this, "Button2", {200, 392, 75, 25}, 7, "Zrušiť"_ansi);

  // A screen reader announces each field by the label above it.
  Label2->SetFocusControl(Edit1);
  Label1->SetFocusControl(Edit2);
  Label3->SetFocusControl(Edit3);
  Label4->SetFocusControl(Edit4);
  Label5->SetFocusControl(Edit5);
  Label6->SetFocusControl(Memo1);

  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  // A close request from the window manager, which may draw a close box all the same, is
  // "Zrušiť".
  OnCloseQuery = [this] {
    Button2Click();
    return false;
  };
}

void TForm3::ClearFields() {
  for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5}) e->Clear();
  Memo1->Clear();
}

void TForm3::Button1Click() {
  // A full table raises here: nothing is stored and the dialog keeps the typed texts.
  AppendRecord({.LatinName = Edit1->Text(),
                .SlovakName = Edit2->Text(),
                .LatinFamily = Edit3->Text(),
                .SlovakFamily = Edit4->Text(),
                .Characteristics = Memo1->Text(),
                .FlowerColor = Edit5->Text()});
  Form1->FillListAndShowLast();
  // The plant is in the table from here on, so the insert is carried to its end whatever the
  // background does: a dialog left open with the texts would invite adding the plant twice.
  bool backgroundShown = true;
  std::string failure;
  try {
    Form1->ShowBackground();
  } catch (const std::exception& e) {
    backgroundShown = false;
    failure = e.what();
  }
  ClearFields();
  Hide();
  if (!backgroundShown)
    throw std::runtime_error("Rastlina bola pridaná, ale obrázok pozadia „"_ansi + kBackgroundFile +
                             "“ sa nepodarilo zobraziť: "_ansi + failure);
}

void TForm3::Button2Click() {
  ClearFields();
  Hide();
}
