#include "csv/plant_csv.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>

#include "data/plant_table.h"  // MaxRecords
#include "data/utf8.h"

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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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

// Splits the text into rows of fields by RFC 4180, accepting LF and CR as row ends too.
std::vector<RawRow> SplitRows(std::string_view csv) {
  std::vector<RawRow> rows;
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
    const int rowNumber = static_cast<int>(rows.size()) + 1;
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
    rows.push_back(std::move(row));
  }
  return rows;
}

// A field's UTF-8 text as Windows-1250 bytes, every line break as CR LF, checked against
// the field's capacity.
std::string FieldBytes(const std::string& text, std::size_t index, int row, int line) {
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
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8::DecodeOne(text, pos);
    if (!c)
      Refuse(row, line, FieldLabel(index),
             "text nie je v kódovaní UTF-8 (uložte súbor ako CSV v UTF-8)");
    const int b = cp1250::FromUnicode(*c);
    if (b < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04lX", static_cast<unsigned long>(*c));
      Refuse(row, line, FieldLabel(index),
             "znak „" + text.substr(start, pos - start) + "“ (" + code +
                 ") sa nedá zapísať v kódovaní Windows-1250");
    }
    bytes += static_cast<char>(b);
  }
  if (bytes.size() > kCapacities[index])
    Refuse(row, line, FieldLabel(index),
           "text má " + std::to_string(bytes.size()) + " znakov" +
               (lineBreaks ? " (každé zalomenie riadka sa počíta za dva)" : "") +
               ", do poľa sa zmestí najviac " + std::to_string(kCapacities[index]));
  return bytes;
}

void AppendQuoted(std::string& out, std::string_view ansi) {
  out += '"';
  for (const char c : ansi) {
    if (c == '"') out += '"';
    AppendUtf8(out, cp1250::ToUnicode(static_cast<unsigned char>(c)));
  }
  out += '"';
}

}  // namespace

std::string Utf8FromAnsi(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) AppendUtf8(out, cp1250::ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string ExportCsv(const std::vector<TPlantRecord>& records) {
  std::string out(kHeader);
  out += "\r\n";
  for (const TPlantRecord& r : records) {
    const AnsiString texts[] = {r.LatinName.Text(),       r.SlovakName.Text(),
                                r.LatinFamily.Text(),     r.SlovakFamily.Text(),
                                r.Characteristics.Text(), r.FlowerColor.Text()};
    for (std::size_t i = 0; i < 6; ++i) {
      if (i > 0) out += ',';
      AppendQuoted(out, texts[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::vector<TPlantRecord> ImportCsv(std::string_view csv) {
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);
  const std::vector<RawRow> rows = SplitRows(csv);
  std::string header;
  if (!rows.empty())
    for (std::size_t i = 0; i < rows[0].fields.size(); ++i)
      header += (i > 0 ? "," : "") + rows[0].fields[i];
  if (rows.empty() || header != kHeader)
    Refuse(1, rows.empty() ? 1 : rows[0].line, "",
           "prvý riadok musí byť hlavička " + std::string(kHeader));
  if (rows.size() - 1 > static_cast<std::size_t>(MaxRecords)) {
    const RawRow& first = rows[MaxRecords + 1];
    Refuse(MaxRecords + 2, first.line, "",
           "rastlín je " + std::to_string(rows.size() - 1) + ", databáza ich udrží najviac " +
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

}  // namespace plant_csv
