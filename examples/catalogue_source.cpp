// SPDX-License-Identifier: GPL-3.0-or-later
#include "examples/catalogue_source.h"

#include <array>
#include <cstdio>
#include <optional>
#include <set>

#include "base/windows1250.h"

namespace catalogue {
namespace {

// Gives upper-case hex padded with zeros to at least `digits` places and never cut short:
// Hex(0xC3, 2) gives "C3", Hex(0x9F, 4) gives "009F", and Hex(0x1F600, 4) gives "1F600".
std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// Only spaces and tabs are stripped. ParseSource has already removed a trailing CR, and any other
// whitespace stays part of the text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Each rule pairs a source key with its limit in Windows-1250 bytes and with member pointers into
// both SourcePlant and TPlantFields, so Finish fills both encodings in one loop.
struct FieldRule {
  std::string_view key;
  std::size_t capacity;
  std::string SourcePlant::*utf8;
  AnsiString TPlantFields::*ansi;
};

// In the order the source lists them; the description comes last, being the only field that
// may take several lines.
const std::array<FieldRule, 6> kFields = {{
    {kLatinName, 50, &SourcePlant::LatinName, &TPlantFields::LatinName},
    {kSlovakName, 50, &SourcePlant::SlovakName, &TPlantFields::SlovakName},
    {kLatinFamily, 30, &SourcePlant::LatinFamily, &TPlantFields::LatinFamily},
    {kSlovakFamily, 30, &SourcePlant::SlovakFamily, &TPlantFields::SlovakFamily},
    {kFlowerColor, 50, &SourcePlant::FlowerColor, &TPlantFields::FlowerColor},
    {kCharacteristics, 255, &SourcePlant::Characteristics, &TPlantFields::Characteristics},
}};
// The index of the description in kFields; it must change together with the order of that table.
constexpr std::size_t kDescription = 5;

// One block of the source while it is read: the value lines of each key, with their line
// numbers.
struct Block {
  // Zero means no block is in hand, since line numbers start at 1.
  int first_line = 0;
  std::array<std::vector<std::pair<int, std::string>>, kFields.size()> values;
  bool empty() const { return first_line == 0; }
};

class Parser {
 public:
  explicit Parser(const std::string& source_name) : source_(source_name) {}

  void Line(int number, std::string_view line) {
    // A blank or whitespace-only line ends the block. Several blank lines in a row do no harm,
    // because Finish returns at once on an empty block.
    if (Trim(line).empty()) {
      Finish();
      return;
    }
    // Only a '#' in the very first column makes a comment. An indented '#' goes on to the key
    // check, and comment lines neither start nor end a block.
    if (line.front() == '#') return;
    // The first colon splits the line, so the value may hold colons: "Popis: a: b" gives the key
    // "Popis" and the value "a: b".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      throw SourceError(At(number) + "expected \"Key: value\", found \"" + std::string(line) +
                        "\"");
    const std::string_view key = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    std::size_t f = 0;
    while (f < kFields.size() && kFields[f].key != key) ++f;
    if (f == kFields.size()) {
      std::string known;
      for (const FieldRule& rule : kFields)
        known += (known.empty() ? "\"" : ", \"") + std::string(rule.key) + "\"";
      throw SourceError(At(number) + "unknown key \"" + std::string(key) + "\" (the keys are " +
                        known + ")");
    }
    if (block_.empty()) block_.first_line = number;
    // Only the description may take several lines; any other key seen twice in one block fails at
    // its second line.
    if (f != kDescription && !block_.values[f].empty())
      throw SourceError(At(number) + "\"" + std::string(key) + "\" given twice for one plant");
    // An empty value is kept here and rejected in Finish, where its message can name the plant and
    // the field.
    block_.values[f].emplace_back(number, std::string(value));
  }

  // Ends the block in hand, if any, and adds its plant.
  void Finish() {
    if (block_.empty()) return;
    SourcePlant plant;
    plant.Line = block_.first_line;
    const std::string name = PlantName();
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      const FieldRule& rule = kFields[f];
      const std::string about = "plant \"" + name + "\", field \"" + std::string(rule.key) + "\"";
      // Fields are checked in table order, so only the first missing one is reported.
      if (block_.values[f].empty()) throw SourceError(At(block_.first_line) + about + ": missing");
      std::string& utf8 = plant.*rule.utf8;
      AnsiString& ansi = plant.Ansi.*rule.ansi;
      for (const auto& [line, value] : block_.values[f]) {
        const std::string where = At(line) + about;
        if (value.empty()) throw SourceError(where + ": empty");
        // For the description, the lines are joined with CR LF in both encodings. The other fields
        // hold one value each and are never joined.
        if (!utf8.empty()) utf8 += "\r\n", ansi += "\r\n";
        utf8 += value;
        ansi += Utf8ToWindows1250(value, where);
      }
      // The limit applies to the joined Windows-1250 bytes, with each CR LF counting 2. For
      // example, three description lines of 100 bytes give 100+2+100+2+100 = 304, which exceeds
      // 255.
      if (ansi.size() > rule.capacity)
        throw SourceError(At(block_.values[f].front().first) + about + ": " +
                          std::to_string(ansi.size()) +
                          " characters in Windows-1250, the field holds at most " +
                          std::to_string(rule.capacity) + "; shorten it");
    }
    // values[1] is the Slovak name, which is present here because the loop above throws on any
    // missing field.
    const std::string where = At(block_.values[1].front().first) + "plant \"" + name + "\"";
    if (plant.Ansi.SlovakName.find('/') != std::string::npos)
      throw SourceError(where + ": the Slovak name names the photo file and may not hold \"/\"");
    // Names are compared as exact Windows-1250 bytes, so a name that differs only in case counts
    // as a different name.
    if (!slovak_names_.insert(plant.Ansi.SlovakName).second)
      throw SourceError(where + ": a second plant of this Slovak name (each names its photo)");
    plants_.push_back(std::move(plant));
    // The block is cleared for the next plant only after that plant is stored; a throw above
    // leaves it as it was.
    block_ = Block{};
  }

  std::vector<SourcePlant> Plants() {
    // This closes a last block that no blank line followed.
    Finish();
    if (plants_.empty()) throw SourceError(source_ + ": no plants");
    return std::move(plants_);
  }

 private:
  std::string At(int line) const { return source_ + ":" + std::to_string(line) + ": "; }

  // The plant as messages name it: its Slovak name, else its Latin name, as written.
  std::string PlantName() const {
    // The Slovak name is tried first, then the Latin one, skipping empty values; "?" is returned
    // when neither is usable.
    for (std::size_t f : {1, 0})
      if (!block_.values[f].empty() && !block_.values[f].front().second.empty())
        return block_.values[f].front().second;
    return "?";
  }

  std::string source_;
  Block block_;
  std::vector<SourcePlant> plants_;
  std::set<AnsiString> slovak_names_;
};

}  // namespace

AnsiString Utf8ToWindows1250(std::string_view utf8, const std::string& what) {
  AnsiString out;
  out.reserve(utf8.size());
  const std::optional<cp1250::Utf8Fault> fault =
      cp1250::AppendFromUtf8(out, utf8, cp1250::Controls::kRefusedC1);
  if (!fault) return out;
  switch (fault->kind) {
    case cp1250::Utf8Fault::Kind::kMalformed:
      // The fault offset counts from zero within the value, and the message counts from one: a bad
      // first byte 0xFF reads "byte 1 (0xFF)".
      throw SourceError(what + ": malformed UTF-8 at byte " + std::to_string(fault->offset + 1) +
                        " (0x" + Hex(static_cast<unsigned char>(utf8[fault->offset]), 2) + ")");
    case cp1250::Utf8Fault::Kind::kControl:
      throw SourceError(what + ": control character U+" + Hex(fault->codePoint, 4));
    // Falls through to the throw below, which quotes the character's own UTF-8 bytes.
    case cp1250::Utf8Fault::Kind::kUnmappable:
      break;
  }
  throw SourceError(what + ": character \"" +
                    std::string(utf8.substr(fault->offset, fault->length)) + "\" (U+" +
                    Hex(fault->codePoint, 4) + ") does not exist in Windows-1250");
}

std::vector<SourcePlant> ParseSource(std::string_view text, const std::string& source_name) {
  Parser parser(source_name);
  // A UTF-8 byte-order mark is dropped only at the very start of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no newline is still read, because npos takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // This accepts CR LF line ends as well as LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parser.Line(++number, line);
  }
  return parser.Plants();
}

TPlantRecord MakeRecord(const SourcePlant& plant) {
  // The braces zero every byte first, so the bytes past each stored text stay zero.
  TPlantRecord rec{};
  rec.LatinName.Store(plant.Ansi.LatinName);
  rec.SlovakName.Store(plant.Ansi.SlovakName);
  rec.LatinFamily.Store(plant.Ansi.LatinFamily);
  rec.SlovakFamily.Store(plant.Ansi.SlovakFamily);
  rec.Characteristics.Store(plant.Ansi.Characteristics);
  rec.FlowerColor.Store(plant.Ansi.FlowerColor);
  return rec;
}

std::string CatalogueBytes(const std::vector<SourcePlant>& plants) {
  std::string bytes;
  // Each plant adds exactly RecordSize bytes, so one reservation covers the whole file.
  bytes.reserve(plants.size() * RecordSize);
  for (const SourcePlant& plant : plants) {
    const auto block = RecordBytes(MakeRecord(plant));
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
  return bytes;
}

}  // namespace catalogue
