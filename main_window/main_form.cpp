// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/main_form.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/photo_lookup.h"
#include "main_window/startup.h"
#include "toolkit/ansi_text.h"
#include "toolkit/message_box.h"
#include "toolkit/picture.h"

TForm1* Form1 = nullptr;

namespace {

TFormDesign MainWindowDesign() {
  TFormDesign d;
  d.Caption = "Databáza rastlín"_ansi;
  d.Bounds = {-1, -2, 1288, 747};
  d.BorderStyle = TBorderStyle::Sizeable;
  d.SystemMenu = false;  // a caption bar without any title-bar buttons
  d.AlignClient = true;
  d.WindowState = TWindowState::Maximized;
  d.Font = {"MS Sans Serif", -11, false};
  return d;
}

const TFont kFieldFont{"Times New Roman", -16, false};
const TFont kItalicFieldFont{"Times New Roman", -16, true};

AnsiString InPhotoFolder(const AnsiString& fileName) {
  return kPhotoFolder + ("/" + fileName);
}

}  // namespace

TForm1::TForm1() : TForm(MainWindowDesign()) {
  // The menu, in display order.
  MainMenu1 = new TMainMenu(this, "MainMenu1");
  Sbor1 = MainMenu1->Add("Sbor1", "Program");
  Uloizmeny1 = Sbor1->Add("Uloizmeny1", "Uložiť zmeny"_ansi);
  Minimalizova1 = Sbor1->Add("Minimalizova1", "Minimalizovať"_ansi);
  Zavrie1 = Sbor1->Add("Zavrie1", "Zavrieť"_ansi);
  pravy1 = MainMenu1->Add("pravy1", "Úpravy"_ansi);
  Vloi1 = pravy1->Add("Vloi1", "Vložiť"_ansi);
  Novzznam1 = Vloi1->Add("Novzznam1", "Nový záznam"_ansi);
  Upravizznam1 = pravy1->Add("Upravizznam1", "Upraviť záznam"_ansi);
  Zoradi1 = pravy1->Add("Zoradi1", "Zoradiť"_ansi);
  Upravizznam1->SetEnabled(false);

  // The controls: name, position and size, tab order, text.
  ListBox2 = new TListBox(this, "ListBox2", {16, 8, 273, 281}, 10);
  Label1 = new TLabel(this, "Label1", {16, 297, 155, 19}, "Názov v latinskom jazyku"_ansi);
  Edit1 = new TEdit(this, "Edit1", {16, 315, 273, 27}, 3);
  Label2 = new TLabel(this, "Label2", {16, 342, 169, 19}, "Názov v slovenskom jazyku"_ansi);
  Edit2 = new TEdit(this, "Edit2", {16, 360, 273, 27}, 4);
  Label3 = new TLabel(this, "Label3", {16, 391, 73, 19}, "Čeľaď (lat.)"_ansi);
  Edit5 = new TEdit(this, "Edit5", {16, 407, 273, 27}, 5);
  Label4 = new TLabel(this, "Label4", {16, 438, 83, 19}, "Čeľaď (slov.)"_ansi);
  Edit6 = new TEdit(this, "Edit6", {16, 457, 273, 27}, 6);
  Label6 = new TLabel(this, "Label6", {16, 486, 73, 19}, "Farba kvetu");
  Edit4 = new TEdit(this, "Edit4", {16, 502, 273, 27}, 8);
  Label5 = new TLabel(this, "Label5", {16, 535, 138, 19}, "Charakteristika rastliny");
  Memo1 = new TMemo(this, "Memo1", {16, 554, 273, 87}, 7);
  Button5 = new TButton(this, "Button5", {16, 649, 121, 25}, 0, "Nový záznam"_ansi);
  Button2 = new TButton(this, "Button2", {161, 649, 120, 25}, 9, "Upraviť záznam"_ansi);
  Image1 = new TImage(this, "Image1", {296, 8, 969, 665});
  Button9 = new TButton(this, "Button9", {296, 650, 73, 25}, 2, "Ulož"_ansi);
  Button1 = new TButton(this, "Button1", {376, 648, 75, 25}, 11, "Utrieď"_ansi);
  Edit3 = new TEdit(this, "Edit3", {16, 710, 81, 21}, 1);
  Edit3->SetText("Zoznam");

  // What a screen reader announces: each field by the label above it, the list by its own
  // name; the picture is named by what it shows (ListBox2Click).
  Label1->SetFocusControl(Edit1);
  Label2->SetFocusControl(Edit2);
  Label3->SetFocusControl(Edit5);
  Label4->SetFocusControl(Edit6);
  Label6->SetFocusControl(Edit4);
  Label5->SetFocusControl(Memo1);
  ListBox2->SetAccessibleName("Rastliny");

  for (TControl* c : std::initializer_list<TControl*>{ListBox2, Label1, Edit1, Label2, Edit2,
                                                      Label3, Edit5, Label4, Edit6, Label6, Edit4,
                                                      Label5, Memo1, Button5, Button2, Button9})
    c->SetFont(kFieldFont);
  Edit1->SetFont(kItalicFieldFont);
  Edit5->SetFont(kItalicFieldFont);
  ListBox2->SetItemHeight(19);
  for (TEdit* e : {Edit1, Edit2, Edit5, Edit6, Edit4}) e->SetReadOnly(true);
  Memo1->SetReadOnly(true);
  Image1->SetTransparent(true);
  for (TControl* c : std::initializer_list<TControl*>{Button9, Button1, Edit3})
    c->SetVisible(false);

  // Events.
  OnCreate = [this] { FormCreate(); };
  OnCloseQuery = [this] {
    if (ending_) return true;
    // A close request from the window manager or the task bar asks first, as "Zavrieť"
    // does, so that nothing is lost without the user's answer.
    Zavrie1Click();
    return false;
  };
  ListBox2->OnClick = [this] { ListBox2Click(); };
  Button5->OnClick = [this] { Button5Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  Button9->OnClick = [this] { Button9Click(); };
  Button1->OnClick = [this] { Button1Click(); };
  Uloizmeny1->OnClick = [this] { Uloizmeny1Click(); };
  Minimalizova1->OnClick = [this] { Minimalizova1Click(); };
  Zavrie1->OnClick = [this] { Zavrie1Click(); };
  Novzznam1->OnClick = [this] { Novzznam1Click(); };
  Upravizznam1->OnClick = [this] { Upravizznam1Click(); };
  Zoradi1->OnClick = [this] { Zoradi1Click(); };
}

void TForm1::FormCreate() {
  Button2->SetEnabled(false);
  LoadTable(Edit3->Text());
  Button1->Click();
}

void TForm1::AddSlovakNames() {
  for (int k = 1; k <= RecordCount; ++k) ListBox2->Add(Records[k].SlovakName.Text());
}

void TForm1::SortAndFillList() {
  ListBox2->Clear();
  // The edit dialog goes on editing the same plant wherever the sort puts it. At start the
  // sort runs before the dialog exists.
  if (Form2 != nullptr) {
    Form2->EditedRecord = SortBySlovakName(Form2->EditedRecord);
  } else {
    SortBySlovakName();
  }
  AddSlovakNames();
}

void TForm1::Button1Click() {
  SortAndFillList();
}

void TForm1::Zoradi1Click() {
  SortAndFillList();
}

void TForm1::ShowRecordDetails(const TPlantRecord& record) {
  Edit1->SetText(record.LatinName.Text());
  Edit2->SetText(record.SlovakName.Text());
  Edit5->SetText(record.LatinFamily.Text());
  Edit6->SetText(record.SlovakFamily.Text());
  Edit4->SetText(record.FlowerColor.Text());
  Memo1->SetText(record.Characteristics.Text());
}

void TForm1::FillListAndShowLast() {
  ListBox2->Clear();
  AddSlovakNames();
  if (RecordCount >= 1) ShowRecordDetails(Records[RecordCount]);
}

AnsiString TForm1::PhotoPath(int index) const {
  return InPhotoFolder(ListBox2->Item(index) + ".jpg");
}

void TForm1::ShowBackground() {
  Image1->LoadFromFile(kBackgroundFile);
  Image1->SetAccessibleName("pozadie");
}

namespace {

// A Slovak name is a file name inside the photo folder only when it holds no "/" and no NUL byte;
// any other name would let a record's text reach files outside the photo folder.
bool IsPhotoName(const AnsiString& name) {
  return name.find('/') == AnsiString::npos && name.find('\0') == AnsiString::npos;
}

void CheckPhotoName(const AnsiString& name) {
  if (!IsPhotoName(name)) throw std::runtime_error("Not a photo file name: " + name);
}

}  // namespace

void TForm1::ListBox2Click() {
  // A selection taken away (Ctrl+click) leaves nothing to show.
  if (ListBox2->ItemIndex() < 0) return;
  try {
    Upravizznam1->SetEnabled(true);
    Memo1->Clear();
    const int i = ListBox2->ItemIndex();
    Button2->SetEnabled(true);
    CurrentRecord = i + 1;
    const AnsiString path = PhotoPath(i);
    ShowRecordDetails(Records[i + 1]);
    CheckPhotoName(ListBox2->Item(i));
    LoadPhoto(path, ListBox2->Item(i));
    Image1->SetAccessibleName(ListBox2->Item(i) + ", fotografia");
  } catch (const std::exception&) {
    ShowMessage("Tento záznam nemá priradenú fotografiu"_ansi);
    ShowBackground();
  }
  PrefetchNextPhoto(ListBox2->ItemIndex());
}

// The photo as photo_lookup.h finds it, else the name as the plant spells it, which the
// picture then refuses.
void TForm1::LoadPhoto(const AnsiString& path, const AnsiString& name) {
  const AnsiString found = photos_.Find(name);
  Image1->LoadFromFile(found.empty() ? path : found);
}

// The photos of the entries after `index` in the direction the selection last moved, nearest
// first, decoded ahead while the user looks at this one (the picture takes the next, or while
// a key is held down, the one it will have reached).
void TForm1::PrefetchNextPhoto(int index) {
  if (index < 0) return;
  const int step = index < lastSelected_ ? -1 : 1;
  lastSelected_ = index;
  std::vector<AnsiString> upcoming;
  const int end = step > 0 ? std::min(ListBox2->Count(), index + 1 + kEntriesAhead)
                           : std::max(-1, index - 1 - kEntriesAhead);
  for (int next = index + step; next != end && upcoming.size() < kPhotosAhead; next += step) {
    const AnsiString name = ListBox2->Item(next);
    if (!IsPhotoName(name)) continue;
    const AnsiString path = photos_.FindListed(name);
    if (!path.empty()) upcoming.push_back(path);
  }
  Image1->Prefetch(std::move(upcoming));
}

void TForm1::Button5Click() {
  Form3->Show();
}

void TForm1::Button2Click() {
  Button2->SetEnabled(false);
  Form2->Show();
  const TPlantRecord& r = Records[CurrentRecord];
  Form2->EditedRecord = CurrentRecord;
  Form2->Edit1->SetText(r.LatinName.Text());
  Form2->Edit2->SetText(r.SlovakName.Text());
  Form2->Edit3->SetText(r.LatinFamily.Text());
  Form2->Edit4->SetText(r.SlovakFamily.Text());
  Form2->Edit5->SetText(r.FlowerColor.Text());
  Form2->memo1->SetText(r.Characteristics.Text());
}

void TForm1::Button9Click() {
  ConfirmSaveWhileAnotherHoldsTheCatalogue();
  const AnsiString backup = SaveTable(Edit3->Text());
  if (backup.empty()) {
    ShowMessage("Zmeny boli úspešne uložené."_ansi);
  } else if (LastSaveBackupReason() == TBackupReason::kChangedByAnother) {
    ShowMessage("Zmeny boli úspešne uložené."_ansi + "\r\n\r\n" + "Súbor \""_ansi + Edit3->Text() +
                "\" medzitým zmenil iný program; jeho obsah zostal zachovaný pod menom \""_ansi +
                backup + "\".");
  } else {
    ShowMessage("Zmeny boli úspešne uložené."_ansi + "\r\n\r\n" +
                "Pôvodný súbor, ktorý sa pri štarte nepodarilo načítať, zostal zachovaný pod "
                "menom \""_ansi +
                backup + "\".");
  }
}

void TForm1::Uloizmeny1Click() {
  Button9->Click();
}

void TForm1::Minimalizova1Click() {
  SetWindowState(TWindowState::Minimized);
}

void TForm1::Zavrie1Click() {
  Form4->Show();
}

void TForm1::Novzznam1Click() {
  Button5->Click();
}

void TForm1::Upravizznam1Click() {
  Button2->Click();
}

void TForm1::EndProgram() {
  ending_ = true;
  Close();
  ending_ = false;
}
