// SPDX-License-Identifier: GPL-3.0-or-later
#include "csv/plant_csv.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "base/shown_text.h"
#include "base/utf8.h"
#include "base/windows1250.h"
#include "data/plant_table.h"  // MaxRecords

namespace plant_csv {
namespace {

constexpr std::array<std::string_view, 6> kFieldNames = {
    "LatinName", "SlovakName", "LatinFamily", "SlovakFamily", "Characteristics", "FlowerColor"};
constexpr std::size_t kCharacteristics = 4;
constexpr std::array<std::size_t, 6> kCapacities = {
    decltype(TPlantRecord::LatinName)::Capacity,
    decltype(TPlantRecord::SlovakName)::Capacity,
    decltype(TPlantRecord::LatinFamily)::Capacity,
    decltype(TPlantRecord::SlovakFamily)::Capacity,
    decltype(TPlantRecord::Characteristics)::Capacity,
    decltype(TPlantRecord::FlowerColor)::Capacity};

// Control characters travel as the symbols of Unicode's control pictures
// (cp1250::ControlPicture). No spreadsheet drops or splits on them, and Windows-1250 has none
// of them, so no text of a field is ever taken for one.
bool IsControlByte(unsigned char b) {
  return b < 0x20 || b == 0x7F;
}

// One row as split from the text: its fields still in UTF-8, and the line of the file it
// begins on.
struct RawRow {
  std::vector<std::string> fields;
  int line = 0;
};

std::string FieldLabel(std::size_t index) {
  if (index < kFieldNames.size()) return "pole " + std::string(kFieldNames[index]);
  return std::to_string(index + 1) + ". pole";
}

// "riadok 5, pole SlovakName: what", with the file's line where it differs from the row.
[[noreturn]] void Refuse(int row, int line, const std::string& field, const std::string& what) {
  std::string where = "riadok " + std::to_string(row);
  if (line != row) where += " (v súbore riadok " + std::to_string(line) + ")";
  if (!field.empty()) where += ", " + field;
  throw ECsvError(where + ": " + what);
}

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// Splits the text into rows of fields by RFC 4180, accepting LF and CR as row ends too. Keeps
// the first maxRows rows; the rest are only counted, in total (which includes the kept ones).
std::vector<RawRow> SplitRows(std::string_view csv, std::size_t maxRows, std::size_t& total) {
  std::vector<RawRow> rows;
  total = 0;
  std::size_t pos = 0;
  int line = 1;
  const std::size_t n = csv.size();
  // Moves past the line break at pos (CR LF, LF or CR).
  const auto skipLineBreak = [&] {
    if (csv[pos] == '\r' && pos + 1 < n && csv[pos + 1] == '\n') ++pos;
    ++pos;
    ++line;
  };
  while (pos < n) {
    if (IsLineBreak(csv[pos])) {  // an empty line
      skipLineBreak();
      continue;
    }
    RawRow row;
    row.line = line;
    const int rowNumber = static_cast<int>(total) + 1;
    for (;;) {
      std::string field;
      const std::size_t index = row.fields.size();
      if (pos < n && csv[pos] == '"') {
        const int opened = line;
        ++pos;
        for (;;) {
          if (pos >= n)
            Refuse(rowNumber, opened, FieldLabel(index),
                   "úvodzovky otvorené na začiatku poľa sa nikde nezatvárajú");
          const char c = csv[pos];
          if (c == '"') {
            if (pos + 1 < n && csv[pos + 1] == '"') {
              field += '"';
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          if (c == '\n' || (c == '\r' && !(pos + 1 < n && csv[pos + 1] == '\n'))) ++line;
          field += c;
          ++pos;
        }
        if (pos < n && csv[pos] != ',' && !IsLineBreak(csv[pos]))
          Refuse(rowNumber, line, FieldLabel(index),
                 "za zatvárajúcimi úvodzovkami smie byť len čiarka alebo koniec riadka");
      } else {
        while (pos < n && csv[pos] != ',' && !IsLineBreak(csv[pos])) {
          if (csv[pos] == '"')
            Refuse(rowNumber, line, FieldLabel(index),
                   "úvodzovka v poli, ktoré nie je celé v úvodzovkách (v úvodzovkách sa píše "
                   "zdvojená: \"\")");
          field += csv[pos++];
        }
      }
      row.fields.push_back(std::move(field));
      if (pos < n && csv[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < n) skipLineBreak();
      break;
    }
    ++total;
    if (rows.size() < maxRows) rows.push_back(std::move(row));
  }
  return rows;
}

// "U+0009", the code point as Unicode writes it.
std::string CodePoint(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04lX", static_cast<unsigned long>(c));
  return code;
}

// A field's UTF-8 text as Windows-1250 bytes: the export's leading apostrophe dropped, every
// line break as CR LF, the control pictures as their bytes; checked against the field's
// capacity.
std::string FieldBytes(const std::string& cell, std::size_t index, int row, int line) {
  const std::string_view text =
      !cell.empty() && cell[0] == '\'' ? std::string_view(cell).substr(1) : std::string_view(cell);
  std::string bytes;
  bool lineBreaks = false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (IsLineBreak(text[pos])) {
      if (index != kCharacteristics)
        Refuse(row, line, FieldLabel(index),
               "zalomenie riadka patrí len do opisu (Characteristics)");
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
      bytes += "\r\n";
      lineBreaks = true;
      continue;
    }
    // The text up to the next line break, in one go.
    std::size_t end = pos;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    const std::string_view piece = text.substr(pos, end - pos);
    pos = end;
    const std::optional<cp1250::Utf8Fault> fault =
        cp1250::AppendFromUtf8(bytes, piece, cp1250::Controls::kAsPictures);
    if (!fault) continue;
    const char32_t c = fault->codePoint;
    switch (fault->kind) {
      case cp1250::Utf8Fault::Kind::kMalformed:
        Refuse(row, line, FieldLabel(index),
               "text nie je v kódovaní UTF-8 (uložte súbor ako CSV v UTF-8)");
      case cp1250::Utf8Fault::Kind::kControl: {
        const char32_t pictureCode = cp1250::ControlPicture(static_cast<unsigned char>(c));
        std::string picture;
        utf8::Append(picture, pictureCode);
        Refuse(row, line, FieldLabel(index),
               "riadiaci znak " + CodePoint(c) + (c == '\t' ? " (tabulátor)" : "") +
                   " do textu nepatrí; ak ho v texte naozaj chcete, napíšte namiesto neho "
                   "značku „" +
                   picture + "“ (" + CodePoint(pictureCode) + ")");
      }
      case cp1250::Utf8Fault::Kind::kUnmappable:
        Refuse(row, line, FieldLabel(index),
               "znak „" + ShownText(piece.substr(fault->offset, fault->length)) + "“ (" +
                   CodePoint(c) + ") sa nedá zapísať v kódovaní Windows-1250");
    }
  }
  if (bytes.size() > kCapacities[index])
    Refuse(row, line, FieldLabel(index),
           "text má " + std::to_string(bytes.size()) + " znakov" +
               (lineBreaks ? " (každé zalomenie riadka sa počíta za dva)" : "") +
               ", do poľa sa zmestí najviac " + std::to_string(kCapacities[index]));
  return bytes;
}

// Whether the cell, spaces around it aside, is a number, a date, a time, a fraction, a
// percentage or a sum of money as a spreadsheet reads one in some language: digits and the
// signs these are written with, at least one digit.
bool LooksLikeValue(std::string_view cell) {
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  std::string upper;
  for (const char c : cell) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "TRUE" || upper == "FALSE" || upper == "PRAVDA" || upper == "NEPRAVDA") return true;
  constexpr std::string_view kSigns = " .,:/-+%()$eE";
  constexpr std::string_view kEuro = "\xE2\x82\xAC";
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  bool digit = false;
  for (std::size_t i = 0; i < cell.size();) {
    if (cell[i] >= '0' && cell[i] <= '9') {
      digit = true;
      ++i;
    } else if (kSigns.find(cell[i]) != std::string_view::npos) {
      ++i;
    } else if (cell.substr(i, kEuro.size()) == kEuro) {
      i += kEuro.size();
    } else if (cell.substr(i, kNoBreakSpace.size()) == kNoBreakSpace) {
      i += kNoBreakSpace.size();
    } else {
      return false;
    }
  }
  return digit;
}

// A file saved with another field separator (a semicolon, as spreadsheets save CSV in many
// languages, or a tab): its header is the six field names between those. Refused with how to
// save it with commas.
void RefuseOtherSeparators(std::string_view csv) {
  const std::string_view firstLine = csv.substr(0, csv.find_first_of("\r\n"));
  for (const char separator : {';', '\t'}) {
    if (firstLine.find(separator) == std::string_view::npos) continue;
    std::string header;
    for (const char c : firstLine)
      if (c != '"') header += c == separator ? ',' : c;
    if (header != kHeader) continue;
    Refuse(1, 1, "",
           std::string("súbor nie je oddelený čiarkami, polia v ňom oddeľujú ") +
               (separator == ';' ? "bodkočiarky (;)" : "tabulátory") +
               ". V LibreOffice Calc ho uložte znova: File → Save As…, typ súboru „Text CSV "
               "(.csv)“, zaškrtnite Edit filter settings a v dialógu exportu zvoľte Field "
               "delimiter „,“ (čiarka)");
  }
}

// Appends a field's Windows-1250 text as a CSV cell holds it, in UTF-8: every control byte as
// its symbol of the control pictures, the bytes the code page leaves undefined as the C1
// controls they stand for (the import takes both back); a CR LF pair as a line break, for a
// description. This is the file's spelling, which must come back byte for byte, not the
// spelling for people (ShownText).
void AppendCell(std::string& out, std::string_view ansi, bool description) {
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    if (description && b == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (IsControlByte(b)) {
      utf8::Append(out, cp1250::ControlPicture(b));
    } else {
      utf8::Append(out, cp1250::ToUnicode(b));
    }
  }
}

void AppendQuoted(std::string& out, std::string_view cell) {
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string CellFromText(std::string_view ansi, bool description) {
  std::string cell;
  cell.reserve(ansi.size() + 1);
  AppendCell(cell, ansi, description);
  if (NeedsApostrophe(cell)) cell.insert(0, 1, '\'');
  return cell;
}

bool NeedsApostrophe(std::string_view cell) {
  if (cell.empty()) return false;
  switch (cell[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\'':
    case '\t':
    case '\r':
    case '\n':
      return true;
    default:
      return LooksLikeValue(cell);
  }
}

std::size_t MaxCsvBytes() {
  // A character takes at most three bytes in UTF-8 (a quote two, doubled; a line break of a
  // description one or two, for two bytes of the record); each field adds its two quotes and
  // the apostrophe, each row five commas and a CR LF.
  std::size_t row = 5 + 2;
  for (const std::size_t capacity : kCapacities) row += capacity * 3 + 2 + 1;
  const std::size_t header = 3 + kHeader.size() + 2 * kFieldNames.size() + 2;
  return header + static_cast<std::size_t>(MaxRecords) * row;
}

std::string ExportCsv(const std::vector<TPlantRecord>& records) {
  std::string out(kHeader);
  out += "\r\n";
  for (const TPlantRecord& r : records) {
    const AnsiString texts[] = {r.LatinName.Text(),       r.SlovakName.Text(),
                                r.LatinFamily.Text(),     r.SlovakFamily.Text(),
                                r.Characteristics.Text(), r.FlowerColor.Text()};
    // A row of six empty cells is no row to a spreadsheet: Calc drops it at the end of the
    // sheet. An empty plant's Slovak name goes as a lone apostrophe, the mark the import drops
    // from every cell (a text that is an apostrophe itself goes as two), so that its row stays.
    bool empty = true;
    for (const AnsiString& t : texts) empty = empty && t.empty();
    for (std::size_t i = 0; i < 6; ++i) {
      if (i > 0) out += ',';
      AppendQuoted(out, empty && i == 1 ? "'" : CellFromText(texts[i], i == kCharacteristics));
    }
    out += "\r\n";
  }
  return out;
}

std::vector<TPlantRecord> ImportCsv(std::string_view csv) {
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);
  RefuseOtherSeparators(csv);
  std::size_t total = 0;
  // The header, the most plants a catalogue holds and the first one too many.
  const std::vector<RawRow> rows = SplitRows(csv, static_cast<std::size_t>(MaxRecords) + 2, total);
  std::string header;
  if (!rows.empty())
    for (std::size_t i = 0; i < rows[0].fields.size(); ++i)
      header += (i > 0 ? "," : "") + rows[0].fields[i];
  if (rows.empty() || header != kHeader)
    Refuse(1, rows.empty() ? 1 : rows[0].line, "",
           "prvý riadok musí byť hlavička " + std::string(kHeader));
  if (total - 1 > static_cast<std::size_t>(MaxRecords)) {
    const RawRow& first = rows[MaxRecords + 1];
    Refuse(MaxRecords + 2, first.line, "",
           "rastlín je " + std::to_string(total - 1) + ", databáza ich udrží najviac " +
               std::to_string(MaxRecords));
  }
  std::vector<TPlantRecord> records;
  records.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const RawRow& row = rows[r];
    const int rowNumber = static_cast<int>(r) + 1;
    if (row.fields.size() != kFieldNames.size())
      Refuse(rowNumber, row.line, "",
             "má " + std::to_string(row.fields.size()) + " polí, rastlina ich má 6");
    std::string bytes[6];
    for (std::size_t i = 0; i < 6; ++i)
      bytes[i] = FieldBytes(row.fields[i], i, rowNumber, row.line);
    TPlantRecord rec{};
    StoreFields(rec, TPlantFields{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]});
    records.push_back(rec);
  }
  return records;
}

namespace {

using Texts = std::array<AnsiString, 6>;

Texts TextsOf(const TPlantRecord& r) {
  return {r.LatinName.Text(),    r.SlovakName.Text(),      r.LatinFamily.Text(),
          r.SlovakFamily.Text(), r.Characteristics.Text(), r.FlowerColor.Text()};
}

// A plant as the report names it: its Slovak name in UTF-8, shown (ShownText).
std::string PlantName(const Texts& t) {
  if (t[1].empty()) return "(bez slovenského názvu)";
  return ShownText(AnsiToUtf8(t[1]));
}

// A text as a change line shows it, in UTF-8: a line break (CR LF) as ↵ and every other
// control as ShownText shows it, so that the line stays one line.
std::string Visible(std::string_view ansi) {
  std::string out;
  for (std::size_t from = 0; from <= ansi.size();) {
    const std::size_t lineBreak = ansi.find("\r\n", from);
    const std::size_t to = lineBreak == std::string_view::npos ? ansi.size() : lineBreak;
    AppendShown(out, AnsiToUtf8(ansi.substr(from, to - from)));
    if (lineBreak == std::string_view::npos) break;
    out += "↵";
    from = lineBreak + 2;
  }
  return out;
}

// Texts up to this many characters are shown whole; of a longer one, the change with this
// many characters around it.
constexpr std::size_t kShownWhole = 60;
constexpr std::size_t kAround = 20;

// The start of a cut at pos that keeps a CR LF together.
std::size_t CutBefore(std::string_view text, std::size_t pos) {
  return pos > 0 && pos < text.size() && text[pos - 1] == '\r' && text[pos] == '\n' ? pos - 1 : pos;
}

// „text“, or of a long text the part from `from` to `to` (the change, with kAround characters
// around it), with … where it is cut.
std::string Shown(std::string_view text, std::size_t from, std::size_t to) {
  if (text.size() <= kShownWhole) return "„" + Visible(text) + "“";
  from = CutBefore(text, from > kAround ? from - kAround : 0);
  to = CutBefore(text, std::min(text.size(), to + kAround));
  std::string part = Visible(text.substr(from, to - from));
  if (to - from > 2 * kShownWhole) {
    // A long stretch changed: its beginning and its end.
    const std::size_t head = CutBefore(text, from + kShownWhole);
    const std::size_t tail = CutBefore(text, to - kShownWhole / 2);
    part = Visible(text.substr(from, head - from)) + "…" + Visible(text.substr(tail, to - tail));
  }
  return "„" + std::string(from > 0 ? "…" : "") + part + (to < text.size() ? "…" : "") + "“";
}

// "FlowerColor: „biela“ → „ružová“": a field's old and new text, a long one around the change.
std::string ChangeLine(std::size_t field, std::string_view old, std::string_view now) {
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
         old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
    ++suffix;
  return std::string(kFieldNames[field]) + ": " + Shown(old, prefix, old.size() - suffix) + " → " +
         Shown(now, prefix, now.size() - suffix);
}

// Whether the change of a field looks like a spreadsheet's own: the old text is one the
// export marks with an apostrophe (a formula, a number, a date, ...), and the new one is a
// value such as the spreadsheet makes of it when it takes the cell for what it looks like
// ("=1+1" → "2", "0042" → "42", "12.5." → "12.05.2026").
bool LooksLikeSpreadsheetsValue(std::size_t field, std::string_view old, std::string_view now) {
  return CellFromText(old, field == kCharacteristics).starts_with('\'') &&
         LooksLikeValue(AnsiToUtf8(now));
}

}  // namespace

TImportChanges CompareCatalogues(const std::vector<TPlantRecord>& current,
                                 const std::vector<TPlantRecord>& incoming) {
  std::vector<Texts> before;
  std::vector<Texts> after;
  before.reserve(current.size());
  after.reserve(incoming.size());
  for (const TPlantRecord& r : current) before.push_back(TextsOf(r));
  for (const TPlantRecord& r : incoming) after.push_back(TextsOf(r));
  TImportChanges changes;
  changes.SameTexts = before == after;

  // partner[i]: the plant of `before` that row i of `after` stands for, npos for a new one.
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<std::size_t> partner(after.size(), npos);
  std::vector<bool> taken(before.size(), false);
  const auto pair = [&](std::size_t i, std::size_t j) {
    partner[i] = j;
    taken[j] = true;
  };
  // First the plants whose texts are all the same, wherever they stand.
  {
    std::map<Texts, std::vector<std::size_t>> waiting;  // in reverse order
    for (std::size_t j = before.size(); j-- > 0;) waiting[before[j]].push_back(j);
    for (std::size_t i = 0; i < after.size(); ++i) {
      const auto found = waiting.find(after[i]);
      if (found == waiting.end() || found->second.empty()) continue;
      pair(i, found->second.back());
      found->second.pop_back();
    }
  }
  // Then by the Slovak name; of plants of equal names, the one that keeps the most of its
  // other texts (the first of them in order where several keep as many).
  {
    std::map<AnsiString, std::vector<std::size_t>> waiting;  // in order
    for (std::size_t j = 0; j < before.size(); ++j)
      if (!taken[j]) waiting[before[j][1]].push_back(j);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (partner[i] != npos) continue;
      const auto found = waiting.find(after[i][1]);
      if (found == waiting.end() || found->second.empty()) continue;
      std::vector<std::size_t>& candidates = found->second;
      std::size_t best = 0;
      int bestSame = -1;
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        int same = 0;
        for (std::size_t f = 0; f < kFieldNames.size(); ++f)
          same += before[candidates[k]][f] == after[i][f] ? 1 : 0;
        if (same > bestSame) {
          best = k;
          bestSame = same;
        }
      }
      pair(i, candidates[best]);
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
  // Then the ones left by a non-empty Latin name, for a plant renamed in Slovak.
  {
    std::map<AnsiString, std::vector<std::size_t>> waiting;  // in reverse order
    for (std::size_t j = before.size(); j-- > 0;)
      if (!taken[j] && !before[j][0].empty()) waiting[before[j][0]].push_back(j);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (partner[i] != npos) continue;
      const auto found = waiting.find(after[i][0]);
      if (found == waiting.end() || found->second.empty()) continue;
      pair(i, found->second.back());
      found->second.pop_back();
    }
  }

  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::string row = " (riadok " + std::to_string(i + 2) + ")";
    if (partner[i] == npos) {
      changes.Lines.push_back("pridá: " + PlantName(after[i]) + row);
      ++changes.Added;
      continue;
    }
    const Texts& old = before[partner[i]];
    if (old == after[i]) {
      ++changes.Unchanged;
      continue;
    }
    const std::string name =
        old[1] == after[i][1] ? PlantName(after[i]) : PlantName(old) + " → " + PlantName(after[i]);
    std::string line = "zmení: " + name;
    line += row;
    changes.Lines.push_back(std::move(line));
    for (std::size_t f = 0; f < kFieldNames.size(); ++f) {
      if (old[f] == after[i][f]) continue;
      changes.Lines.push_back("  " + ChangeLine(f, old[f], after[i][f]));
      // The option as the Text Import dialog of LibreOffice Calc names it in Slovak, and in
      // English beside it.
      if (LooksLikeSpreadsheetsValue(f, old[f], after[i][f]))
        changes.Lines.push_back(
            "  pozor: nový text poľa " + std::string(kFieldNames[f]) +
            " vyzerá ako číslo, dátum alebo výsledok vzorca, ktorý z pôvodného textu urobil "
            "tabuľkový procesor; ak ste ho nemenili, otvorte CSV znova so zaškrtnutou voľbou "
            "„Pole v úvodzovkách formátovať ako text“ (Format quoted field as text)");
    }
    ++changes.Changed;
  }
  for (std::size_t j = 0; j < before.size(); ++j) {
    if (taken[j]) continue;
    changes.Lines.push_back("odstráni: " + PlantName(before[j]));
    ++changes.Removed;
  }
  return changes;
}

std::string TImportChanges::Summary() const {
  std::string s = "Spolu: pridá " + std::to_string(Added) + ", odstráni " +
                  std::to_string(Removed) + ", zmení " + std::to_string(Changed) + ", bez zmeny " +
                  std::to_string(Unchanged) + ".";
  if (!SameTexts && Added == 0 && Removed == 0 && Changed == 0)
    s += " Zmení sa len poradie rastlín (program ich pri štarte aj tak zoradí podľa slovenského "
         "názvu).";
  return s;
}

}  // namespace plant_csv
