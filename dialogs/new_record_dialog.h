// SPDX-License-Identifier: GPL-3.0-or-later
// The new-record dialog: collects the six fields of a new plant and appends it.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"

class TForm3 : public TForm {
 public:
  TForm3();

  TLabel* Label2;
  TEdit* Edit1;
  TLabel* Label1;
  TEdit* Edit2;
  TLabel* Label3;
  TEdit* Edit3;
  TLabel* Label4;
  TEdit* Edit4;
  TLabel* Label5;
  TEdit* Edit5;
  TLabel* Label6;
  TMemo* Memo1;
  TButton* Button1;
  TButton* Button2;

  void Button1Click();  // "Vložiť záznam": append
  void Button2Click();  // "Zrušiť"

 private:
  void ClearFields();
};

extern TForm3* Form3;
