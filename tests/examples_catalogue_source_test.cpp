// SPDX-License-Identifier: GPL-3.0-or-later
// The sample catalogue's source reader: how plants.txt becomes records, and that every fault
// in it is refused with a message naming the place, the plant and the field.
#include "examples/catalogue_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using catalogue::ParseSource;
using catalogue::SourceError;

// One well-formed block; tests change single lines of it.
std::string Rose(const std::string& colour_line = "Farba kvetu: bledoružová") {
  return "Latinsky: Rosa canina\n"
         "Slovensky: Ruža šípová\n"
         "Čeľaď latinsky: Rosaceae\n"
         "Čeľaď slovensky: ružovité\n" +
         colour_line +
         "\n"
         "Popis: Ostnatý ker.\n"
         "Popis: Šípky sú červené.\n";
}

// The message of the SourceError that parsing `text` raises; fails the test if none is.
std::string ErrorOf(const std::string& text) {
  try {
    // "src" is the name that begins each message, as in "src:8: …", followed by the line number
    // counted from 1.
    ParseSource(text, "src");
  } catch (const SourceError& e) {
    return e.what();
  }
  // Reached only when no SourceError was thrown. ADD_FAILURE records the failure but lets the test
  // go on, and the empty string it returns then fails each of the caller's find checks too.
  ADD_FAILURE() << "accepted:\n" << text;
  return {};
}

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  // Counts bytes, not characters: Repeat("č", 3) holds 6 bytes of UTF-8 but is 3 characters once
  // converted.
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CatalogueSource, ReadsBlocksInOrderWithCommentsBlankLinesAndCrLf) {
  const std::string text = "\xEF\xBB\xBF# comment\r\n\r\n" + Rose() +
                           "\n\n   \n# another comment\n"
                           "Latinsky:   Mentha × piperita  \r\n"
                           "Slovensky: Mäta pieporná\r\n"
                           "# a comment inside a block\n"
                           "Čeľaď latinsky: Lamiaceae\n"
                           "Popis: Vonia mentolom.\n"
                           "Čeľaď slovensky: hluchavkovité\n"
                           "Farba kvetu: bledofialová";  // no final line break
  const auto plants = ParseSource(text, "src");
  ASSERT_EQ(plants.size(), 2u);

  // Line is the line of the block's first key, with the line that holds the byte order mark
  // counted as 1.
  EXPECT_EQ(plants[0].Line, 3);
  EXPECT_EQ(plants[0].SlovakName, "Ruža šípová");
  EXPECT_EQ(plants[0].Ansi.SlovakName, "Ru\x9E\x61 \x9A\xEDpov\xE1");
  // The two "Popis" lines are joined, in order, by CR LF.
  EXPECT_EQ(plants[0].Characteristics, "Ostnatý ker.\r\nŠípky sú červené.");
  EXPECT_EQ(plants[0].Ansi.Characteristics,
            "Ostnat\xFD ker.\r\n\x8A\xEDpky s\xFA \xE8\x65rven\xE9.");
  EXPECT_EQ(plants[0].Ansi.SlovakFamily, "ru\x9Eovit\xE9");

  EXPECT_EQ(plants[1].Line, 14);
  // Spaces after the colon and before the CR LF are trimmed, while the spaces inside the name are
  // kept.
  EXPECT_EQ(plants[1].LatinName, "Mentha × piperita");
  EXPECT_EQ(plants[1].Ansi.LatinName, "Mentha \xD7 piperita");
  EXPECT_EQ(plants[1].Ansi.LatinFamily, "Lamiaceae");
  EXPECT_EQ(plants[1].Ansi.FlowerColor, "bledofialov\xE1");
  EXPECT_EQ(plants[1].Ansi.Characteristics, "Vonia mentolom.");
}

TEST(CatalogueSource, RecordHoldsEachTextAtItsOffsetAndZerosBehind) {
  const std::string second =
      "Latinsky: Rosa canina\n"
      "Slovensky: Psia ruža\n"
      "Čeľaď latinsky: Rosaceae\n"
      "Čeľaď slovensky: ružovité\n"
      "Farba kvetu: biela\n"
      "Popis: Ker.\n";
  const auto plants = ParseSource(Rose() + "\n" + second, "src");
  ASSERT_EQ(plants.size(), 2u);
  // The records follow each other in the order of the source, each RecordSize bytes long.
  const std::string bytes = catalogue::CatalogueBytes(plants);
  ASSERT_EQ(bytes.size(), 2 * RecordSize);

  struct Field {
    std::size_t offset, size;
    std::string text;
  };
  // Each field is a length byte followed by its capacity of 50, 30 or 255 bytes, so its size is
  // capacity plus one. The six fields lie back to back from offset 0 to 471.
  const Field first[] = {
      {0, 51, "Rosa canina"},
      {51, 51, "Ru\x9E\x61 \x9A\xEDpov\xE1"},
      {102, 31, "Rosaceae"},
      {133, 31, "ru\x9Eovit\xE9"},
      {164, 256, "Ostnat\xFD ker.\r\n\x8A\xEDpky s\xFA \xE8\x65rven\xE9."},
      {420, 51, "bledoru\x9Eov\xE1"},
  };
  for (const Field& f : first) {
    SCOPED_TRACE(f.offset);
    // The length byte counts the bytes of Windows-1250 text. For "Rosa canina" it holds 11.
    EXPECT_EQ(static_cast<unsigned char>(bytes[f.offset]), f.text.size());
    EXPECT_EQ(bytes.substr(f.offset + 1, f.text.size()), f.text);
    // The bytes after the text up to the field's end must be zero. For "Rosa canina" that is 51 -
    // 1 - 11 = 39 bytes.
    const std::string rest = bytes.substr(f.offset + 1 + f.text.size(), f.size - 1 - f.text.size());
    EXPECT_EQ(rest, std::string(rest.size(), '\0'));
  }
  // The second record starts right behind the first.
  EXPECT_EQ(bytes.substr(RecordSize + 51, 10), "\x09Psia ru\x9E\x61");
  EXPECT_EQ(bytes.substr(RecordSize + 420, 6),
            "\x05"
            "biela");
}

// A text of exactly a field's capacity is stored whole; one character more is refused. The
// characters counted are Windows-1250 bytes, so "č" (two bytes in UTF-8) counts one.
struct CapacityCase {
  std::string key;
  std::size_t capacity;
};

class CatalogueCapacity : public testing::TestWithParam<CapacityCase> {};

// The source of one plant whose field `key` holds `value` (its other fields as in Rose()).
std::string WithField(const std::string& key, const std::string& value) {
  std::string text;
  const char* lines[] = {"Latinsky: Rosa canina",    "Slovensky: Ruža šípová",
                         "Čeľaď latinsky: Rosaceae", "Čeľaď slovensky: ružovité",
                         "Farba kvetu: bledoružová", "Popis: Ostnatý ker."};
  for (const char* line : lines) {
    const std::string l = line;
    // Only a line that starts with the key and a colon is replaced. "Latinsky:" therefore leaves
    // "Čeľaď latinsky:" alone.
    text += (l.starts_with(key + ":") ? key + ": " + value : l) + "\n";
  }
  return text;
}

TEST_P(CatalogueCapacity, FullFieldIsKeptAndOneMoreIsRefused) {
  const auto& [key, capacity] = GetParam();
  // "a" followed by capacity - 1 times "č" is capacity characters. In UTF-8 it is 2 × capacity - 1
  // bytes, 99 for a capacity of 50, so a count of UTF-8 bytes would refuse it.
  std::string full = "a";
  full += Repeat("č", capacity - 1);
  const auto plants = ParseSource(WithField(key, full), "src");
  ASSERT_EQ(plants.size(), 1u);
  const TPlantRecord rec = catalogue::MakeRecord(plants[0]);
  std::size_t stored = 0;
  // Exactly one of the six fields must hold the converted text at full length, which shows the
  // text was neither cut short nor put in a second field.
  for (const AnsiString& text :
       {rec.LatinName.Text(), rec.SlovakName.Text(), rec.LatinFamily.Text(),
        rec.SlovakFamily.Text(), rec.Characteristics.Text(), rec.FlowerColor.Text()})
    if (text == std::string("a").append(capacity - 1, '\xE8')) ++stored;
  EXPECT_EQ(stored, 1u) << "the full text is not in the record whole";

  // One "x" more makes capacity + 1 characters. The message must give that count, the limit and
  // the field.
  const std::string message = ErrorOf(WithField(key, full + "x"));
  EXPECT_NE(message.find("field \"" + key + "\""), std::string::npos) << message;
  EXPECT_NE(message.find(std::to_string(capacity + 1) + " characters"), std::string::npos)
      << message;
  EXPECT_NE(message.find("at most " + std::to_string(capacity)), std::string::npos) << message;
  // A plant whose Slovak name is at fault is named by its Latin name instead, as the
  // MissingSlovakNameNamesTheLatin case shows, so the check for the Slovak name is skipped.
  if (key != "Slovensky") {
    EXPECT_NE(message.find("plant \"Ruža šípová\""), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachField, CatalogueCapacity,
    testing::Values(CapacityCase{"Latinsky", 50}, CapacityCase{"Slovensky", 50},
                    CapacityCase{"Čeľaď latinsky", 30}, CapacityCase{"Čeľaď slovensky", 30},
                    CapacityCase{"Farba kvetu", 50}, CapacityCase{"Popis", 255}));

TEST(CatalogueSource, LineBreaksOfTheDescriptionCountTwoCharacters) {
  // 126 + CR LF + 127 = 255 characters: fits. One more in the second line: too long.
  const std::string first = Repeat("á", 126);
  // The second "Popis" line is appended after the block, so the description becomes 126 "á", then
  // CR LF, then 127 "b".
  const auto fits = WithField("Popis", first) + "Popis: " + Repeat("b", 127) + "\n";
  const auto plants = ParseSource(fits, "src");
  ASSERT_EQ(plants.size(), 1u);
  EXPECT_EQ(catalogue::MakeRecord(plants[0]).Characteristics.Length(), 255u);

  // With 128 "b" the total is 126 + 2 + 128 = 256 characters, one over the limit.
  const std::string message =
      ErrorOf(WithField("Popis", first) + "Popis: " + Repeat("b", 128) + "\n");
  EXPECT_NE(message.find("256 characters"), std::string::npos) << message;
}

struct RejectCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;  // each must appear in the message
};

class CatalogueRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(CatalogueRejects, WithAMessageNamingTheFault) {
  const std::string message = ErrorOf(GetParam().text);
  for (const std::string& part : GetParam().expected)
    EXPECT_NE(message.find(part), std::string::npos) << "\"" << part << "\" not in: " << message;
}

std::string Without(const std::string& key) {
  std::string text = Rose();
  const std::size_t at = text.find(key + ":");
  // Removes the first line that starts with the key and a colon, together with its line break.
  return text.erase(at, text.find('\n', at) + 1 - at);
}

const RejectCase kRejects[] = {
    {"UnknownKey", Rose() + "Vyska: 2 m\n", {"src:8:", "unknown key \"Vyska\"", "\"Popis\""}},
    {"LineWithoutKey", Rose() + "len text\n", {"src:8:", "\"Key: value\"", "len text"}},
    {"RepeatedKey", Rose() + "Latinsky: Rosa\n", {"src:8:", "\"Latinsky\" given twice"}},
    {"MissingColour",
     Without("Farba kvetu"),
     {"src:1:", "plant \"Ruža šípová\"", "field \"Farba kvetu\": missing"}},
    {"MissingSlovakNameNamesTheLatin",
     Without("Slovensky"),
     {"plant \"Rosa canina\"", "field \"Slovensky\": missing"}},
    {"MissingDescription", Rose().substr(0, Rose().find("Popis")), {"field \"Popis\": missing"}},
    {"EmptyValue", Rose("Farba kvetu:   "), {"src:5:", "field \"Farba kvetu\": empty"}},
    {"EmptyDescriptionLine", Rose() + "Popis:\n", {"src:8:", "field \"Popis\": empty"}},
    {"CharacterOutsideWindows1250",
     Rose("Farba kvetu: rødlig"),
     {"src:5:", "plant \"Ruža šípová\"", "field \"Farba kvetu\"", "\"ø\"", "U+00F8",
      "Windows-1250"}},
    {"CharacterOutsideTheBasicPlane",
     Rose() + "Popis: kvet 🌼\n",
     {"src:8:", "field \"Popis\"", "U+1F33C"}},
    {"Tab", Rose("Farba kvetu: biela\tmodrá"), {"field \"Farba kvetu\"", "control", "U+0009"}},
    // U+0081 has a byte in the table (so that every byte round-trips) but is no text.
    {"C1Control", Rose("Farba kvetu: biela\xC2\x81"), {"control", "U+0081"}},
    {"LoneContinuationByte", Rose("Farba kvetu: bi\x80la"), {"src:5:", "malformed UTF-8", "0x80"}},
    {"CutSequence", Rose("Farba kvetu: biel\xC3"), {"malformed UTF-8", "0xC3"}},
    {"CutThreeByteSequence", Rose("Farba kvetu: biel\xE2\x80 a"), {"malformed UTF-8", "0xE2"}},
    {"OverlongSlash", Rose("Farba kvetu: biela\xC0\xAF"), {"malformed UTF-8", "0xC0"}},
    {"OverlongThreeBytes", Rose("Farba kvetu: \xE0\x80\xAF"), {"malformed UTF-8", "0xE0"}},
    {"Surrogate", Rose("Farba kvetu: \xED\xA0\x80"), {"malformed UTF-8", "0xED"}},
    {"AboveUnicode", Rose("Farba kvetu: \xF4\x90\x80\x80"), {"malformed UTF-8", "0xF4"}},
    {"Latin1InsteadOfUtf8", Rose("Farba kvetu: \xE8\x65rven\xE1"), {"malformed UTF-8", "0xE8"}},
    {"SlashInSlovakName", WithField("Slovensky", "Ruža/šípová"), {"src:2:", "may not hold \"/\""}},
    {"SameSlovakNameTwice",
     Rose() + "\n" + Rose(),
     {"src:10:", "plant \"Ruža šípová\"", "second plant"}},
    {"NoPlants", "# nothing here\n\n\n", {"src: no plants"}},
    {"Empty", "", {"src: no plants"}},
};

// Each case's name becomes its test name, so the names must differ from each other and be valid
// test name characters.
INSTANTIATE_TEST_SUITE_P(Faults, CatalogueRejects, testing::ValuesIn(kRejects),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
