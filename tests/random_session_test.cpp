// SPDX-License-Identifier: GPL-3.0-or-later
// A long random session on the real forms: thousands of user actions, chosen by a seeded
// generator, driven with key and mouse events, and checked after every step against a small
// model of the table written here on its own: its own record bytes (the cutting rule, CR LF
// for a typed line break, Windows-1250 bytes from its own letter table), its own sort, its own
// idea of what each window shows. The data file's bytes are checked after every save and every
// restart.
//
//   RASTLINY_SEED=n    another session (the default is fixed, so a run is reproducible)
//   RASTLINY_STEPS=n   its length
//
// A failure names the seed and the step, and the last actions before it; the same seed with
// the same number of steps runs the same session again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalogue_lock.h"
#include "data/plant_table.h"
#include "dialogs/closing_dialog.h"
#include "dialogs/edit_dialog.h"
#include "dialogs/new_record_dialog.h"
#include "main_window/main_form.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/picture.h"
#include "toolkit/picture_seam.h"

#ifndef RANDOM_SESSION_STEPS
#define RANDOM_SESSION_STEPS 3000
#endif

namespace fs = std::filesystem;

namespace {

// --- Behaviour the model expects once the pending changes land --------------------------
// Each switch is the sound behaviour; off, the model follows the program as it is today.

// "Uložiť zmeny" of the edit dialog stores into the record the dialog was last filled from,
// wherever that record is now (after a selection, an insert or a sort meanwhile); off, into
// the record CurrentRecord names at the moment of saving.
constexpr bool kEditSavesIntoOpenedRecord = true;
// An insert whose background picture cannot be shown completes every step (list refilled,
// dialog emptied and hidden) and then shows the error box; off, the error box comes with the
// record appended and the dialog still open with the typed texts.
constexpr bool kInsertCompletesWithoutBackground = true;
// A field of the edit dialog the user did not touch gives back the stored bytes exactly
// (lone CR or LF in a description included); off, a description comes back with every line
// break as CR LF.
constexpr bool kUnchangedTextKeepsBytes = true;

// --- The model's own Windows-1250 ---------------------------------------------------------

// A character the session may type: its UTF-8 spelling and its Windows-1250 byte, or -1
// where the code page has none (the controls refuse those).
struct Letter {
  const char* utf8;
  int byte;
};

// clang-format off
const Letter kLetters[] = {
    {"á", 0xE1}, {"Á", 0xC1}, {"ä", 0xE4}, {"Ä", 0xC4}, {"č", 0xE8}, {"Č", 0xC8}, {"ď", 0xEF},
    {"Ď", 0xCF}, {"é", 0xE9}, {"É", 0xC9}, {"í", 0xED}, {"Í", 0xCD}, {"ĺ", 0xE5}, {"Ĺ", 0xC5},
    {"ľ", 0xBE}, {"Ľ", 0xBC}, {"ň", 0xF2}, {"Ň", 0xD2}, {"ó", 0xF3}, {"Ó", 0xD3}, {"ô", 0xF4},
    {"Ô", 0xD4}, {"ŕ", 0xE0}, {"Ŕ", 0xC0}, {"š", 0x9A}, {"Š", 0x8A}, {"ť", 0x9D}, {"Ť", 0x8D},
    {"ú", 0xFA}, {"Ú", 0xDA}, {"ý", 0xFD}, {"Ý", 0xDD}, {"ž", 0x9E}, {"Ž", 0x8E},
    // Other letters and signs of the code page.
    {"€", 0x80}, {"„", 0x84}, {"“", 0x93}, {"–", 0x96}, {"§", 0xA7}, {"°", 0xB0}, {"ß", 0xDF},
    {"ö", 0xF6}, {"ü", 0xFC}, {"ł", 0xB3}, {"ő", 0xF5}, {"\u00a0", 0xA0},
    // Characters Windows-1250 cannot hold.
    {"ñ", -1}, {"ø", -1}, {"å", -1}, {"Ж", -1}, {"中", -1}};
// clang-format on

const char kAsciiPool[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-()'!?:;&%+*";

// One key the user presses: a character, or Enter.
struct Key {
  std::string utf8;  // "\n" for Enter
  int byte;          // -1: refused by the controls; -2: Enter
};
using Keys = std::vector<Key>;

const Key kEnter{"\n", -2};

Key KeyFor(std::string_view utf8) {
  if (utf8 == "\n") return kEnter;
  if (utf8.size() == 1) return {std::string(utf8), static_cast<unsigned char>(utf8[0])};
  for (const Letter& l : kLetters)
    if (utf8 == l.utf8) return {l.utf8, l.byte};
  ADD_FAILURE() << "no entry in the letter table for " << utf8;
  return {"?", '?'};
}

// The keys that type a UTF-8 text.
Keys KeysOf(std::string_view utf8) {
  Keys keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    keys.push_back(KeyFor(utf8.substr(i, n)));
    i += n;
  }
  return keys;
}

std::string Utf8Of(const Keys& keys) {
  std::string s;
  for (const Key& k : keys) s += k.utf8;
  return s;
}

// What a control holds after the keys: refused characters dropped; Enter a line break (CR LF)
// in a memo and nothing in a single-line edit.
std::string BytesTyped(const Keys& keys, bool memo) {
  std::string s;
  for (const Key& k : keys) {
    if (k.byte >= 0) {
      s += static_cast<char>(k.byte);
    } else if (k.byte == -2 && memo) {
      s += "\r\n";
    }
  }
  return s;
}

std::string Bytes(std::string_view utf8) {
  return BytesTyped(KeysOf(utf8), true);
}

// The UTF-8 spelling of bytes the model made (ASCII and the letter table only).
std::string Utf8OfBytes(std::string_view bytes) {
  std::string s;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      s += c;
      continue;
    }
    const Letter* found = nullptr;
    for (const Letter& l : kLetters)
      if (l.byte == b) found = &l;
    if (found == nullptr) {
      ADD_FAILURE() << "the model made byte " << int(b) << ", which it cannot spell";
      return s;
    }
    s += found->utf8;
  }
  return s;
}

// Every line break as CR LF: CR LF, a lone CR and a lone LF each end a line.
std::string CrLf(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      s += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      s += "\r\n";
    } else {
      s += text[i];
    }
  }
  return s;
}

// A printable form of a UTF-8 text for failure messages: line breaks and control bytes shown.
std::string ShowUtf8(std::string_view utf8) {
  std::string s = "\"";
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r') {
      s += "\\r";
    } else if (b == '\n') {
      s += "\\n";
    } else if (b < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      s += hex;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// The same for Windows-1250 bytes, spelled in UTF-8 (by the toolkit: only for reading).
std::string Show(std::string_view bytes) {
  return ShowUtf8(AnsiToUtf8(AnsiString(bytes)));
}

// --- The model's own record --------------------------------------------------------------

// The six fields in the record's order.
enum Field { kLatin, kSlovak, kLatinFamily, kSlovakFamily, kCharacteristics, kColour };
constexpr int kFields = 6;
constexpr std::size_t kOffset[kFields] = {0, 51, 102, 133, 164, 420};
constexpr std::size_t kCapacity[kFields] = {50, 50, 30, 30, 255, 50};
const char* const kFieldName[kFields] = {"LatinName",    "SlovakName",      "LatinFamily",
                                         "SlovakFamily", "Characteristics", "FlowerColor"};
constexpr std::size_t kRecordSize = 471;
constexpr int kCapacityOfTable = 1000;

struct ModelRecord {
  std::array<unsigned char, kRecordSize> bytes{};
  long id = 0;  // who the record is, across sorts; the program knows nothing of it

  // Cut to the capacity; the bytes behind the new length stay.
  void Store(int f, std::string_view text) {
    const std::size_t n = std::min(text.size(), kCapacity[f]);
    bytes[kOffset[f]] = static_cast<unsigned char>(n);
    for (std::size_t i = 0; i < n; ++i)
      bytes[kOffset[f] + 1 + i] = static_cast<unsigned char>(text[i]);
  }
  std::string_view View(int f) const {
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + kOffset[f] + 1),
                            bytes[kOffset[f]]);
  }
  std::string Text(int f) const { return std::string(View(f)); }
};

// Byte order of two names: the first differing byte as unsigned, else the shorter first.
bool NameBefore(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Selection sort on whole records, the first of equal names taken.
void SortModel(std::vector<ModelRecord>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::size_t m = i;
    for (std::size_t j = i + 1; j < table.size(); ++j)
      if (NameBefore(table[j].View(kSlovak), table[m].View(kSlovak))) m = j;
    std::swap(table[i], table[m]);
  }
}

// --- The session's raw material ----------------------------------------------------------

// Slovak names, no two of them equal apart from letter case; photos are made for these.
// clang-format off
const char* const kNames[] = {
    "Astra", "Astra alpínska", "Mak", "Makovica", "Ruža šípová", "Šalvia lekárska", "Čakanka",
    "Žltý mak", "Ľalia zlatá", "Dúška materina", "Echinacea purpurová", "Zvonček", "Íris",
    "Ďatelina lúčna", "Ťavia tráva", "bazalka", "ľubovník", "šípka", "Zlatobyľ", "árnika",
    "Kosatec / iris", "", "Nechtík  ", "Prvosienka jarná", "Orlíček"};
// clang-format on

const char* const kWords[] = {
    "Rosaceae",      "ružovité", "biela",  "červená",  "žltá", "fialová", "Papaver", "Salvia",
    "kvitne v júni", "trvalka",  "Ľubica", "Šťavnatá", "ôsmy", "Ďalší",   "modrá",   "ČERVENÁ"};

// The colours of the photos the session makes (each far from the others and the background).
const QRgb kPhotoColours[] = {0xD02020, 0x20A040, 0xD0D020, 0x9020C0, 0xE08020, 0x20C0C0};
constexpr QRgb kBackgroundColour = 0x2050C0;

enum class PictureKind { Good, CutOff, HeaderCut, Garbage, Empty, Folder };
const char* const kPictureKindName[] = {"good",    "cut off", "header cut",
                                        "garbage", "empty",   "a folder"};

struct PictureFile {
  PictureKind kind = PictureKind::Good;
  int colour = 0;  // index in kPhotoColours (kBackgroundColour for the background)
};

// What Image1 shows.
struct ShownPicture {
  enum { Nothing, Colour, Partial } kind = Nothing;
  QRgb colour = 0;
};

enum class BoxKind { Notice, Saved, SavedWithBackup, Error };
struct ExpectedBox {
  BoxKind kind;
  std::string text;  // UTF-8; for Error only when not empty
};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {  // splitmix64: the same numbers everywhere
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::strtoull(value, nullptr, 10);
}

// --- The session ----------------------------------------------------------------------------

class RandomSession : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    EnsureTestApplication();
    boxes_ = std::make_unique<ModalBoxRecorder>(1, ModalBoxRecorder::Mode::AnswerEvery);
    MakePictureBlobs();
  }
  void TearDown() override {
    ProgramTest::TearDown();
    boxes_.reset();
  }

  void Run(std::uint64_t seed, int steps);

 private:
  // The model.
  std::vector<ModelRecord> table_;
  long nextId_ = 1;
  int current_ = 0;                           // CurrentRecord
  int selected_ = -1;                         // the list's selection
  bool button2_ = false;                      // "Upraviť záznam", the button
  bool menuEdit_ = false;                     // and the menu item
  std::array<std::string, kFields> details_;  // the main window's detail controls
  ShownPicture picture_;
  struct EditDialog {
    bool shown = false;
    long openedOn = 0;  // the id of the record it was filled from
    std::array<std::string, kFields> texts;
  } edit_;
  struct NewDialog {
    bool shown = false;
    std::array<std::string, kFields> texts;
  } new_;
  bool closing_ = false;                       // Form4 shown
  std::optional<std::string> file_;            // "Zoznam" as the model expects it on disk
  bool backupPending_ = false;                 // the start's load failed on an existing file
  std::string unloadable_;                     // that file's bytes
  std::map<std::string, PictureFile> photos_;  // by Slovak name (bytes)
  std::optional<PictureFile> background_;
  std::vector<ExpectedBox> expected_;

  // The session's state.
  Rng rng_{1};
  std::uint64_t seed_ = 0;
  int step_ = 0;
  std::deque<std::string> lastActions_;
  std::string action_;
  bool checkFile_ = false;            // the step saved or started the program: the file is checked
  std::map<std::string, int> tally_;  // what the session did, for its summary line

  // JPEG files made once with cjpeg: one per photo colour and the background.
  std::vector<std::string> photoBlobs_;
  std::string backgroundBlob_;

  std::unique_ptr<ModalBoxRecorder> boxes_;

  void MakePictureBlobs();
  std::string PictureBytes(const PictureFile& p, bool background) const;
  void WritePicture(const std::string& name, const std::optional<PictureFile>& p, bool background);

  // Episodes and restarts.
  void NewEpisode();
  void StartProgram();
  void Restart();

  // Texts.
  Keys RandomText(int field);

  // The actions: each does what the user does, tells the model, and sets action_.
  void Act();
  void SelectByMouse();
  void SelectByKey();
  void OpenEdit(bool byMenu);
  void TypeIntoDialog(bool editDialog);
  void TypeIntoReadOnly();
  void SaveEdit();
  void CancelEdit();
  void OpenNew(bool byMenu);
  void Insert();
  void CancelNew();
  void Sort();
  void Save();
  void AskToClose();
  void CloseBack();
  void CloseAndRestart(bool save);
  void ChangePhoto();
  void ChangeBackground();

  // The model's reactions.
  void SelectionChanged(int index);
  void FillListAndShowLast();
  void LoadBackground();
  void ExpectSave();
  int IndexOfId(long id) const;

  // The check after each step: empty when the program agrees with the model.
  std::string Check();
  std::string CheckBoxes(std::size_t from);
  std::string CheckFile();
  std::string Context() const;
};

void RandomSession::MakePictureBlobs() {
  for (const QRgb c : kPhotoColours) {
    WriteJpeg("blob.jpg", 32, 32, c);
    photoBlobs_.push_back(ReadFile("blob.jpg"));
  }
  WriteJpeg("blob.jpg", 32, 32, kBackgroundColour);
  backgroundBlob_ = ReadFile("blob.jpg");
  fs::remove(Dir() / "blob.jpg");
}

std::string RandomSession::PictureBytes(const PictureFile& p, bool background) const {
  const std::string& good = background ? backgroundBlob_ : photoBlobs_[p.colour];
  switch (p.kind) {
    case PictureKind::Good:
      return good;
    case PictureKind::CutOff: {
      // Everything up to the scan's header, and half of the scan's data.
      const std::size_t sos = good.find("\xFF\xDA");
      const std::size_t scan = sos + 2 + (static_cast<unsigned char>(good[sos + 2]) << 8) +
                               static_cast<unsigned char>(good[sos + 3]);
      return good.substr(0, scan + (good.size() - scan) / 2);
    }
    case PictureKind::HeaderCut:
      return good.substr(0, 30);
    case PictureKind::Garbage: {
      std::string g = "no picture here";
      for (int i = 0; i < 200; ++i) g += static_cast<char>((i * 37 + 11) & 0xFF);
      return g;
    }
    case PictureKind::Empty:
    case PictureKind::Folder:
      return "";
  }
  return "";
}

void RandomSession::WritePicture(const std::string& name, const std::optional<PictureFile>& p,
                                 bool background) {
  const fs::path path =
      background ? Dir() / "pozadie.jpg" : Dir() / "Fotky" / (Utf8OfBytes(name) + ".jpg");
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!p) return;
  if (p->kind == PictureKind::Folder) {
    fs::create_directories(path);
    return;
  }
  WriteFile(fs::relative(path, Dir()).string(), PictureBytes(*p, background));
}

// --- Texts ---

Keys RandomKeys(Rng& rng, int field) {
  const bool memo = field == kCharacteristics;
  const int capacity = static_cast<int>(kCapacity[field]);
  const auto anyKey = [&rng](bool withForeign) {
    const int n = static_cast<int>(std::size(kLetters));
    if (rng.Chance(45)) {
      Letter l = kLetters[rng.Below(n)];
      if (!withForeign)
        while (l.byte < 0) l = kLetters[rng.Below(n)];
      return Key{l.utf8, l.byte};
    }
    const char c = kAsciiPool[rng.Below(static_cast<int>(sizeof kAsciiPool) - 1)];
    return Key{std::string(1, c), static_cast<unsigned char>(c)};
  };
  Keys keys;
  switch (rng.Below(11)) {
    case 0:  // empty
      break;
    case 1:
    case 2:
    case 3:  // a name or a word
      keys = KeysOf(field == kSlovak ? rng.Pick(kNames) : rng.Pick(kWords));
      break;
    case 4:
    case 5: {  // a few letters, diacritics among them
      const int n = rng.Between(1, 16);
      for (int i = 0; i < n; ++i) keys.push_back(anyKey(false));
      break;
    }
    case 6: {  // about as long as the field, often longer
      const int n = capacity + rng.Between(-3, memo ? 12 : 25);
      for (int i = 0; i < n; ++i) keys.push_back(memo && rng.Chance(4) ? kEnter : anyKey(false));
      break;
    }
    case 7: {  // lines (in an edit, Enter types nothing)
      const int lines = rng.Between(2, 5);
      if (rng.Chance(20)) keys.push_back(kEnter);
      for (int i = 0; i < lines; ++i) {
        if (i > 0) {
          keys.push_back(kEnter);
          if (rng.Chance(25)) keys.push_back(kEnter);
        }
        const Keys word = KeysOf(rng.Pick(kWords));
        keys.insert(keys.end(), word.begin(), word.end());
      }
      if (rng.Chance(20)) keys.push_back(kEnter);
      break;
    }
    case 8: {  // characters the code page does not have, among others
      const int n = rng.Between(1, 12);
      for (int i = 0; i < n; ++i) keys.push_back(anyKey(true));
      break;
    }
    case 9: {  // spaces around a word
      keys = KeysOf(std::string(rng.Between(1, 3), ' ') + rng.Pick(kWords) +
                    std::string(rng.Between(0, 3), ' '));
      break;
    }
    case 10: {  // a line break where the field is cut: CR LF split, or just kept
      const int n = capacity - rng.Between(0, 2);
      for (int i = 0; i < n; ++i) keys.push_back(anyKey(false));
      keys.push_back(kEnter);
      keys.push_back(KeyFor("x"));
      break;
    }
  }
  return keys;
}

Keys RandomSession::RandomText(int field) {
  return RandomKeys(rng_, field);
}

// --- Episodes ---

// The folder emptied, then a data file of one of several kinds, photos and a background.
void RandomSession::NewEpisode() {
  Application->DestroyForms();
  Pump();
  ResetTable();
  for (const auto& e : fs::directory_iterator(Dir())) fs::remove_all(e.path());
  photos_.clear();
  file_.reset();
  unloadable_.clear();

  // The records of the file, each with remnants of a longer text behind some fields, some
  // descriptions with lone CR or LF line breaks as another program may write them.
  std::vector<ModelRecord> records;
  const auto makeRecords = [&](int n, bool numbered) {
    for (int k = 0; k < n; ++k) {
      ModelRecord r;
      for (int f = 0; f < kFields; ++f) {
        if (rng_.Chance(30)) {  // a longer text first, then the real one over it
          std::string longer;
          for (std::size_t i = 0; i < kCapacity[f]; ++i)
            longer += static_cast<char>('a' + rng_.Below(26));
          r.Store(f, longer);
        }
        std::string text;
        if (f == kSlovak) {
          text = numbered && rng_.Chance(90) ? "Rastlina " + std::to_string(rng_.Between(1, 9999))
                                             : Bytes(rng_.Pick(kNames));
        } else if (f == kCharacteristics && rng_.Chance(40)) {
          static const char* const kBreaks[] = {"\r\n", "\n", "\r"};
          const int lines = rng_.Between(2, 4);
          for (int i = 0; i < lines; ++i) {
            if (i > 0) text += rng_.Pick(kBreaks);
            text += Bytes(rng_.Pick(kWords));
          }
          if (rng_.Chance(20)) {  // close to the capacity, so that CR LF would not fit
            while (text.size() < 250) text += rng_.Pick(kBreaks);
            text.resize(std::min<std::size_t>(text.size(), 255));
          }
        } else if (rng_.Chance(80)) {
          text = BytesTyped(RandomKeys(rng_, f), f == kCharacteristics);
        }
        r.Store(f, text);
      }
      records.push_back(r);
    }
  };

  std::string start = "a table of a few plants";
  const int kind = rng_.Below(10);
  if (kind == 0) {
    start = "no data file";
  } else if (kind == 1) {
    start = "an empty data file";
    file_ = "";
  } else if (kind == 2) {
    start = "a data file of a cut-off record";
    makeRecords(rng_.Between(0, 3), false);
  } else if (kind <= 5) {
    start = "a nearly full table";
    makeRecords(rng_.Between(kCapacityOfTable - 12, kCapacityOfTable), true);
  } else {
    makeRecords(rng_.Between(1, 30), false);
  }
  if (kind >= 2) {
    std::string bytes;
    for (const ModelRecord& r : records)
      bytes.append(reinterpret_cast<const char*>(r.bytes.data()), kRecordSize);
    if (kind == 2) bytes += std::string(static_cast<std::size_t>(rng_.Between(1, 470)), 'Z');
    file_ = bytes;
  }
  if (file_) WriteFile("Zoznam", *file_);

  // Photos for some of the names, of every kind; the background mostly good.
  fs::create_directories(Dir() / "Fotky");
  for (const char* name : kNames) {
    const std::string bytes = Bytes(name);
    if (bytes.find('/') != std::string::npos || !rng_.Chance(60)) continue;
    PictureFile p;
    p.kind = rng_.Chance(70) ? PictureKind::Good : static_cast<PictureKind>(rng_.Between(1, 5));
    p.colour = rng_.Below(static_cast<int>(std::size(kPhotoColours)));
    photos_[bytes] = p;
    WritePicture(bytes, p, false);
  }
  background_.reset();
  if (!rng_.Chance(8)) {
    PictureFile b;
    b.kind = rng_.Chance(85) ? PictureKind::Good
                             : (rng_.Chance(50) ? PictureKind::Garbage : PictureKind::CutOff);
    background_ = b;
  }
  WritePicture("", background_, true);

  action_ = "a new folder: " + start + " (" + std::to_string(records.size()) + " records), " +
            (background_ ? std::string("background ") +
                               kPictureKindName[static_cast<int>(background_->kind)]
                         : "no background");
  StartProgram();
}

// The program started in the folder: the model loads the file and sorts it.
void RandomSession::StartProgram() {
  table_.clear();
  current_ = 0;
  selected_ = -1;
  button2_ = menuEdit_ = false;
  details_ = {};
  picture_ = {};
  edit_ = {};
  new_ = {};
  closing_ = false;
  backupPending_ = false;
  if (!file_) {
    expected_.push_back({BoxKind::Error, "File not found."});
  } else if (file_->size() % kRecordSize != 0) {
    expected_.push_back({BoxKind::Error, "Read beyond end of file."});
    backupPending_ = true;
    unloadable_ = *file_;
  } else {
    for (std::size_t at = 0; at < file_->size(); at += kRecordSize) {
      ModelRecord r;
      std::copy_n(file_->data() + at, kRecordSize, reinterpret_cast<char*>(r.bytes.data()));
      r.id = nextId_++;
      table_.push_back(r);
    }
    SortModel(table_);
  }
  checkFile_ = true;
  Start();
}

void RandomSession::Restart() {
  Application->DestroyForms();
  Pump();
  ResetTable();
  StartProgram();
}

// --- The model's reactions ---

int RandomSession::IndexOfId(long id) const {
  for (std::size_t i = 0; i < table_.size(); ++i)
    if (table_[i].id == id) return static_cast<int>(i);
  return -1;
}

void RandomSession::LoadBackground() {
  if (!background_ ||
      (background_->kind != PictureKind::Good && background_->kind != PictureKind::CutOff)) {
    expected_.push_back({BoxKind::Error, ""});
    return;  // Image1 keeps what it showed
  }
  picture_.kind =
      background_->kind == PictureKind::Good ? ShownPicture::Colour : ShownPicture::Partial;
  picture_.colour = kBackgroundColour;
}

// ListBox2Click for entry `index`.
void RandomSession::SelectionChanged(int index) {
  selected_ = index;
  menuEdit_ = true;
  button2_ = true;
  current_ = index + 1;
  for (int f = 0; f < kFields; ++f) details_[f] = table_[index].Text(f);
  const std::string name = table_[index].Text(kSlovak);
  const auto photo = photos_.find(name);
  if (name.find('/') == std::string::npos && photo != photos_.end() &&
      (photo->second.kind == PictureKind::Good || photo->second.kind == PictureKind::CutOff)) {
    picture_.kind =
        photo->second.kind == PictureKind::Good ? ShownPicture::Colour : ShownPicture::Partial;
    picture_.colour = kPhotoColours[photo->second.colour];
    return;
  }
  ++tally_["photo notice"];
  expected_.push_back({BoxKind::Notice, ""});
  LoadBackground();
}

void RandomSession::FillListAndShowLast() {
  selected_ = -1;
  if (!table_.empty())
    for (int f = 0; f < kFields; ++f) details_[f] = table_.back().Text(f);
}

void RandomSession::ExpectSave() {
  std::string bytes;
  for (const ModelRecord& r : table_)
    bytes.append(reinterpret_cast<const char*>(r.bytes.data()), kRecordSize);
  file_ = bytes;
  expected_.push_back({backupPending_ ? BoxKind::SavedWithBackup : BoxKind::Saved, ""});
}

// --- Actions ---

void RandomSession::SelectByMouse() {
  // Now and then near the selection, now and then with Ctrl, which cannot take the selection
  // away in a single-selection list.
  const int n = static_cast<int>(table_.size());
  int index = rng_.Below(n);
  if (selected_ >= 0 && rng_.Chance(30))
    index = std::clamp(selected_ + rng_.Between(-1, 1), 0, n - 1);
  const bool ctrl = rng_.Chance(15);
  action_ = std::string(ctrl ? "Ctrl+click" : "click") + " list entry " + std::to_string(index) +
            " " + Show(table_[index].Text(kSlovak));
  if (ctrl) {
    auto* view = static_cast<QListWidget*>(Form1->ListBox2->Widget());
    view->scrollToItem(view->item(index));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualItemRect(view->item(index)).center());
  } else {
    ClickListEntry(Form1->ListBox2, index);
  }
  if (index != selected_) SelectionChanged(index);
}

void RandomSession::SelectByKey() {
  struct Move {
    Qt::Key key;
    const char* name;
  };
  static const Move kMoves[] = {{Qt::Key_Down, "Down"},
                                {Qt::Key_Down, "Down"},
                                {Qt::Key_Up, "Up"},
                                {Qt::Key_Home, "Home"},
                                {Qt::Key_End, "End"}};
  const Move& move = rng_.Pick(kMoves);
  auto* view = static_cast<QListWidget*>(Form1->ListBox2->Widget());
  const int from = view->currentRow();
  const int last = static_cast<int>(table_.size()) - 1;
  int to = 0;
  if (from >= 0) {
    switch (move.key) {
      case Qt::Key_Down:
        to = std::min(from + 1, last);
        break;
      case Qt::Key_Up:
        to = std::max(from - 1, 0);
        break;
      case Qt::Key_Home:
        to = 0;
        break;
      default:
        to = last;
    }
  }
  action_ =
      std::string("key ") + move.name + " in the list (from row " + std::to_string(from) + ")";
  QTest::keyClick(view, move.key);
  // The cursor moves, and with it the selection, when the key leads anywhere else.
  if (to != from && to != selected_) SelectionChanged(to);
}

void RandomSession::OpenEdit(bool byMenu) {
  action_ = byMenu ? "menu Upraviť záznam" : "click Upraviť záznam";
  const bool enabled = byMenu ? menuEdit_ : button2_;
  if (byMenu) {
    Form1->Upravizznam1->Action()->trigger();
  } else {
    ClickControl(Form1->Button2);
  }
  if (!enabled) {
    action_ += " (disabled)";
    return;
  }
  button2_ = false;
  edit_.shown = true;
  const ModelRecord& r = table_[current_ - 1];
  edit_.openedOn = r.id;
  for (int f = 0; f < kFields; ++f) {
    edit_.texts[f] = r.Text(f);
    if (f == kCharacteristics && !kUnchangedTextKeepsBytes) edit_.texts[f] = CrLf(r.Text(f));
  }
  action_ += " on record " + std::to_string(current_);
}

// The dialogs' controls in the record's field order.
TControl* EditControl(int f) {
  TControl* const controls[kFields] = {Form2->Edit1, Form2->Edit2, Form2->Edit3,
                                       Form2->Edit4, Form2->memo1, Form2->Edit5};
  return controls[f];
}
TControl* NewControl(int f) {
  TControl* const controls[kFields] = {Form3->Edit1, Form3->Edit2, Form3->Edit3,
                                       Form3->Edit4, Form3->Memo1, Form3->Edit5};
  return controls[f];
}

// The text less its last k characters as the control counts them: a line break of a memo is
// one character there.
std::string WithoutLast(std::string text, int k, bool memo) {
  for (; k > 0 && !text.empty(); --k) {
    if (memo && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
      text.resize(text.size() - 2);
    } else {
      text.pop_back();
    }
  }
  return text;
}

void RandomSession::TypeIntoDialog(bool editDialog) {
  const int f = rng_.Below(kFields);
  const bool memo = f == kCharacteristics;
  // Replace the whole text, or go to its end, take back a few characters and type on.
  const bool append = rng_.Chance(30);
  const int backspaces = append && rng_.Chance(50) ? rng_.Between(1, 8) : 0;
  const Keys keys = RandomText(f);
  TControl* control = editDialog ? EditControl(f) : NewControl(f);
  std::string& text = editDialog ? edit_.texts[f] : new_.texts[f];
  action_ = std::string(editDialog ? "edit dialog: " : "new-record dialog: ") +
            (append ? "at the end of " : "replace ") + kFieldName[f] +
            (backspaces ? ", " + std::to_string(backspaces) + " x Backspace" : "") + ", type " +
            ShowUtf8(Utf8Of(keys));
  if (append) {
    control->SetFocus();
    QTest::keyClick(control->Widget(), Qt::Key_End, memo ? Qt::ControlModifier : Qt::NoModifier);
    for (int i = 0; i < backspaces; ++i) QTest::keyClick(control->Widget(), Qt::Key_Backspace);
    TypeText(control, Utf8Of(keys));
    text = WithoutLast(memo ? CrLf(text) : text, backspaces, memo) + BytesTyped(keys, memo);
  } else {
    ReplaceText(control, Utf8Of(keys));
    text = BytesTyped(keys, memo);
  }
}

// Keys typed into a read-only control of the main window change nothing.
void RandomSession::TypeIntoReadOnly() {
  TControl* const controls[] = {Form1->Edit1, Form1->Edit2, Form1->Edit5,
                                Form1->Edit6, Form1->Edit4, Form1->Memo1};
  const int f = rng_.Below(static_cast<int>(std::size(controls)));
  const Keys keys = RandomText(f == 5 ? kCharacteristics : kLatin);
  action_ = "type " + ShowUtf8(Utf8Of(keys)) + " into the main window's " + controls[f]->Name();
  QTest::keyClick(controls[f]->Widget(), Qt::Key_Backspace);
  TypeText(controls[f], Utf8Of(keys));
}

void RandomSession::SaveEdit() {
  action_ = "edit dialog: Uložiť zmeny";
  ClickControl(Form2->Button1);
  menuEdit_ = false;
  const int target = kEditSavesIntoOpenedRecord ? IndexOfId(edit_.openedOn) : current_ - 1;
  if (table_[current_ - 1].id != edit_.openedOn) ++tally_["edit saved away from its record"];
  action_ += " into record " + std::to_string(target + 1);
  for (int f = 0; f < kFields; ++f) table_[target].Store(f, edit_.texts[f]);
  FillListAndShowLast();
  edit_.shown = false;
}

void RandomSession::CancelEdit() {
  action_ = "edit dialog: Zrušiť";
  ClickControl(Form2->Button2);
  button2_ = true;
  edit_.shown = false;
}

void RandomSession::OpenNew(bool byMenu) {
  action_ = byMenu ? "menu Nový záznam" : "click Nový záznam";
  if (byMenu) {
    Form1->Novzznam1->Action()->trigger();
  } else {
    ClickControl(Form1->Button5);
  }
  new_.shown = true;
}

void RandomSession::Insert() {
  action_ = "new-record dialog: Vložiť záznam (" + std::to_string(table_.size()) + " records)";
  ClickControl(Form3->Button1);
  if (static_cast<int>(table_.size()) >= kCapacityOfTable) {
    ++tally_["insert into a full table"];
    expected_.push_back({BoxKind::Error, ""});
    return;  // nothing stored, the dialog keeps its texts
  }
  ModelRecord r;
  r.id = nextId_++;
  for (int f = 0; f < kFields; ++f) r.Store(f, new_.texts[f]);
  table_.push_back(r);
  FillListAndShowLast();
  const std::size_t boxes = expected_.size();
  LoadBackground();
  const bool failed = expected_.size() > boxes;
  if (failed && !kInsertCompletesWithoutBackground) return;
  new_.texts = {};
  new_.shown = false;
}

void RandomSession::CancelNew() {
  action_ = "new-record dialog: Zrušiť";
  ClickControl(Form3->Button2);
  new_.texts = {};
  new_.shown = false;
}

void RandomSession::Sort() {
  action_ = "menu Zoradiť";
  Form1->Zoradi1->Action()->trigger();
  SortModel(table_);
  selected_ = -1;
}

void RandomSession::Save() {
  action_ = "menu Uložiť zmeny";
  Form1->Uloizmeny1->Action()->trigger();
  ExpectSave();
  backupPending_ = false;
  checkFile_ = true;
}

void RandomSession::AskToClose() {
  action_ = "menu Zavrieť";
  Form1->Zavrie1->Action()->trigger();
  closing_ = true;
}

void RandomSession::CloseBack() {
  action_ = "closing dialog: Zrušiť";
  ClickControl(Form4->Button3);
  closing_ = false;
}

void RandomSession::CloseAndRestart(bool save) {
  action_ =
      save ? "closing dialog: Áno, then a new start" : "closing dialog: Nie, then a new start";
  const LoopResult run =
      RunProgram({[save] { ClickControl(save ? Form4->Button1 : Form4->Button2); }});
  if (!run.ended) ADD_FAILURE() << "the program did not end";
  if (save) ExpectSave();
  // The start reads the file without changing it, so the file check after the step also
  // shows what the program left behind.
  Restart();
}

void RandomSession::ChangePhoto() {
  std::string name;
  if (!table_.empty() && rng_.Chance(50)) {
    name = table_[rng_.Below(static_cast<int>(table_.size()))].Text(kSlovak);
  } else {
    name = Bytes(rng_.Pick(kNames));
  }
  if (name.find('/') != std::string::npos) name = "Bez lomky";
  std::optional<PictureFile> p;
  if (!rng_.Chance(25)) {
    p = PictureFile{
        rng_.Chance(60) ? PictureKind::Good : static_cast<PictureKind>(rng_.Between(1, 5)),
        rng_.Below(static_cast<int>(std::size(kPhotoColours)))};
  }
  action_ = "photo for " + Show(name) + ": " +
            (p ? kPictureKindName[static_cast<int>(p->kind)] : "removed");
  WritePicture(name, p, false);
  if (p) {
    photos_[name] = *p;
  } else {
    photos_.erase(name);
  }
}

void RandomSession::ChangeBackground() {
  std::optional<PictureFile> b;
  if (!rng_.Chance(30)) {
    b = PictureFile{rng_.Chance(70)
                        ? PictureKind::Good
                        : (rng_.Chance(50) ? PictureKind::Garbage : PictureKind::CutOff),
                    0};
  }
  action_ =
      std::string("background: ") + (b ? kPictureKindName[static_cast<int>(b->kind)] : "removed");
  background_ = b;
  WritePicture("", b, true);
}

// One user action, chosen by weight among those that make sense now.
void RandomSession::Act() {
  struct Choice {
    const char* name;
    int weight;
    std::function<void()> run;
  };
  const bool any = !table_.empty();
  const bool edit = edit_.shown;
  const bool adding = new_.shown;
  const Choice choices[] = {
      {"click", any ? 120 : 0, [this] { SelectByMouse(); }},
      {"key", any ? 50 : 0, [this] { SelectByKey(); }},
      {"edit button", 40, [this] { OpenEdit(false); }},
      {"edit menu", 25, [this] { OpenEdit(true); }},
      {"edit typing", edit ? 90 : 0, [this] { TypeIntoDialog(true); }},
      {"edit save", edit ? 40 : 0, [this] { SaveEdit(); }},
      {"edit cancel", edit ? 15 : 0, [this] { CancelEdit(); }},
      {"new button", adding ? 5 : 35, [this] { OpenNew(false); }},
      {"new menu", adding ? 5 : 20, [this] { OpenNew(true); }},
      {"new typing", adding ? 70 : 0, [this] { TypeIntoDialog(false); }},
      {"insert", adding ? 55 : 0, [this] { Insert(); }},
      {"new cancel", adding ? 8 : 0, [this] { CancelNew(); }},
      {"sort", 25, [this] { Sort(); }},
      {"save", 25, [this] { Save(); }},
      {"restart", 6,
       [this] {
         action_ = "a new start in the same folder";
         Restart();
       }},
      {"Zavrieť", closing_ ? 2 : 6, [this] { AskToClose(); }},
      {"closing Zrušiť", closing_ ? 15 : 0, [this] { CloseBack(); }},
      {"closing Áno", closing_ ? 5 : 0, [this] { CloseAndRestart(true); }},
      {"closing Nie", closing_ ? 5 : 0, [this] { CloseAndRestart(false); }},
      {"photo change", 20, [this] { ChangePhoto(); }},
      {"background change", 6, [this] { ChangeBackground(); }},
      {"read-only typing", 4, [this] { TypeIntoReadOnly(); }},
      {"new folder", 2, [this] { NewEpisode(); }},
  };
  int total = 0;
  for (const Choice& c : choices) total += c.weight;
  int pick = rng_.Below(total);
  for (const Choice& c : choices) {
    if (pick < c.weight) {
      ++tally_[c.name];
      c.run();
      return;
    }
    pick -= c.weight;
  }
}

// --- Checks ---

std::string RandomSession::CheckBoxes(std::size_t from) {
  const std::vector<ModalBoxRecord>& shown = boxes_->Records();
  std::ostringstream out;
  const std::size_t n = shown.size() - std::min(from, shown.size());
  const auto describe = [&] {
    out << "; boxes shown:";
    for (std::size_t i = from; i < shown.size(); ++i)
      out << " [" << shown[i].text.toStdString() << "]";
    out << "\n";
  };
  if (n != expected_.size()) {
    out << expected_.size() << " box(es) expected, " << n << " shown";
    describe();
    return out.str();
  }
  const QString title = ToQString(Application->Title());
  for (std::size_t i = 0; i < n; ++i) {
    const ModalBoxRecord& box = shown[from + i];
    const ExpectedBox& want = expected_[i];
    const QString saved = QString::fromUtf8("Zmeny boli úspešne uložené.");
    bool ok = box.caption == title && box.buttons == QStringList{"OK"};
    switch (want.kind) {
      case BoxKind::Notice:
        ok = ok && box.icon == QMessageBox::NoIcon &&
             box.text == QString::fromUtf8("Tento záznam nemá priradenú fotografiu");
        break;
      case BoxKind::Saved:
        ok = ok && box.icon == QMessageBox::NoIcon && box.text == saved;
        break;
      case BoxKind::SavedWithBackup:
        ok = ok && box.icon == QMessageBox::NoIcon && box.text.startsWith(saved) &&
             box.text.size() > saved.size();
        break;
      case BoxKind::Error:
        ok = ok && box.icon == QMessageBox::Critical && !box.text.isEmpty() &&
             (want.text.empty() || box.text == QString::fromStdString(want.text));
        break;
    }
    if (!ok) {
      out << "box " << i << " is not the "
          << (want.kind == BoxKind::Notice  ? "photo notice"
              : want.kind == BoxKind::Error ? "error box " + want.text
                                            : std::string("save message"));
      describe();
      return out.str();
    }
  }
  return "";
}

std::string RandomSession::CheckFile() {
  std::ostringstream out;
  if (!file_) {
    if (Exists("Zoznam")) out << "\"Zoznam\" exists, none expected\n";
    return out.str();
  }
  const std::string disk = ReadFile("Zoznam");
  if (disk != *file_) {
    out << "\"Zoznam\" holds " << disk.size() << " bytes, " << file_->size() << " expected";
    const auto diff = std::mismatch(disk.begin(), disk.end(), file_->begin(), file_->end());
    out << ", first difference at byte " << (diff.first - disk.begin()) << "\n";
  }
  // Beside the data file only what the session made, and backups of an unloadable file.
  bool backupFound = unloadable_.empty();
  for (const auto& e : fs::directory_iterator(Dir())) {
    const std::string name = e.path().filename().string();
    if (name == "Zoznam" || name == "Fotky" || name == "pozadie.jpg" || name == kLockHolderFile)
      continue;
    if (name.rfind("Zoznam.bak", 0) == 0) {
      backupFound = backupFound || ReadFile(name) == unloadable_;
      continue;
    }
    out << "a stray file in the folder: " << name << "\n";
  }
  if (!backupPending_ && !backupFound) out << "no backup holds the file that could not be loaded\n";
  return out.str();
}

std::string RandomSession::Check() {
  std::ostringstream out;
  // The table.
  if (RecordCount != static_cast<int>(table_.size()))
    out << "RecordCount " << RecordCount << ", the model has " << table_.size() << "\n";
  for (int k = 1; k <= std::min<int>(RecordCount, static_cast<int>(table_.size())); ++k) {
    const auto bytes = RecordBytes(Records[k]);
    const ModelRecord& m = table_[k - 1];
    if (std::equal(bytes.begin(), bytes.end(), m.bytes.begin())) continue;
    out << "record " << k << " differs:";
    const TPlantRecord& r = Records[k];
    const std::string have[kFields] = {r.LatinName.Text(),       r.SlovakName.Text(),
                                       r.LatinFamily.Text(),     r.SlovakFamily.Text(),
                                       r.Characteristics.Text(), r.FlowerColor.Text()};
    for (int f = 0; f < kFields; ++f)
      if (have[f] != m.Text(f))
        out << " " << kFieldName[f] << " " << Show(have[f]) << ", model " << Show(m.Text(f));
    out << " (first differing byte "
        << (std::mismatch(bytes.begin(), bytes.end(), m.bytes.begin()).first - bytes.begin())
        << ")\n";
    break;
  }
  if (RecordCount < kCapacityOfTable) {
    const auto free = RecordBytes(Records[RecordCount + 1]);
    if (std::any_of(free.begin(), free.end(), [](unsigned char b) { return b != 0; }))
      out << "the slot after the last record is not zero-filled\n";
  }
  if (CurrentRecord != current_)
    out << "CurrentRecord " << CurrentRecord << ", the model " << current_ << "\n";

  // The main window.
  const std::vector<AnsiString> list = ListEntries();
  if (list.size() != table_.size()) {
    out << "the list has " << list.size() << " entries for " << table_.size() << " records\n";
  } else {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] != table_[i].Text(kSlovak)) {
        out << "list entry " << i << " is " << Show(list[i]) << ", record " << i + 1 << " "
            << Show(table_[i].Text(kSlovak)) << "\n";
        break;
      }
  }
  if (Form1->ListBox2->ItemIndex() != selected_)
    out << "the list's selection is " << Form1->ListBox2->ItemIndex() << ", the model " << selected_
        << "\n";
  if (Form1->Button2->Enabled() != button2_)
    out << "Button2 " << (button2_ ? "should be enabled" : "should be disabled") << "\n";
  if (Form1->Upravizznam1->Enabled() != menuEdit_)
    out << "Upravizznam1 " << (menuEdit_ ? "should be enabled" : "should be disabled") << "\n";
  const TPlantFields shown = ShownFields();
  const std::string shownTexts[kFields] = {shown.LatinName,       shown.SlovakName,
                                           shown.LatinFamily,     shown.SlovakFamily,
                                           shown.Characteristics, shown.FlowerColor};
  for (int f = 0; f < kFields; ++f)
    if (CrLf(shownTexts[f]) != CrLf(details_[f]))
      out << "the main window shows " << kFieldName[f] << " " << Show(shownTexts[f])
          << ", the model " << Show(details_[f]) << "\n";
  switch (picture_.kind) {
    case ShownPicture::Nothing:
      if (Form1->Image1->HasPicture()) out << "Image1 shows a picture, none expected\n";
      break;
    case ShownPicture::Partial:
      if (!Form1->Image1->HasPicture()) out << "Image1 shows no picture, a cut-off one expected\n";
      break;
    case ShownPicture::Colour:
      if (!ShowsColour(picture_.colour)) {
        out << "Image1 does not show colour " << std::hex << picture_.colour << std::dec;
        if (Form1->Image1->HasPicture()) {
          const QImage& p = TPictureSeam::Picture(Form1->Image1);
          out << " but " << std::hex << PixelAt(p, p.width() / 2, p.height() / 2) << std::dec;
        }
        out << "\n";
      }
      break;
  }

  // The dialogs.
  if (Form2->Visible() != edit_.shown) out << "the edit dialog's visibility differs\n";
  if (Form3->Visible() != new_.shown) out << "the new-record dialog's visibility differs\n";
  if (Form4->Visible() != closing_) out << "the closing dialog's visibility differs\n";
  for (int f = 0; f < kFields; ++f) {
    if (edit_.shown) {
      const AnsiString have = f == kCharacteristics ? Form2->memo1->Text()
                                                    : static_cast<TEdit*>(EditControl(f))->Text();
      if (CrLf(have) != CrLf(edit_.texts[f]))
        out << "the edit dialog holds " << kFieldName[f] << " " << Show(have) << ", the model "
            << Show(edit_.texts[f]) << "\n";
    }
    const AnsiString have =
        f == kCharacteristics ? Form3->Memo1->Text() : static_cast<TEdit*>(NewControl(f))->Text();
    if (have != new_.texts[f])
      out << "the new-record dialog holds " << kFieldName[f] << " " << Show(have) << ", the model "
          << Show(new_.texts[f]) << "\n";
  }
  return out.str();
}

std::string RandomSession::Context() const {
  std::ostringstream out;
  out << "seed " << seed_ << ", step " << step_ << " (run again with RASTLINY_SEED=" << seed_
      << " RASTLINY_STEPS=" << step_ << "); the last actions:\n";
  for (const std::string& a : lastActions_) out << "  " << a << "\n";
  return out.str();
}

void RandomSession::Run(std::uint64_t seed, int steps) {
  seed_ = seed;
  rng_ = Rng(seed);
  step_ = 0;
  std::size_t boxesBefore = boxes_->Records().size();
  const auto finishStep = [&]() -> bool {
    Pump();
    std::ostringstream label;
    label << step_ << ": " << action_;
    lastActions_.push_back(label.str());
    if (lastActions_.size() > 12) lastActions_.pop_front();
    std::string problem = CheckBoxes(boxesBefore) + Check();
    if (checkFile_) problem += CheckFile();
    checkFile_ = false;
    expected_.clear();
    boxesBefore = boxes_->Records().size();
    if (problem.empty() && !HasFailure()) return true;
    ADD_FAILURE() << Context() << problem;
    return false;
  };
  NewEpisode();
  if (!finishStep()) return;
  for (step_ = 1; step_ <= steps; ++step_) {
    try {
      Act();
    } catch (const std::exception& e) {
      ADD_FAILURE() << Context() << "the step " << action_ << " threw: " << e.what();
      return;
    }
    if (!finishStep()) return;
  }
  std::printf("random session: seed %llu, %d steps, %d records at the end\n ",
              static_cast<unsigned long long>(seed), steps, static_cast<int>(table_.size()));
  for (const auto& [what, n] : tally_) std::printf(" %s %d,", what.c_str(), n);
  std::printf("\n");
}

TEST_F(RandomSession, EveryStepAgreesWithTheModel) {
  Run(FromEnvironment("RASTLINY_SEED", 20261216),
      static_cast<int>(FromEnvironment("RASTLINY_STEPS", RANDOM_SESSION_STEPS)));
}

}  // namespace
