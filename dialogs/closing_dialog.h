// SPDX-License-Identifier: GPL-3.0-or-later
// The closing dialog: save and end, end without saving, or go back.
#pragma once

#include "toolkit/controls.h"
#include "toolkit/forms.h"

class TForm4 : public TForm {
 public:
  TForm4();

  TLabel* Label1;
  TButton* Button1;
  TButton* Button2;
  TButton* Button3;

  void Button1Click();  // "Áno": save, then end the program
  void Button2Click();  // "Nie": end without saving
  void Button3Click();  // "Zrušiť": back to the program
};

extern TForm4* Form4;
