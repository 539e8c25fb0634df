// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu as designed: every item in display order, depth first, with its
// caption, its parent and whether it is enabled at the start.
#pragma once

#include "main_window/main_form.h"

struct MainMenuItem {
  TMenuItem* TForm1::*member;
  const char* name;
  const char* caption;  // UTF-8
  const char* parent;   // "" for the menu bar
  bool enabled;         // at the start
};

inline constexpr MainMenuItem kMainMenu[] = {
    {&TForm1::Sbor1, "Sbor1", "Program", "", true},
    {&TForm1::Uloizmeny1, "Uloizmeny1", "Uložiť zmeny", "Sbor1", true},
    {&TForm1::Minimalizova1, "Minimalizova1", "Minimalizovať", "Sbor1", true},
    {&TForm1::Zavrie1, "Zavrie1", "Zavrieť", "Sbor1", true},
    {&TForm1::pravy1, "pravy1", "Úpravy", "", true},
    {&TForm1::Vloi1, "Vloi1", "Vložiť", "pravy1", true},
    {&TForm1::Novzznam1, "Novzznam1", "Nový záznam", "Vloi1", true},
    {&TForm1::Upravizznam1, "Upravizznam1", "Upraviť záznam", "pravy1", false},
    {&TForm1::Zoradi1, "Zoradi1", "Zoradiť", "pravy1", true},
};
