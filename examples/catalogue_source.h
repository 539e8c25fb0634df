// SPDX-License-Identifier: GPL-3.0-or-later
// The text source of the sample catalogue (examples/plants.txt) and the records made from it.
// The format is described at the top of plants.txt. Plain C++, no Qt: the texts are decoded
// from UTF-8 here and turned into Windows-1250 one character at a time.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/plant_record.h"

namespace catalogue {

// A fault in the source. The message says where (file and line) and, once the plant is
// known, which plant and which field.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One plant as written in the source: each text in UTF-8 and in Windows-1250. The
// description's lines are joined with CR LF.
struct SourcePlant {
  int Line = 0;  // the line its block starts on
  std::string LatinName, SlovakName, LatinFamily, SlovakFamily, Characteristics, FlowerColor;
  TPlantFields Ansi;
};

// The key that introduces each field in the source, as messages name the field.
inline constexpr std::string_view kLatinName = "Latinsky";
inline constexpr std::string_view kSlovakName = "Slovensky";
inline constexpr std::string_view kLatinFamily = "Čeľaď latinsky";
inline constexpr std::string_view kSlovakFamily = "Čeľaď slovensky";
inline constexpr std::string_view kFlowerColor = "Farba kvetu";
inline constexpr std::string_view kCharacteristics = "Popis";

// The Windows-1250 bytes of a UTF-8 text. Throws SourceError, its message beginning with
// `what`, for malformed UTF-8 (overlong forms, surrogates and code points above U+10FFFF
// included), for a control character (line breaks too: the source gives each line of a
// description on a line of its own), and for a character Windows-1250 cannot hold.
AnsiString Utf8ToWindows1250(std::string_view utf8, const std::string& what);

// Every plant of the source `text`, in the order written; `source_name` prefixes the
// messages. Throws SourceError for any fault: a line that is not "Key: value", an unknown,
// repeated or missing key, an empty value, a text that does not fit its field or is not
// representable in Windows-1250, a Slovak name used twice or holding "/", no plant at all.
// Nothing is ever cut to fit.
std::vector<SourcePlant> ParseSource(std::string_view text, const std::string& source_name);

// The record of one plant: a zero record with the six texts stored into it.
TPlantRecord MakeRecord(const SourcePlant& plant);

// The data file's contents: the records back to back, in source order.
std::string CatalogueBytes(const std::vector<SourcePlant>& plants);

}  // namespace catalogue
