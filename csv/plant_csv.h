// Plant records as CSV text (RFC 4180, UTF-8), for moving a catalogue to a spreadsheet and
// back. Plain C++ over the plant record; no files here.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/plant_record.h"

namespace plant_csv {

// The header row: the six field names, in the record's order.
inline constexpr std::string_view kHeader =
    "LatinName,SlovakName,LatinFamily,SlovakFamily,Characteristics,FlowerColor";

// A CSV text that cannot become records. The message is Slovak, in UTF-8, and names the row
// (the spreadsheet's row number, the header being row 1) and the field where it applies.
class ECsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The UTF-8 spelling of a Windows-1250 text.
std::string Utf8FromAnsi(std::string_view ansi);

// The records as CSV: the header row, then one row per record; every field quoted, a quote
// doubled, rows ended by CR LF. The texts' own bytes are kept, line breaks included.
std::string ExportCsv(const std::vector<TPlantRecord>& records);

// The records of a CSV text such as ExportCsv writes or a spreadsheet saves: the header row
// first (a UTF-8 byte-order mark before it is skipped), then rows of six fields; rows may end
// in CR LF, LF or CR, empty lines are skipped, and a line break inside a field becomes CR LF.
// Each record is zero-filled before its texts are stored. Raises ECsvError for: a header
// other than kHeader, a row of another number of fields, a stray or missing quote, bytes
// that are not UTF-8, a character Windows-1250 cannot hold, a line break outside
// Characteristics, a text longer than its field, more than MaxRecords rows.
std::vector<TPlantRecord> ImportCsv(std::string_view csv);

}  // namespace plant_csv
