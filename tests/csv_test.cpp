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
  AnsiString out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    const int b = cp1250::FromUnicode(c);
    EXPECT_GE(b, 0) << "test text outside Windows-1250: " << utf8;
    out += static_cast<char>(b);
  }
  return out;
}

// A record as the program makes a new one: zero-filled, then the six texts stored.
TPlantRecord Record(const TPlantFields& f) {
  TPlantRecord rec{};
  StoreFields(rec, f);
  return rec;
}

TPlantFields Fields(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                    std::string_view e, std::string_view f) {
  return TPlantFields{Ansi(a), Ansi(b), Ansi(c), Ansi(d), Ansi(e), Ansi(f)};
}

const std::string kHeaderLine = std::string(plant_csv::kHeader) + "\r\n";

// --- Export, and back -----------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  TPlantFields fields;
  std::string row;  // the CSV row the export writes, CR LF included
};

std::vector<RoundTripCase> RoundTripCases() {
  return {
      {"Plain", Fields("Rosa canina", "Ruza sipova", "Rosaceae", "ruzovite", "Ker.", "ruzova"),
       "\"Rosa canina\",\"Ruza sipova\",\"Rosaceae\",\"ruzovite\",\"Ker.\",\"ruzova\"\r\n"},
      {"Diacritics",
       Fields("Lilium bulbiferum", "Ľalia cibuľkonosná", "Liliaceae", "ľaliovité",
              "Kôň, ďateľ, päť, vŕba, kĺb, ôsmy, Ťažký, ŽLTÝ.", "oranžová"),
       "\"Lilium bulbiferum\",\"Ľalia cibuľkonosná\",\"Liliaceae\",\"ľaliovité\","
       "\"Kôň, ďateľ, päť, vŕba, kĺb, ôsmy, Ťažký, ŽLTÝ.\",\"oranžová\"\r\n"},
      {"Commas", Fields("a,b", ",", "x,", ",y", "1, 2, 3", ",,"),
       "\"a,b\",\",\",\"x,\",\",y\",\"1, 2, 3\",\",,\"\r\n"},
      {"Quotes", Fields("\"", "\"\"", "say \"hi\"", "„páperníky“", "\"begins", "ends\""),
       "\"\"\"\",\"\"\"\"\"\",\"say \"\"hi\"\"\",\"„páperníky“\",\"\"\"begins\",\"ends\"\"\"\r\n"},
      {"LineBreaksInTheDescription",
       Fields("Taraxacum", "Púpava", "Asteraceae", "astrovité", "Prvý riadok.\r\nDruhý.\r\n\r\n",
              "žltá"),
       "\"Taraxacum\",\"Púpava\",\"Asteraceae\",\"astrovité\",\"Prvý riadok.\r\nDruhý.\r\n\r\n\","
       "\"žltá\"\r\n"},
      {"EmptyFields", Fields("", "", "", "", "", ""), "\"\",\"\",\"\",\"\",\"\",\"\"\r\n"},
      {"SpacesKept", Fields(" a", "b ", "  ", "\t", " x y ", " "),
       "\" a\",\"b \",\"  \",\"\t\",\" x y \",\" \"\r\n"},
      {"EveryFieldFull",
       Fields(std::string(50, 'L'), std::string(50, 's'), std::string(30, 'F'),
              std::string(30, 'f'), std::string(255, 'c'), std::string(50, 'k')),
       "\"" + std::string(50, 'L') + "\",\"" + std::string(50, 's') + "\",\"" +
           std::string(30, 'F') + "\",\"" + std::string(30, 'f') + "\",\"" + std::string(255, 'c') +
           "\",\"" + std::string(50, 'k') + "\"\r\n"},
      // The euro sign and the five bytes the code page leaves undefined (kept as C1 controls).
      {"EveryHighByte", TPlantFields{"\x80\x81\x83\x88\x90\x98", "\x8A\x9A\xFF", "", "", "", ""},
       "\"€\u0081\u0083\u0088\u0090\u0098\",\"Šš˙\",\"\",\"\",\"\",\"\"\r\n"},
  };
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ExportWritesTheRowAndImportGivesBackTheRecordBytes) {
  const RoundTripCase& c = GetParam();
  const TPlantRecord original = Record(c.fields);
  const std::string csv = ExportCsv({original});
  EXPECT_EQ(csv, kHeaderLine + c.row);

  const std::vector<TPlantRecord> back = ImportCsv(csv);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(RecordBytes(back[0]), RecordBytes(original));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTest, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CsvExport, ManyRecordsKeepTheirOrderAndNoRecordsGiveTheHeaderAlone) {
  EXPECT_EQ(ExportCsv({}), kHeaderLine);
  EXPECT_TRUE(ImportCsv(kHeaderLine).empty());

  std::vector<TPlantRecord> records;
  for (int i = 0; i < MaxRecords; ++i)
    records.push_back(Record(Fields("L" + std::to_string(i), "Zebra " + std::to_string(i), "", "",
                                    "riadok\r\nďalší", "")));
  const std::vector<TPlantRecord> back = ImportCsv(ExportCsv(records));
  ASSERT_EQ(back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(RecordBytes(back[i]), RecordBytes(records[i])) << "record " << i + 1;
}

// --- Import of what spreadsheets and editors write ------------------------------------------

struct ImportCase {
  const char* name;
  std::string csv;
  std::vector<TPlantFields> expected;
};

const std::string kHeaderLf = std::string(plant_csv::kHeader) + "\n";

std::vector<ImportCase> ImportCases() {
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
      {"DescriptionOfTwoLineBreaksAtItsLimit",
       kHeaderLf + "a,b,c,d,\"" + std::string(251, 'x') + "\n\n\",f\n",
       {Fields("a", "b", "c", "d", std::string(251, 'x') + "\r\n\r\n", "f")}},
  };
}

class CsvImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(CsvImportTest, GivesTheRecords) {
  const ImportCase& c = GetParam();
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
  std::string message;
};

const std::string kGood = "a,b,c,d,e,f\n";

std::vector<RefusalCase> RefusalCases() {
  return {
      {"LatinNameTooLong", kHeaderLf + kGood + std::string(51, 'L') + ",b,c,d,e,f\n",
       "riadok 3, pole LatinName: text má 51 znakov, do poľa sa zmestí najviac 50"},
      {"SlovakFamilyTooLongInCharactersNotBytes",
       kHeaderLf + "a,b,c," +
           [] {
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
      {"QuoteInsideAnUnquotedField", kHeaderLf + "a,b,c,d,5\" vysoká,f\n",
       "riadok 2, pole Characteristics: úvodzovka v poli, ktoré nie je celé v úvodzovkách (v "
       "úvodzovkách sa píše zdvojená: \"\")"},
  };
}

class CsvRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CsvRefusalTest, NamesTheRowAndTheField) {
  const RefusalCase& c = GetParam();
  try {
    ImportCsv(c.csv);
    FAIL() << "accepted";
  } catch (const plant_csv::ECsvError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CsvImport, TakesAThousandPlantsAndRefusesOneMore) {
  std::string csv = kHeaderLf;
  for (int i = 0; i < MaxRecords; ++i) csv += kGood;
  EXPECT_EQ(ImportCsv(csv).size(), static_cast<std::size_t>(MaxRecords));
  csv += kGood;
  try {
    ImportCsv(csv);
    FAIL() << "accepted 1001 plants";
  } catch (const plant_csv::ECsvError& e) {
    EXPECT_EQ(std::string(e.what()),
              "riadok 1002: rastlín je 1001, databáza ich udrží najviac 1000");
  }
}

}  // namespace
