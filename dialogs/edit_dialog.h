// SPDX-License-Identifier: GPL-3.0-or-later
// The edit dialog: changes all six fields of the record it was filled with.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"

class TForm2 : public TForm {
 public:
  TForm2();

  TLabel* Label1;
  TEdit* Edit1;
  TLabel* Label2;
  TEdit* Edit2;
  TLabel* Label3;
  TEdit* Edit3;
  TLabel* Label4;
  TEdit* Edit4;
  TLabel* Label5;
  TEdit* Edit5;
  TLabel* Label6;
  TMemo* memo1;
  TButton* Button1;
  TButton* Button2;

  void Button1Click();  // "Uložiť zmeny": store into the record the dialog was filled from
  void Button2Click();  // "Zrušiť"

  // The number of the record whose fields the dialog was last filled with, kept up to date
  // by the main window when a sort moves that record; 0 before the first filling. Selecting
  // another plant or inserting one leaves it alone, so a save never lands on a plant the user
  // only looked at meanwhile.
  int EditedRecord = 0;
};

extern TForm2* Form2;
