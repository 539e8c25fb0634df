// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the list of Slovak names, the selected plant's fields and photo, the
// menu, and the hidden buttons that carry the sort and the save.
#pragma once

#include "data/plant_table.h"
#include "main_window/photo_lookup.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"
#include "toolkit/menus.h"

class TImage;  // toolkit/picture.h

// The picture files in the working folder: the folder of the photos, each named after its
// plant's Slovak name, and the background shown where a plant has no photo.
inline constexpr char kPhotoFolder[] = "Fotky";
inline constexpr char kBackgroundFile[] = "pozadie.jpg";

class TForm1 : public TForm {
 public:
  TForm1();

  TMainMenu* MainMenu1;
  TMenuItem* Sbor1;
  TMenuItem* Uloizmeny1;
  TMenuItem* Minimalizova1;
  TMenuItem* Zavrie1;
  TMenuItem* pravy1;
  TMenuItem* Vloi1;
  TMenuItem* Novzznam1;
  TMenuItem* Upravizznam1;
  TMenuItem* Zoradi1;

  TListBox* ListBox2;
  TLabel* Label1;
  TEdit* Edit1;
  TLabel* Label2;
  TEdit* Edit2;
  TLabel* Label3;
  TEdit* Edit5;
  TLabel* Label4;
  TEdit* Edit6;
  TLabel* Label6;
  TEdit* Edit4;
  TLabel* Label5;
  TMemo* Memo1;
  TButton* Button5;
  TButton* Button2;
  TImage* Image1;
  TButton* Button9;
  TButton* Button1;
  TEdit* Edit3;

  void FormCreate();
  void Button1Click();
  void ListBox2Click();
  void Button5Click();
  void Button2Click();
  void Button9Click();
  void Uloizmeny1Click();
  void Minimalizova1Click();
  void Zavrie1Click();
  void Novzznam1Click();
  void Upravizznam1Click();
  void Zoradi1Click();

  // Puts one record's fields into the read-only detail controls.
  void ShowRecordDetails(const TPlantRecord& record);
  // Refills the list in table order and shows the last record; leaves no selection.
  void FillListAndShowLast();

  // The photo of list entry `index`: "Fotky/" + the entry's text + ".jpg".
  AnsiString PhotoPath(int index) const;
  // Shows the background picture in Image1 in place of a photo; raises when it cannot be
  // loaded.
  void ShowBackground();

  // Closes the main window without asking, which ends the program.
  void EndProgram();

 private:
  // Adds the Slovak names of records 1 ... RecordCount to the list, in table order, so that
  // entry k - 1 names record k.
  void AddSlovakNames();
  void SortAndFillList();
  // Loads the photo of the plant named `name` into Image1: the file at `path` ("Fotky/" + name
  // + ".jpg"), or else the one in "Fotky" whose name differs from it only in the case of its
  // letters or their composition, or else the same with ".jpeg"; raises when none loads.
  void LoadPhoto(const AnsiString& path, const AnsiString& name);
  // Has Image1 decode ahead the photos of the entries after `index` in the direction of
  // travel, found in the photo folder's index as LoadPhoto last brought it up to date: no file
  // is touched for them.
  void PrefetchNextPhoto(int index);
  // How many of them: enough for a key held down while the slowest photos decode.
  static constexpr size_t kPhotosAhead = 8;
  // How far the search for them goes: a key held down at the keyboard's 30 a second takes
  // about eight seconds to go further; a photo that far off is not worth decoding now.
  static constexpr int kEntriesAhead = 250;
  TPhotoFolder photos_{kPhotoFolder};
  bool ending_ = false;
  int lastSelected_ = -1;  // the entry selected before, for the direction of travel
};

extern TForm1* Form1;
