// SPDX-License-Identifier: GPL-3.0-or-later
// Plant records as CSV: what the export writes, what the import accepts from a spreadsheet,
// that records come back byte for byte, and the refusals with their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/plant_csv.h"
#include "data/plant_table.h"

namespace {

using plant_csv::ExportCsv;
using plant_csv::ImportCsv;

// UTF-8 text as Windows-1250 bytes; every character of the tests' texts has one.
AnsiString Ansi(std::string_view utf8) {
  // Decodes the UTF-8 by hand, one code point at a time, and maps each code point through the code
  // page; the text must be well-formed UTF-8, since continuation bytes are read without checks.
  AnsiString out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the count of continuation bytes: below 0x80 none, below 0xE0 one, below
    // 0xF0 two, otherwise three. For "č", encoded C4 8D, 0xC4 is below 0xE0, so extra is 1.
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits: 0x3F >> 1 is 0x1F for two-byte sequences, 0x0F
    // for three and 0x07 for four. For 0xC4 that gives 0x04.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    // Each continuation byte adds six bits: (0x04 << 6) | (0x8D & 0x3F) is 0x10D, the code point
    // of "č".
    for (std::size_t k = 1; k <= extra; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    // A negative result marks a character the code page lacks; the expectation fails the test but
    // does not stop the conversion.
    const int b = cp1250::FromUnicode(c);
    EXPECT_GE(b, 0) << "test text outside Windows-1250: " << utf8;
    out += static_cast<char>(b);
  }
  return out;
}

// A record as the program makes a new one: zero-filled, then the six texts stored.
TPlantRecord Record(const TPlantFields& f) {
  // Value-initialisation zeroes every byte first, so whatever lies behind each stored text is zero
  // and two records made here differ in their bytes only where their texts do.
  TPlantRecord rec{};
  StoreFields(rec, f);
  return rec;
}

// The six texts in record order (LatinName, SlovakName, LatinFamily, SlovakFamily,
// Characteristics, FlowerColor), each converted from UTF-8 to Windows-1250 bytes.
TPlantFields Fields(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                    std::string_view e, std::string_view f) {
  return TPlantFields{Ansi(a), Ansi(b), Ansi(c), Ansi(d), Ansi(e), Ansi(f)};
}

// Every export starts with this header and CR LF, so an expected export is this prefix followed by
// the rows.
const std::string kHeaderLine = std::string(plant_csv::kHeader) + "\r\n";

// --- Export, and back -----------------------------------------------------------------------

struct RoundTripCase {
  // Becomes the test's name suffix, so it holds letters and digits only.
  const char* name;
  // The record's texts, already in Windows-1250.
  TPlantFields fields;
  std::string row;  // the CSV row the export writes, CR LF included
};

// In each case, every field is quoted with inner quotes doubled and the text is written in UTF-8.
// An apostrophe leads a cell a spreadsheet would reinterpret, control bytes appear as their
// Unicode pictures, and CR LF stays a real line break only in the description. The import must
// undo all of this exactly.
std::vector<RoundTripCase> RoundTripCases() {
  // EveryFieldFull fills each field to its size: 50, 50, 30, 30, 255 and 50 bytes; the refusal
  // cases show that anything longer is rejected on import.
  return {
      {"Plain", Fields("Rosa canina", "Ruza sipova", "Rosaceae", "ruzovite", "Ker.", "ruzova"),
       "\"Rosa canina\",\"Ruza sipova\",\"Rosaceae\",\"ruzovite\",\"Ker.\",\"ruzova\"\r\n"},
      {"Diacritics",
       Fields("Lilium bulbiferum", "Ľalia cibuľkonosná", "Liliaceae", "ľaliovité",
              "Kôň, ďateľ, päť, vŕba, kĺb, ôsmy, Ťažký, ŽLTÝ.", "oranžová"),
       "\"Lilium bulbiferum\",\"Ľalia cibuľkonosná\",\"Liliaceae\",\"ľaliovité\","
       "\"Kôň, ďateľ, päť, vŕba, kĺb, ôsmy, Ťažký, ŽLTÝ.\",\"oranžová\"\r\n"},
      {"Commas", Fields("a,b", ",", "x,", ",y", "1, 2, 3", ",,"),
       "\"a,b\",\",\",\"x,\",\",y\",\"'1, 2, 3\",\",,\"\r\n"},
      {"Quotes", Fields("\"", "\"\"", "say \"hi\"", "„páperníky“", "\"begins", "ends\""),
       "\"\"\"\",\"\"\"\"\"\",\"say \"\"hi\"\"\",\"„páperníky“\",\"\"\"begins\",\"ends\"\"\"\r\n"},
      {"LineBreaksInTheDescription",
       Fields("Taraxacum", "Púpava", "Asteraceae", "astrovité", "Prvý riadok.\r\nDruhý.\r\n\r\n",
              "žltá"),
       "\"Taraxacum\",\"Púpava\",\"Asteraceae\",\"astrovité\",\"Prvý riadok.\r\nDruhý.\r\n\r\n\","
       "\"žltá\"\r\n"},
      // A row of empty cells only is dropped by a spreadsheet at the end of a sheet.
      {"EmptyFields", Fields("", "", "", "", "", ""), "\"\",\"'\",\"\",\"\",\"\",\"\"\r\n"},
      {"OneFieldNotEmpty", Fields("", "", "", "", "", "x"), "\"\",\"\",\"\",\"\",\"\",\"x\"\r\n"},
      {"SpacesKept", Fields(" a", "b ", "  ", "\t", " x y ", " "),
       "\" a\",\"b \",\"  \",\"␉\",\" x y \",\" \"\r\n"},
      {"EveryFieldFull",
       Fields(std::string(50, 'L'), std::string(50, 's'), std::string(30, 'F'),
              std::string(30, 'f'), std::string(255, 'c'), std::string(50, 'k')),
       "\"" + std::string(50, 'L') + "\",\"" + std::string(50, 's') + "\",\"" +
           std::string(30, 'F') + "\",\"" + std::string(30, 'f') + "\",\"" + std::string(255, 'c') +
           "\",\"" + std::string(50, 'k') + "\"\r\n"},
      // The euro sign and the five bytes the code page leaves undefined (kept as C1 controls).
      {"EveryHighByte", TPlantFields{"\x80\x81\x83\x88\x90\x98", "\x8A\x9A\xFF", "", "", "", ""},
       "\"€\u0081\u0083\u0088\u0090\u0098\",\"Šš˙\",\"\",\"\",\"\",\"\"\r\n"},
      // Texts a spreadsheet would run as formulas or turn into numbers and dates: a leading
      // apostrophe keeps each one text.
      {"Formulas",
       Fields("=1+1", "=HYPERLINK(\"x\";\"klik\")", "+420", "-5 °C", "@SUM(A1)",
              "=CMD|' /C calc'!A0"),
       "\"'=1+1\",\"'=HYPERLINK(\"\"x\"\";\"\"klik\"\")\",\"'+420\",\"'-5 °C\",\"'@SUM(A1)\","
       "\"'=CMD|' /C calc'!A0\"\r\n"},
      {"NumbersAndDates", Fields("0123", "1/2", "1e5", "12:30", "2026-01-02", "50 %"),
       "\"'0123\",\"'1/2\",\"'1e5\",\"'12:30\",\"'2026-01-02\",\"'50 %\"\r\n"},
      {"MoneyTruthValuesAndFractions", Fields("3,50 €", "TRUE", "nepravda", "1 1/2", "(7)", " 8 "),
       "\"'3,50 €\",\"'TRUE\",\"'nepravda\",\"'1 1/2\",\"'(7)\",\"' 8 \"\r\n"},
      {"AnApostropheOfItsOwnIsDoubled", Fields("'", "''x", "'0123", "x'", "", "'=1"),
       "\"''\",\"'''x\",\"''0123\",\"x'\",\"\",\"''=1\"\r\n"},
      {"TextsWithDigitsThatStayPlain",
       Fields("Rosa 2", "e", "Ruža 1.", "2 m vysoká", "Ker, 3 m.", "do 20 cm"),
       "\"Rosa 2\",\"e\",\"Ruža 1.\",\"2 m vysoká\",\"Ker, 3 m.\",\"do 20 cm\"\r\n"},
      // Control characters as their pictures; a tab first is no tab for the spreadsheet to
      // drop, so it needs no apostrophe.
      {"ControlCharactersAsTheirPictures",
       TPlantFields{"tab\there", "\tfarba", std::string("a\0b", 3), "\x7F\x1B", "", "\x01"},
       "\"tab␉here\",\"␉farba\",\"a␀b\",\"␡␛\",\"\",\"␁\"\r\n"},
      {"LineBreaksInANameAsTheirPictures", TPlantFields{"a\r\nb", "\n", "\r", "x\ry", "", ""},
       "\"a␍␊b\",\"␊\",\"␍\",\"x␍y\",\"\",\"\"\r\n"},
      // In the description only CR LF is a line break; a lone CR or LF keeps its one byte.
      {"LoneLineBreaksInTheDescription", Fields("a", "b", "c", "d", "x\ny\rz\r\n\n\r", "f"),
       "\"a\",\"b\",\"c\",\"d\",\"x␊y␍z\r\n␊␍\",\"f\"\r\n"},
      {"DescriptionFullOfLoneLineFeeds",
       Fields("a", "b", "c", "d", std::string(254, 'x') + "\n", "f"),
       "\"a\",\"b\",\"c\",\"d\",\"" + std::string(254, 'x') + "␊\",\"f\"\r\n"},
      {"DescriptionBeginningWithALineBreak", Fields("a", "b", "c", "d", "\r\nx", "f"),
       "\"a\",\"b\",\"c\",\"d\",\"'\r\nx\",\"f\"\r\n"},
  };
}

// Each RoundTripCase becomes one test of this fixture.
class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ExportWritesTheRowAndImportGivesBackTheRecordBytes) {
  const RoundTripCase& c = GetParam();
  // Because Record zero-fills, the round trip must reproduce the unused bytes behind each text,
  // not just the texts.
  const TPlantRecord original = Record(c.fields);
  const std::string csv = ExportCsv({original});
  // The whole output is compared, so the header and the row's closing CR LF are checked as well.
  EXPECT_EQ(csv, kHeaderLine + c.row);

  const std::vector<TPlantRecord> back = ImportCsv(csv);
  // ASSERT ends the test on a wrong count, so back[0] is never read from an empty vector.
  ASSERT_EQ(back.size(), 1u);
  // A whole-record comparison also requires the import to leave zeros behind each text.
  EXPECT_EQ(RecordBytes(back[0]), RecordBytes(original));
}

// The name generator returns the case's own name; gtest accepts only letters, digits and
// underscores there, and every name must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CsvExport, ManyRecordsKeepTheirOrderAndNoRecordsGiveTheHeaderAlone) {
  // No records export as the header alone, and the header alone imports as no records.
  EXPECT_EQ(ExportCsv({}), kHeaderLine);
  EXPECT_TRUE(ImportCsv(kHeaderLine).empty());

  std::vector<TPlantRecord> records;
  // MaxRecords distinct records, each with a CR LF in its description, check that a full catalogue
  // keeps its order through export and import; failures report records numbered from 1.
  for (int i = 0; i < MaxRecords; ++i) {
    const std::string n = std::to_string(i);
    records.push_back(Record(
        Fields(std::string("L") + n, std::string("Zebra ") + n, "", "", "riadok\r\nďalší", "")));
  }
  const std::vector<TPlantRecord> back = ImportCsv(ExportCsv(records));
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(RecordBytes(back[i]), RecordBytes(records[i])) << "record " << i + 1;
}

struct ApostropheCase {
  // The cell as it appears in the CSV, in UTF-8.
  std::string cell;
  // Whether NeedsApostrophe must answer yes.
  bool needed;
};

TEST(CsvExport, AnApostropheGoesBeforeFormulasNumbersDatesAndTruthValuesOnly) {
  // Cells that need an apostrophe start with =, +, -, @, an apostrophe, a tab or a line break, or
  // read as a number, date, time, percentage, amount or truth value, even with spaces around.
  // Cells that need none merely contain such characters or are words.
  const ApostropheCase cases[] = {
      {"=A1", true},      {"+1", true},         {"-", true},          {"@x", true},
      {"'", true},        {"\tx", true},        {"\r\nx", true},      {"\nx", true},
      {"0", true},        {"  12  ", true},     {"1.5", true},        {"1,5", true},
      {"1 000", true},    {"1\u00a0000", true}, {"1.1.", true},       {"1/2/26", true},
      {"10:30:15", true}, {"5%", true},         {"$5", true},         {"5 €", true},
      {"1E-3", true},     {"(1)", true},        {"True", true},       {"PRAVDA", true},
      {"false", true},    {"", false},          {" ", false},         {"e", false},
      {"E.", false},      {"%", false},         {"Rosa", false},      {"5 m", false},
      {"1. máj", false},  {"x=1", false},       {"TRUE LOVE", false}, {"a'", false},
      {"€", false},       {"12a", false},       {"Ruža 2", false},    {"10 : 1 pomer", false},
  };
  // The cell is printed with each failure because all cases run within one test.
  for (const ApostropheCase& c : cases)
    EXPECT_EQ(plant_csv::NeedsApostrophe(c.cell), c.needed) << "cell \"" << c.cell << "\"";
}

TEST(CsvExport, AThousandRecordsOfTheLongestCellsFitInTheSizeAnImportTakes) {
  // Every character three bytes long in UTF-8 (the euro sign, the control pictures) and an
  // apostrophe in front of every field.
  TPlantRecord longest{};
  // Each field is full and starts with a character that takes an apostrophe. The rest are 0x80,
  // NUL, 0x1F or 0x7F, which export as three UTF-8 bytes each (the euro sign or a control
  // picture), so the export is as long as it can get.
  StoreFields(longest, TPlantFields{"=" + std::string(49, '\x80'), "-" + std::string(49, '\0'),
                                    "@" + std::string(29, '\x80'), "+" + std::string(29, '\x1F'),
                                    "'" + std::string(254, '\x80'), "=" + std::string(49, '\x7F')});
  // MaxRecords copies of the one longest record.
  const std::vector<TPlantRecord> records(MaxRecords, longest);
  const std::string csv = ExportCsv(records);
  // The 3 is the UTF-8 byte-order mark a spreadsheet may put in front; the import's size limit
  // must still take the file.
  EXPECT_LE(csv.size() + 3, plant_csv::MaxCsvBytes()) << "with a byte-order mark";
  // A file of exactly this size must also import completely.
  EXPECT_EQ(ImportCsv(csv).size(), records.size());
  // The bound is no looser than it needs to be: besides the header's quotes, two bytes a
  // field (its first character here is a short one, after the apostrophe).
  EXPECT_EQ(csv.size() + 3 + 12 + std::size_t{2} * 6 * MaxRecords, plant_csv::MaxCsvBytes());
}

// --- Import of what spreadsheets and editors write ------------------------------------------

struct ImportCase {
  const char* name;
  std::string csv;
  // The records the import must give, built from UTF-8 through Fields.
  std::vector<TPlantFields> expected;
};

// A header ended by a bare LF, as other writers end their lines; the import must take LF, CR or CR
// LF.
const std::string kHeaderLf = std::string(plant_csv::kHeader) + "\n";

// These inputs differ from anything the export writes: unquoted fields, LF or CR row ends, a
// byte-order mark and blank lines. In a description, LF and lone CR become CR LF; one leading
// apostrophe is dropped, and control pictures turn back into their bytes.
std::vector<ImportCase> ImportCases() {
  // In DescriptionOfTwoLineBreaksAtItsLimit, 251 x's and two LFs become 251 + 2 × 2 = 255 bytes,
  // exactly the description's size.
  return {
      {"UnquotedFieldsLfRowEnds",
       kHeaderLf + "a,b,c,d,e,f\ng,h,i,j,k,l\n",
       {Fields("a", "b", "c", "d", "e", "f"), Fields("g", "h", "i", "j", "k", "l")}},
      {"NoLineBreakAtTheEnd", kHeaderLf + "a,b,c,d,e,f", {Fields("a", "b", "c", "d", "e", "f")}},
      {"CrRowEnds",
       std::string(plant_csv::kHeader) + "\ra,b,c,d,e,f\r",
       {Fields("a", "b", "c", "d", "e", "f")}},
      {"ByteOrderMark",
       "\xEF\xBB\xBF" + kHeaderLf + "á,b,c,d,e,f\n",
       {Fields("á", "b", "c", "d", "e", "f")}},
      {"EmptyLinesSkipped",
       "\n" + kHeaderLf + "\n\r\na,b,c,d,e,f\n\n",
       {Fields("a", "b", "c", "d", "e", "f")}},
      {"EmptyUnquotedFields", kHeaderLf + ",,,,,\n", {Fields("", "", "", "", "", "")}},
      {"LfInsideTheDescriptionBecomesCrLf",
       kHeaderLf + "a,b,c,d,\"x\ny\n\nz\",f\n",
       {Fields("a", "b", "c", "d", "x\r\ny\r\n\r\nz", "f")}},
      {"CrInsideTheDescriptionBecomesCrLf",
       kHeaderLf + "a,b,c,d,\"x\ry\r\nz\",f\n",
       {Fields("a", "b", "c", "d", "x\r\ny\r\nz", "f")}},
      {"DoubledQuotes",
       kHeaderLf + "\"\"\"a\"\"\",b,c,d,e,\"\"\n",
       {Fields("\"a\"", "b", "c", "d", "e", "")}},
      {"OneLeadingApostropheDropped",
       kHeaderLf + "'a,'',''b,'=1,\"'0123\",x'\n",
       {Fields("a", "'", "'b", "=1", "0123", "x'")}},
      {"ControlPicturesBecomeTheirBytes",
       kHeaderLf + "a␉b,␀,c,d,\"␍\n␊\",␡\n",
       {TPlantFields{"a\tb", std::string(1, '\0'), "c", "d", "\r\r\n\n", "\x7F"}}},
      {"DescriptionOfTwoLineBreaksAtItsLimit",
       kHeaderLf + "a,b,c,d,\"" + std::string(251, 'x') + "\n\n\",f\n",
       {Fields("a", "b", "c", "d", std::string(251, 'x') + "\r\n\r\n", "f")}},
  };
}

// Each ImportCase becomes one test of this fixture.
class CsvImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(CsvImportTest, GivesTheRecords) {
  const ImportCase& c = GetParam();
  // Records are compared with freshly zero-filled ones, so the import must leave nothing behind
  // the texts.
  const std::vector<TPlantRecord> records = ImportCsv(c.csv);
  ASSERT_EQ(records.size(), c.expected.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(RecordBytes(records[i]), RecordBytes(Record(c.expected[i]))) << "record " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvImportTest, ::testing::ValuesIn(ImportCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Refusals -------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::string csv;
  // The exception's exact text; rows are CSV records counted from the header as 1.
  std::string message;
};

// One valid six-field row, used as filler so the bad row falls on a known row number.
const std::string kGood = "a,b,c,d,e,f\n";

// Every refusal throws ECsvError with a Slovak message naming the row and, where one is at fault,
// the field.
std::vector<RefusalCase> RefusalCases() {
  return {
      {"LatinNameTooLong", kHeaderLf + kGood + std::string(51, 'L') + ",b,c,d,e,f\n",
       "riadok 3, pole LatinName: text má 51 znakov, do poľa sa zmestí najviac 50"},
      {"SlovakFamilyTooLongInCharactersNotBytes",
       kHeaderLf + "a,b,c," +
           [] {
             // A lambda called at once builds 31 copies of the two-byte UTF-8 "č" inside the
             // initializer list.
             std::string s;
             for (int i = 0; i < 31; ++i) s += "č";
             return s;
           }() +
           ",e,f\n",
       "riadok 2, pole SlovakFamily: text má 31 znakov, do poľa sa zmestí najviac 30"},
      {"DescriptionTooLongByItsLineBreaks",
       kHeaderLf + "a,b,c,d,\"" + std::string(254, 'x') + "\n\",f\n",
       "riadok 2, pole Characteristics: text má 256 znakov (každé zalomenie riadka sa počíta "
       "za dva), do poľa sa zmestí najviac 255"},
      {"CharacterOutsideWindows1250", kHeaderLf + "a,Señorita,c,d,e,f\n",
       "riadok 2, pole SlovakName: znak „ñ“ (U+00F1) sa nedá zapísať v kódovaní Windows-1250"},
      {"EmojiOutsideWindows1250", kHeaderLf + kGood + kGood + "a,b,c,d,e,\"žltá 🌻\"\n",
       "riadok 4, pole FlowerColor: znak „🌻“ (U+1F33B) sa nedá zapísať v kódovaní "
       "Windows-1250"},
      {"NotUtf8", kHeaderLf + "a,b,c,d,\"vysok\xE1\",f\n",
       "riadok 2, pole Characteristics: text nie je v kódovaní UTF-8 (uložte súbor ako CSV v "
       "UTF-8)"},
      {"LineBreakInAName", kHeaderLf + "a,\"b\nc\",c,d,e,f\n",
       "riadok 2, pole SlovakName: zalomenie riadka patrí len do opisu (Characteristics)"},
      {"RowNumberAndFileLineDiffer", kHeaderLf + "a,b,c,d,\"1\n2\n3\",f\n" + "a,b,c,d,e,f,g\n",
       "riadok 3 (v súbore riadok 5): má 7 polí, rastlina ich má 6"},
      {"TooFewFields", kHeaderLf + "a,b,c,d,e\n", "riadok 2: má 5 polí, rastlina ich má 6"},
      {"WrongHeader", "Latin,Slovak,LatinFamily,SlovakFamily,Characteristics,FlowerColor\n",
       "riadok 1: prvý riadok musí byť hlavička " + std::string(plant_csv::kHeader)},
      {"HeaderMissing", kGood,
       "riadok 1: prvý riadok musí byť hlavička " + std::string(plant_csv::kHeader)},
      {"EmptyFile", "",
       "riadok 1: prvý riadok musí byť hlavička " + std::string(plant_csv::kHeader)},
      {"QuoteNeverClosed", kHeaderLf + kGood + "a,b,c,d,\"opis\nbez konca,f\n",
       "riadok 3, pole Characteristics: úvodzovky otvorené na začiatku poľa sa nikde nezatvárajú"},
      {"TextAfterTheClosingQuote", kHeaderLf + "\"a\"b,b,c,d,e,f\n",
       "riadok 2, pole LatinName: za zatvárajúcimi úvodzovkami smie byť len čiarka alebo "
       "koniec riadka"},
      {"TabInAName", kHeaderLf + "a,b\tc,c,d,e,f\n",
       "riadok 2, pole SlovakName: riadiaci znak U+0009 (tabulátor) do textu nepatrí; ak ho v "
       "texte naozaj chcete, napíšte namiesto neho značku „␉“ (U+2409)"},
      {"TabInTheDescription", kHeaderLf + "a,b,c,d,\"x\ty\",f\n",
       "riadok 2, pole Characteristics: riadiaci znak U+0009 (tabulátor) do textu nepatrí; ak "
       "ho v texte naozaj chcete, napíšte namiesto neho značku „␉“ (U+2409)"},
      {"NulInAName", kHeaderLf + kGood + std::string("a\0b,b,c,d,e,f\n", 14),
       "riadok 3, pole LatinName: riadiaci znak U+0000 do textu nepatrí; ak ho v texte naozaj "
       "chcete, napíšte namiesto neho značku „␀“ (U+2400)"},
      {"DeleteInAColour", kHeaderLf + "a,b,c,d,e,\"\x7F\"\n",
       "riadok 2, pole FlowerColor: riadiaci znak U+007F do textu nepatrí; ak ho v texte "
       "naozaj chcete, napíšte namiesto neho značku „␡“ (U+2421)"},
      {"C1ControlTheCodePageLacksShown", kHeaderLf + "a,\"Ne\u0085l\",c,d,e,f\n",
       "riadok 2, pole SlovakName: znak „▯“ (U+0085) sa nedá zapísať v kódovaní Windows-1250"},
      {"ApostropheMakesNoRoom", kHeaderLf + "'" + std::string(51, 'L') + ",b,c,d,e,f\n",
       "riadok 2, pole LatinName: text má 51 znakov, do poľa sa zmestí najviac 50"},
      // Saved with semicolons or tabs between the fields: said in so many words, with how
      // to save it with commas.
      {"SemicolonsBetweenQuotedFields",
       "\"LatinName\";\"SlovakName\";\"LatinFamily\";\"SlovakFamily\";\"Characteristics\";"
       "\"FlowerColor\"\r\n\"a\";\"b\";\"c\";\"d\";\"e\";\"f\"\r\n",
       "riadok 1: súbor nie je oddelený čiarkami, polia v ňom oddeľujú bodkočiarky (;). V "
       "LibreOffice Calc ho uložte znova: File → Save As…, typ súboru „Text CSV (.csv)“, "
       "zaškrtnite Edit filter settings a v dialógu exportu zvoľte Field delimiter „,“ (čiarka)"},
      {"SemicolonsUnquoted",
       "\xEF\xBB\xBFLatinName;SlovakName;LatinFamily;SlovakFamily;Characteristics;FlowerColor\n"
       "a;b;c;d;e;f\n",
       "riadok 1: súbor nie je oddelený čiarkami, polia v ňom oddeľujú bodkočiarky (;). V "
       "LibreOffice Calc ho uložte znova: File → Save As…, typ súboru „Text CSV (.csv)“, "
       "zaškrtnite Edit filter settings a v dialógu exportu zvoľte Field delimiter „,“ (čiarka)"},
      {"Tabs", "LatinName\tSlovakName\tLatinFamily\tSlovakFamily\tCharacteristics\tFlowerColor\n",
       "riadok 1: súbor nie je oddelený čiarkami, polia v ňom oddeľujú tabulátory. V "
       "LibreOffice Calc ho uložte znova: File → Save As…, typ súboru „Text CSV (.csv)“, "
       "zaškrtnite Edit filter settings a v dialógu exportu zvoľte Field delimiter „,“ (čiarka)"},
      {"SemicolonsInAnotherHeader", "Meno;Farba\na;b\n",
       "riadok 1: prvý riadok musí byť hlavička " + std::string(plant_csv::kHeader)},
      {"QuoteInsideAnUnquotedField", kHeaderLf + "a,b,c,d,5\" vysoká,f\n",
       "riadok 2, pole Characteristics: úvodzovka v poli, ktoré nie je celé v úvodzovkách (v "
       "úvodzovkách sa píše zdvojená: \"\")"},
  };
}

// Each RefusalCase becomes one test of this fixture.
class CsvRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CsvRefusalTest, NamesTheRowAndTheField) {
  const RefusalCase& c = GetParam();
  try {
    // The result is discarded; only whether the call throws matters.
    ImportCsv(c.csv);
    // FAIL returns from the test body instead of throwing, so the catch runs only when ImportCsv
    // throws.
    FAIL() << "accepted";
  } catch (const plant_csv::ECsvError& e) {
    // The whole text is compared, so any change of wording fails the case.
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CsvImport, TakesAThousandPlantsAndRefusesOneMore) {
  std::string csv = kHeaderLf;
  for (int i = 0; i < MaxRecords; ++i) csv += kGood;
  // Exactly MaxRecords rows are accepted.
  EXPECT_EQ(ImportCsv(csv).size(), static_cast<std::size_t>(MaxRecords));
  // One more row makes 1001 plants; it sits on CSV row 1002 because the header is row 1.
  csv += kGood;
  try {
    ImportCsv(csv);
    FAIL() << "accepted 1001 plants";
  } catch (const plant_csv::ECsvError& e) {
    EXPECT_EQ(std::string(e.what()),
              "riadok 1002: rastlín je 1001, databáza ich udrží najviac 1000");
  }
}

// --- What an import changes -----------------------------------------------------------------

struct ChangesCase {
  const char* name;
  std::vector<TPlantFields> current;
  // The records an import would bring, in CSV row order.
  std::vector<TPlantFields> incoming;
  // The expected report lines, in order; an empty list means no line at all.
  std::vector<std::string> lines;
  // The text Summary() must return.
  std::string summary;
  bool same = false;  // nothing to write
};

// The variants change one or two fields of the rose to test pairing. A record renamed in Slovak
// still pairs by its Latin name, and among equal names the records with identical texts pair
// before edited ones.
std::vector<ChangesCase> ChangesCases() {
  const TPlantFields rose =
      Fields("Rosa canina", "Ruža šípová", "Rosaceae", "ružovité", "Ker.", "ružová");
  TPlantFields redRose = rose;
  redRose.FlowerColor = Ansi("červená");
  // The CR LF in this description is shown as ↵ in the report.
  redRose.Characteristics = Ansi("Ker,\r\nvysoký.");
  TPlantFields yellowRedRose = redRose;
  yellowRedRose.FlowerColor = Ansi("žltá");
  TPlantFields renamedRose = rose;
  renamedRose.SlovakName = Ansi("Šípka");
  const TPlantFields lily = Fields("Lilium", "Ľalia", "Liliaceae", "ľaliovité", "", "biela");
  const TPlantFields unnamed = Fields("Taraxacum", "", "", "", "", "");
  // The Slovak name carries terminal escape sequences, which the report must show as control
  // pictures and never emit raw.
  const TPlantFields evil = Fields("Evil", "Evil\x1B]0;TITLE\x07\x1B[2J", "", "", "", "");
  TPlantFields renamedEvil = evil;
  // Assigned without Ansi, since these ASCII and escape bytes are the same in both encodings.
  renamedEvil.SlovakName = "Evil\x1B[31m";
  // U+0081 and U+0098 become the code page's undefined bytes 0x81 and 0x98, which the report shows
  // as ▯.
  const TPlantFields undefined = Fields("Papaver", "Mak\u0081\u0098", "", "", "", "");
  // Row numbers in the lines count incoming CSV rows with the header as row 1; removed plants get
  // no row.
  return {
      {"NothingChanges",
       {rose, lily},
       {rose, lily},
       {},
       "Spolu: pridá 0, odstráni 0, zmení 0, bez zmeny 2.",
       true},
      {"OnlyTheOrder",
       {rose, lily},
       {lily, rose},
       {},
       "Spolu: pridá 0, odstráni 0, zmení 0, bez zmeny 2. Zmení sa len poradie rastlín (program "
       "ich pri štarte aj tak zoradí podľa slovenského názvu)."},
      {"OneColourAndDescription",
       {lily, rose},
       {lily, redRose},
       {"zmení: Ruža šípová (riadok 3)", "  Characteristics: „Ker.“ → „Ker,↵vysoký.“",
        "  FlowerColor: „ružová“ → „červená“"},
       "Spolu: pridá 0, odstráni 0, zmení 1, bez zmeny 1."},
      {"AddedAndRemoved",
       {rose},
       {lily, unnamed},
       {"pridá: Ľalia (riadok 2)", "pridá: (bez slovenského názvu) (riadok 3)",
        "odstráni: Ruža šípová"},
       "Spolu: pridá 2, odstráni 1, zmení 0, bez zmeny 0."},
      {"RenamedInSlovakIsPairedByItsLatinName",
       {lily, rose},
       {renamedRose, lily},
       {"zmení: Ruža šípová → Šípka (riadok 2)", "  SlovakName: „Ruža šípová“ → „Šípka“"},
       "Spolu: pridá 0, odstráni 0, zmení 1, bez zmeny 1."},
      {"EqualNamesPairWithTheSameTextsFirst",
       {rose, rose},
       {rose, redRose, rose},
       {"pridá: Ruža šípová (riadok 3)"},
       "Spolu: pridá 1, odstráni 0, zmení 0, bez zmeny 2."},
      {"SwappedEqualNamesAreOnlyTheOrder",
       {rose, redRose},
       {redRose, rose},
       {},
       "Spolu: pridá 0, odstráni 0, zmení 0, bez zmeny 2. Zmení sa len poradie rastlín (program "
       "ich pri štarte aj tak zoradí podľa slovenského názvu)."},
      {"SwappedEqualNamesOneEditedPairByTheirOtherTexts",
       {rose, redRose},
       {yellowRedRose, rose},
       {"zmení: Ruža šípová (riadok 2)", "  FlowerColor: „červená“ → „žltá“"},
       "Spolu: pridá 0, odstráni 0, zmení 1, bez zmeny 1."},
      {"IntoAnEmptyCatalogue",
       {},
       {rose},
       {"pridá: Ruža šípová (riadok 2)"},
       "Spolu: pridá 1, odstráni 0, zmení 0, bez zmeny 0."},
      // A name that would set a terminal's title and clear its screen, and the undefined bytes
      // of the code page (C1 controls in Unicode): shown, in every kind of line.
      {"NamesWithControlsShownAsPictures",
       {evil, undefined},
       {renamedEvil, Fields("Morus", "Mor\u0090", "", "", "", "")},
       {"zmení: Evil␛]0;TITLE␇␛[2J → Evil␛[31m (riadok 2)",
        "  SlovakName: „Evil␛]0;TITLE␇␛[2J“ → „Evil␛[31m“", "pridá: Mor▯ (riadok 3)",
        "odstráni: Mak▯▯"},
       "Spolu: pridá 1, odstráni 1, zmení 1, bez zmeny 0."},
  };
}

class CompareCataloguesTest : public ::testing::TestWithParam<ChangesCase> {};

TEST_P(CompareCataloguesTest, NamesEachPlantAndItsChangedFields) {
  const ChangesCase& c = GetParam();
  std::vector<TPlantRecord> current;
  std::vector<TPlantRecord> incoming;
  for (const TPlantFields& f : c.current) current.push_back(Record(f));
  for (const TPlantFields& f : c.incoming) incoming.push_back(Record(f));
  // The catalogue in memory comes first, the imported one second.
  const plant_csv::TImportChanges changes = plant_csv::CompareCatalogues(current, incoming);
  EXPECT_EQ(changes.Lines, c.lines);
  EXPECT_EQ(changes.Summary(), c.summary);
  // A change of order alone leaves SameTexts false, as OnlyTheOrder shows, so that catalogue is
  // still written.
  EXPECT_EQ(changes.SameTexts, c.same);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareCataloguesTest, ::testing::ValuesIn(ChangesCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CompareCatalogues, RemnantBytesBehindTheTextsAreNoChange) {
  TPlantRecord old = Record(Fields("Rosa canina", "Ruža", "", "", "", "ružová"));
  // Store writes the shorter text over the longer one, so two bytes of "ružová" stay behind "žltá"
  // and the record's bytes no longer match a zero-filled one.
  old.FlowerColor.Store(Ansi("žltá"));  // "ružová" leaves its last two letters behind
  // The round trip yields a zero-filled record with the same texts.
  const std::vector<TPlantRecord> back = ImportCsv(ExportCsv({old}));
  // Establishes that the bytes really differ, so the next check tests something.
  ASSERT_NE(RecordBytes(back[0]), RecordBytes(old));
  // Catalogues are compared by their texts, not by raw record bytes.
  EXPECT_TRUE(plant_csv::CompareCatalogues({old}, back).SameTexts);
}

// Each changed field's old and new text: whole where short, around the change where long,
// control characters visible; and a warning where the new text looks like what a
// spreadsheet made of a text the export had marked as one.
struct FieldChangeCase {
  const char* name;
  std::size_t field;  // 0 LatinName ... 5 FlowerColor
  std::string old;
  std::string now;
  // The expected detail line without its two-space indent.
  std::string line;
  // Whether the spreadsheet warning must follow the detail line.
  bool warning;
};

// A long text is cut to 20 characters on either side of its change, with an ellipsis at each cut
// end; a long changed stretch keeps its first 60 and last 30 characters. The warning appears only
// where the old text was one the export marks and the new text looks like a number or a result:
// "0042" to "42" warns, while "biela" to "42" does not.
std::vector<FieldChangeCase> FieldChangeCases() {
  const std::string as(100, 'a');
  const std::string bs(100, 'b');
  const std::string a20(20, 'a');
  const std::string b20(20, 'b');
  // c19 then "x" places the change 20 characters after the LF, so the left context starts at that
  // LF; the cut then takes its CR too and shows both as one ↵.
  const std::string c19(19, 'c');
  return {
      {"Colour", 5, "biela", "ružová", "FlowerColor: „biela“ → „ružová“", false},
      {"EmptiedAndFilled", 3, "", "ružovité", "SlovakFamily: „“ → „ružovité“", false},
      {"LineBreaksAndTabsVisible", 4, "Ker.\r\nVysoký.", "Ker.\r\n\tVysoký.\n",
       "Characteristics: „Ker.↵Vysoký.“ → „Ker.↵␉Vysoký.␊“", false},
      {"LongTextAroundTheChange", 4, as + "biela" + bs, as + "ružová" + bs,
       "Characteristics: „…" + a20 + "biela" + b20 + "…“ → „…" + a20 + "ružová" + b20 + "…“",
       false},
      {"LongTextChangedAtItsStart", 4, "x" + as + bs, "y" + as + bs,
       "Characteristics: „x" + a20 + "…“ → „y" + a20 + "…“", false},
      // The change 20 characters behind a CR LF's LF: the cut takes the CR too.
      {"LongTextCutKeepsALineBreakWhole", 4, std::string(79, 'a') + "\r\n" + c19 + "x" + bs,
       std::string(79, 'a') + "\r\n" + c19 + "y" + bs,
       "Characteristics: „…↵" + c19 + "x" + b20 + "…“ → „…↵" + c19 + "y" + b20 + "…“", false},
      {"LongStretchChanged", 4, std::string(200, 'o'), std::string(200, 'n'),
       "Characteristics: „" + std::string(60, 'o') + "…" + std::string(30, 'o') + "“ → „" +
           std::string(60, 'n') + "…" + std::string(30, 'n') + "“",
       false},
      {"LeadingZerosDropped", 5, "0042", "42", "FlowerColor: „0042“ → „42“", true},
      {"DateCompleted", 3, "12.5.", "12.05.2026", "SlovakFamily: „12.5.“ → „12.05.2026“", true},
      {"FormulaCalculated", 0, "=1+1", "2", "LatinName: „=1+1“ → „2“", true},
      {"NumberTypedOverAText", 5, "biela", "42", "FlowerColor: „biela“ → „42“", false},
      {"EscapesAndUndefinedBytesVisible", 5, "biela\x1B[2J", "biela\u0083\u0088",
       "FlowerColor: „biela␛[2J“ → „biela▯▯“", false},
      {"MarkedTextEditedIntoWords", 5, "0042", "štyridsaťdva",
       "FlowerColor: „0042“ → „štyridsaťdva“", false},
  };
}

class FieldChangeTest : public ::testing::TestWithParam<FieldChangeCase> {};

TEST_P(FieldChangeTest, ShowsTheOldAndTheNewText) {
  const FieldChangeCase& c = GetParam();
  // A base record in which each case replaces only one field.
  TPlantFields old = Fields("Rosa canina", "Ruža šípová", "Rosaceae", "ružovité", "Ker.", "ružová");
  TPlantFields now = old;
  // Pointer tables select the field by c.field in record order, so one case can change any field.
  AnsiString* oldField[] = {&old.LatinName,    &old.SlovakName,      &old.LatinFamily,
                            &old.SlovakFamily, &old.Characteristics, &old.FlowerColor};
  AnsiString* newField[] = {&now.LatinName,    &now.SlovakName,      &now.LatinFamily,
                            &now.SlovakFamily, &now.Characteristics, &now.FlowerColor};
  *oldField[c.field] = Ansi(c.old);
  *newField[c.field] = Ansi(c.now);
  // One record on each side; they pair because the Slovak name stays the same, except where the
  // case itself changes it.
  const plant_csv::TImportChanges changes =
      plant_csv::CompareCatalogues({Record(old)}, {Record(now)});
  // The record is the first CSV row after the header, row 2, and its Slovak name heads the change.
  std::vector<std::string> expected = {"zmení: Ruža šípová (riadok 2)", "  " + c.line};
  // The warning names the field, taken as the text of the detail line up to its first colon.
  if (c.warning)
    expected.push_back("  pozor: nový text poľa " + c.line.substr(0, c.line.find(':')) +
                       " vyzerá ako číslo, dátum alebo výsledok vzorca, ktorý z pôvodného textu "
                       "urobil tabuľkový procesor; ak ste ho nemenili, otvorte CSV znova so "
                       "zaškrtnutou voľbou „Pole v úvodzovkách formátovať ako text“ (Format "
                       "quoted field as text)");
  EXPECT_EQ(changes.Lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldChangeTest, ::testing::ValuesIn(FieldChangeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
