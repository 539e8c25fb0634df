// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/edit_dialog.h"

#include "data/plant_table.h"
#include "main_window/main_form.h"

TForm2* Form2 = nullptr;

namespace {

TFormDesign EditDialogDesign() {
  TFormDesign d;
  d.Caption = "Úprava záznamu"_ansi;
  d.Bounds = {525, 177, 304, 432};
  d.BorderStyle = TBorderStyle::Dialog;
  d.SystemMenu = false;
  d.StayOnTop = true;
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

}  // namespace

TForm2::TForm2() : TForm(EditDialogDesign()) {
  Label1 = new TLabel(this, "Label1", {24, 16, 120, 13}, "Názov v latinskom jazyku"_ansi);
  Edit1 = new TEdit(this, "Edit1", {24, 32, 250, 21}, 0);
  Label2 = new TLabel(this, "Label2", {24, 64, 132, 13}, "Názov v slovenskom jazyku"_ansi);
  Edit2 = new TEdit(this, "Edit2", {24, 80, 250, 21}, 1);
  Label3 = new TLabel(this, "Label3", {24, 112, 54, 13}, "Čeľaď (lat.)"_ansi);
  Edit3 = new TEdit(this, "Edit3", {24, 128, 250, 21}, 2);
  Label4 = new TLabel(this, "Label4", {24, 160, 62, 13}, "Čeľaď (slov.)"_ansi);
  Edit4 = new TEdit(this, "Edit4", {24, 176, 250, 21}, 3);
  Label5 = new TLabel(this, "Label5", {24, 208, 57, 13}, "Farba kvetu");
  Edit5 = new TEdit(this, "Edit5", {24, 224, 250, 21}, 4);
  Label6 = new TLabel(this, "Label6", {24, 256, 105, 13}, "Charakteristika rastliny");
  memo1 = new TMemo(this, "memo1", {24, 272, 249, 89}, 5);
  Button1 = new TButton(this, "Button1", {112, 392, 75, 25}, 6, "Uložiť zmeny"_ansi);
  Button2 = new TButton(this, "Button2", {200, 392, 75, 25}, 7, "Zrušiť"_ansi);

  // A screen reader announces each field by the label above it.
  Label1->SetFocusControl(Edit1);
  Label2->SetFocusControl(Edit2);
  Label3->SetFocusControl(Edit3);
  Label4->SetFocusControl(Edit4);
  Label5->SetFocusControl(Edit5);
  Label6->SetFocusControl(memo1);

  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  // A close request from the window manager, which may draw a close box all the same, is
  // "Zrušiť".
  OnCloseQuery = [this] {
    Button2Click();
    // Refusing the close keeps the form object alive. Button2Click has already hidden it, so the
    // dialog leaves the screen without being destroyed.
    return false;
  };
}

void TForm2::Button1Click() {
  // Upravizznam1 is disabled before the store, so if StoreRecord throws, the menu item stays
  // disabled and the dialog stays open with the typed texts.
  Form1->Upravizznam1->SetEnabled(false);
  // The target is EditedRecord, not CurrentRecord. A value of 0, or any number outside 1 ...
  // RecordCount, throws std::out_of_range before the list is refilled. Designated initializers
  // must follow the member order of TPlantFields, which is why Characteristics comes before
  // FlowerColor.
  StoreRecord(EditedRecord, {.LatinName = Edit1->Text(),
                             .SlovakName = Edit2->Text(),
                             .LatinFamily = Edit3->Text(),
                             .SlovakFamily = Edit4->Text(),
                             .Characteristics = memo1->Text(),
                             .FlowerColor = Edit5->Text()});
  Form1->FillListAndShowLast();
  Hide();
}

void TForm2::Button2Click() {
  // Only the cancel path enables Form1->Button2 again; a successful save leaves it as it is.
  Form1->Button2->SetEnabled(true);
  Hide();
}
