// SPDX-License-Identifier: GPL-3.0-or-later
// Plant records as CSV text (RFC 4180, UTF-8), for moving a catalogue to a spreadsheet and
// back. Plain C++ over the plant record; no files here.
#pragma once

#include <cstddef>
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

// The cell a field's text becomes, before the CSV quoting: its characters in UTF-8; every
// control character (bytes 0 to 31 and 127) as its symbol of Unicode's control pictures
// (U+2400 + byte, U+2421 for 127), except a CR LF pair in the description, which stays a
// line break; and a leading apostrophe where a spreadsheet would otherwise take the cell for
// a formula, a number, a date or a truth value (see NeedsApostrophe), or where the text
// itself begins with an apostrophe. The import undoes exactly this.
std::string CellFromText(std::string_view ansi, bool description);

// Whether a cell needs the leading apostrophe: it begins with = + - @ ' a tab or a line
// break, or, spaces aside, it is made only of digits and the signs of numbers, dates and
// times (. , : / - + % ( ) $ € e E and spaces, at least one digit), or it is one of TRUE,
// FALSE, PRAVDA, NEPRAVDA in any case.
bool NeedsApostrophe(std::string_view cell);

// The records as CSV: the header row, then one row per record; every field quoted, a quote
// doubled, rows ended by CR LF; each field as CellFromText makes it, except that a record
// whose six texts are all empty has a lone apostrophe for its Slovak name (the import drops
// it), so that a spreadsheet keeps the row.
std::string ExportCsv(const std::vector<TPlantRecord>& records);

// The most bytes a CSV of MaxRecords records can take as ExportCsv writes it or a
// spreadsheet saves it again (every character at its longest in UTF-8, every field quoted and
// escaped, a byte-order mark and a quoted header): a longer file holds no catalogue.
std::size_t MaxCsvBytes();

// The records of a CSV text such as ExportCsv writes or a spreadsheet saves: the header row
// first (a UTF-8 byte-order mark before it is skipped), then rows of six fields; rows may end
// in CR LF, LF or CR, empty lines are skipped, and a line break inside a field becomes CR LF.
// One leading apostrophe of a field is dropped, and the control pictures become their bytes
// again. Each record is zero-filled before its texts are stored. Raises ECsvError for: a
// header other than kHeader, a row of another number of fields, a stray or missing quote,
// bytes that are not UTF-8, a character Windows-1250 cannot hold, a control character (a tab,
// a NUL, ...; a line break outside Characteristics), a text longer than its field, more than
// MaxRecords rows.
std::vector<TPlantRecord> ImportCsv(std::string_view csv);

// What an import of `incoming` does to the catalogue `current`. Plants are paired by their
// Slovak name (equal names in their order), then the ones left by their Latin name, so that a
// renamed plant counts as changed; the lines, in UTF-8, name each plant added, removed or
// changed, with the names of the changed fields and the CSV row (header row 1).
struct TImportChanges {
  std::vector<std::string> Lines;
  std::size_t Added = 0;
  std::size_t Removed = 0;
  std::size_t Changed = 0;
  std::size_t Unchanged = 0;
  bool SameTexts = false;  // every text as it is, in the same order: nothing to write
  // "Spolu: pridá 1, odstráni 0, zmení 2, bez zmeny 37." and, where nothing else changes
  // but the order, a word on that.
  std::string Summary() const;
};
TImportChanges CompareCatalogues(const std::vector<TPlantRecord>& current,
                                 const std::vector<TPlantRecord>& incoming);

}  // namespace plant_csv
