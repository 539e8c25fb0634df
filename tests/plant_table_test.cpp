// The plant table over real files in a temporary folder: loading, saving, appending,
// overwriting, sorting, and the backup kept after a load that failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/plant_table.h"
#include "tests/data_test_files.h"

namespace {

using namespace data_test;

// Every slot of the table is zero: the table is empty, not merely counted so.
bool AllSlotsZero() {
  static const auto zero = RecordBytes(TPlantRecord{});
  for (int k = 1; k <= MaxRecords; ++k)
    if (RecordBytes(Records[k]) != zero) return false;
  return true;
}

std::vector<TPlantRecord> Numbered(int n) {
  std::vector<TPlantRecord> recs;
  for (int i = 0; i < n; ++i)
    recs.push_back(MakeRecord("Rastlina " + std::to_string(i), "Planta " + std::to_string(i),
                              "opis\r\n" + std::string(static_cast<std::size_t>(i % 200), 'x')));
  return recs;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetTable(); }
  void TearDown() override { ResetTable(); }
  TempDir dir;
};

// ---------------------------------------------------------------------------------------
// Loading

struct LoadCase {
  const char* what;
  std::function<std::string(TempDir&)> make;  // makes the fixture, returns the name to load
  int code;                                   // 0: loads; -1: ETableError
  const char* message;
  int count;  // records after the load
};

const LoadCase kLoadCases[] = {
    {"MissingFile", [](TempDir& d) { return d / "Zoznam"; }, 2, "File not found", 0},
    {"EmptyFile",
     [](TempDir& d) {
       WriteFile(d / "Zoznam", {});
       return d / "Zoznam";
     },
     0, "", 0},
    {"ThreeRecords",
     [](TempDir& d) {
       WriteFile(d / "Zoznam", FileOf(Numbered(3)));
       return d / "Zoznam";
     },
     0, "", 3},
    {"ExactlyMaxRecords",
     [](TempDir& d) {
       WriteFile(d / "Zoznam", FileOf(Numbered(MaxRecords)));
       return d / "Zoznam";
     },
     0, "", MaxRecords},
    {"OneByteBehindTheRecords",
     [](TempDir& d) {
       Bytes b = FileOf(Numbered(2));
       b.push_back('x');
       WriteFile(d / "Zoznam", b);
       return d / "Zoznam";
     },
     100, "Read beyond end of file", 0},
    {"LastRecordOneByteShort",
     [](TempDir& d) {
       Bytes b = FileOf(Numbered(3));
       b.pop_back();
       WriteFile(d / "Zoznam", b);
       return d / "Zoznam";
     },
     100, "Read beyond end of file", 0},
    {"ShorterThanOneRecord",
     [](TempDir& d) {
       WriteFile(d / "Zoznam", Bytes(100, 'a'));
       return d / "Zoznam";
     },
     100, "Read beyond end of file", 0},
    {"FolderNamedZoznam",
     [](TempDir& d) {
       std::filesystem::create_directory(d / "Zoznam");
       return d / "Zoznam";
     },
     5, "File access denied", 0},
    {"FileWhereAFolderShouldBe",
     [](TempDir& d) {
       WriteFile(d / "Fotky", {});
       return d / "Fotky/Zoznam";
     },
     3, "Invalid filename", 0},
    {"MoreThanMaxRecords",
     [](TempDir& d) {
       WriteFile(d / "Zoznam", FileOf(Numbered(MaxRecords + 1)));
       return d / "Zoznam";
     },
     -1, "", 0},
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.what;
}

class LoadTest : public TableTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, GivesTheRecordsOrTheErrorAndAnEmptyTable) {
  const LoadCase& c = GetParam();
  const std::string name = c.make(dir);
  FillTable(Numbered(5));  // what the load must replace
  const Bytes before = ReadFile(name);

  int code = 0;
  std::string message;
  try {
    LoadTable(name);
  } catch (const EInOutError& e) {
    code = e.ErrorCode;
    message = e.what();
  } catch (const ETableError& e) {
    code = -1;
    message = e.what();
  }
  EXPECT_EQ(code, c.code);
  if (c.code == -1) {
    EXPECT_NE(message.find("1000"), std::string::npos) << message;
    EXPECT_NE(message.find("Nenačítal sa ani jeden"_ansi), std::string::npos) << message;
  } else {
    EXPECT_EQ(message, c.message);
  }
  ASSERT_EQ(RecordCount, c.count);
  if (c.count == 0) {
    EXPECT_TRUE(AllSlotsZero());
  }
  if (c.code == 0) {
    EXPECT_EQ(TableAsFile(), before) << "records 1 ... n are the file's bytes";
    if (c.count < MaxRecords) {
      EXPECT_EQ(RecordBytes(Records[c.count + 1]), RecordBytes(TPlantRecord{}));
    }
  }
  EXPECT_EQ(ReadFile(name), before) << "loading never changes the file";
}

INSTANTIATE_TEST_SUITE_P(Files, LoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TableTest, LoadingAReadOnlyFileIsDeniedBecauseLoadingAsksForWriting) {
  WriteFile(dir / "Zoznam", FileOf(Numbered(2)));
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "Zoznam").c_str(), 0444), 0);
  const std::string name = dir / "Zoznam";
  const int result = RunAsNobody([&] {
    if (access(name.c_str(), R_OK) != 0) return 10;  // readable: only writing is refused
    try {
      LoadTable(name);
      return 11;
    } catch (const EInOutError& e) {
      if (e.ErrorCode != 5 || std::string(e.what()) != "File access denied") return 12;
    }
    return RecordCount == 0 && AllSlotsZero() ? 0 : 13;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(TableTest, RelativeNameIsLookedUpInTheWorkingFolder) {
  WriteFile(dir / "Zoznam", FileOf(Numbered(4)));
  struct InFolder {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(previous); }
  };
  std::string backup = "not saved";
  {
    InFolder in(dir.Path());
    LoadTable("Zoznam");
    EXPECT_EQ(RecordCount, 4);
    AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
    backup = SaveTable("Zoznam");
  }
  EXPECT_EQ(backup, "");
  EXPECT_EQ(ReadFile(dir / "Zoznam"), TableAsFile());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

// ---------------------------------------------------------------------------------------
// Saving

TEST_F(TableTest, SavingZeroRecordsLeavesAnEmptyFile) {
  WriteFile(dir / "Zoznam", FileOf(Numbered(3)));
  EXPECT_EQ(SaveTable(dir / "Zoznam"), "");
  EXPECT_TRUE(ReadFile(dir / "Zoznam").empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "Zoznam"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

TEST_F(TableTest, SavingWritesTheTableInItsOrderAndLeavesItAsItWas) {
  std::vector<TPlantRecord> recs = {MakeRecord("Tulipán"_ansi), MakeRecord("Astra"),
                                    MakeRecord("Mak")};
  recs[1].SlovakName.Store("A");  // a remnant behind the length travels with the record
  FillTable(recs);
  CurrentRecord = 2;
  const Bytes table = TableAsFile();
  SaveTable(dir / "Zoznam");
  EXPECT_EQ(ReadFile(dir / "Zoznam"), table);
  EXPECT_EQ(ReadFile(dir / "Zoznam"), FileOf(recs));
  EXPECT_EQ(TableAsFile(), table);
  EXPECT_EQ(RecordCount, 3);
  EXPECT_EQ(CurrentRecord, 2);

  // and a load gives back the same bytes, remnants included
  ResetTable();
  LoadTable(dir / "Zoznam");
  EXPECT_EQ(TableAsFile(), table);
}

TEST_F(TableTest, NewFileGetsTheUsualPermissionBits) {
  const mode_t mask = umask(022);
  FillTable(Numbered(1));
  SaveTable(dir / "Zoznam");
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir / "Zoznam").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(TableTest, SavingKeepsPermissionBitsOwnerAndGroup) {
  for (const mode_t mode : {0600, 0640, 0604, 0666}) {
    WriteFile(dir / "Zoznam", FileOf(Numbered(2)));
    ASSERT_EQ(chmod((dir / "Zoznam").c_str(), mode), 0);
    ASSERT_EQ(chown((dir / "Zoznam").c_str(), 65534, 65534), 0);
    FillTable(Numbered(3));
    SaveTable(dir / "Zoznam");
    struct stat st;
    ASSERT_EQ(stat((dir / "Zoznam").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(ReadFile(dir / "Zoznam"), TableAsFile());
  }
}

TEST_F(TableTest, SavingThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
  std::filesystem::create_directory(dir / "store");
  WriteFile(dir / "store/plants", FileOf(Numbered(2)));
  std::filesystem::create_symlink("store/plants", dir / "Zoznam");
  std::filesystem::create_symlink("../Zoznam", dir / "store/chain");  // a link to a link
  FillTable(Numbered(4));

  SaveTable(dir / "store/chain");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Zoznam"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "store/chain"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "Zoznam"), "store/plants");
  EXPECT_EQ(ReadFile(dir / "store/plants"), TableAsFile());
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Zoznam", "store"}));

  // a link to a file not there yet: the file is made where the link points
  std::filesystem::remove(dir / "store/plants");
  SaveTable(dir / "Zoznam");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Zoznam"));
  EXPECT_EQ(ReadFile(dir / "store/plants"), TableAsFile());
}

TEST_F(TableTest, SavingIntoAMissingFolderIsAnInvalidFilename) {
  FillTable(Numbered(1));
  try {
    SaveTable(dir / "gone/Zoznam");
    FAIL() << "saved into a folder that does not exist";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_STREQ(e.what(), "Invalid filename");
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(TableTest, SavingOverAFolderIsDenied) {
  std::filesystem::create_directory(dir / "Zoznam");
  FillTable(Numbered(1));
  try {
    SaveTable(dir / "Zoznam");
    FAIL() << "replaced a folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Zoznam"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

// A read-only file in a writable folder, and a writable file in a read-only folder: a
// rename could replace the first and cannot make the new file for the second.
TEST_F(TableTest, SavingToAReadOnlyFileOrFolderIsDeniedAndChangesNothing) {
  struct Case {
    const char* what;
    mode_t folder, file;
  };
  for (const Case c : {Case{"read-only file", 0777, 0444}, Case{"read-only folder", 0555, 0666}}) {
    TempDir d;
    const std::string name = d / "Zoznam";
    const Bytes old = FileOf(Numbered(2));
    WriteFile(name, old);
    ASSERT_EQ(chmod(name.c_str(), c.file), 0);
    ASSERT_EQ(chmod(d.Path().c_str(), c.folder), 0);
    FillTable(Numbered(3));
    const int result = RunAsNobody([&] {
      try {
        SaveTable(name);
        return 1;
      } catch (const EInOutError& e) {
        if (e.ErrorCode != 5 || std::string(e.what()) != "File access denied") return 2;
      }
      return 0;
    });
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(ReadFile(name), old) << c.what;
    EXPECT_EQ(d.Names(), std::vector<std::string>{"Zoznam"}) << c.what;
    chmod(d.Path().c_str(), 0700);
  }

  // The same user saves a writable file in a writable folder: the refusals above came from
  // the permission bits, not from the user.
  const std::string name = dir / "Zoznam";
  WriteFile(name, FileOf(Numbered(2)));
  ASSERT_EQ(chmod(name.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  FillTable(Numbered(3));
  EXPECT_EQ(RunAsNobody([&] {
              try {
                SaveTable(name);
              } catch (const std::exception&) {
                return 1;
              }
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFile(name), TableAsFile());
}

// ---------------------------------------------------------------------------------------
// Appending and overwriting

TEST_F(TableTest, AppendingAddsRecordNPlusOneAndLeavesTheOthers) {
  FillTable(Numbered(3));
  const Bytes before = TableAsFile();
  AppendRecord(TPlantFields{"Rosa canina", "Ruža šípová"_ansi, "Rosaceae", "ružovité"_ansi, "Ker",
                            std::string(70, 'r')});
  ASSERT_EQ(RecordCount, 4);
  const Bytes after = TableAsFile();
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 3 * RecordSize), before);
  EXPECT_EQ(Records[4].SlovakName.Text(), "Ruža šípová"_ansi);
  EXPECT_EQ(Records[4].FlowerColor.Text(), std::string(50, 'r'));
  EXPECT_EQ(CurrentRecord, 0);
}

TEST_F(TableTest, AppendingToAFullTableFailsAndChangesNothing) {
  FillTable(Numbered(MaxRecords));
  const Bytes before = TableAsFile();
  try {
    AppendRecord(TPlantFields{"x", "y", "", "", "", ""});
    FAIL() << "appended to a full table";
  } catch (const ETableError& e) {
    EXPECT_NE(std::string(e.what()).find("plná"_ansi), std::string::npos) << e.what();
  }
  EXPECT_EQ(RecordCount, MaxRecords);
  EXPECT_EQ(TableAsFile(), before);
}

TEST_F(TableTest, StoreCurrentOverwritesTheSelectedRecordOnly) {
  FillTable(Numbered(3));
  const Bytes before = TableAsFile();
  CurrentRecord = 2;
  StoreCurrent(TPlantFields{"L", "S", "LF", "SF", "C", "F"});
  EXPECT_EQ(Records[2].LatinName.Text(), "L");
  EXPECT_EQ(Records[2].SlovakName.Text(), "S");
  EXPECT_EQ(Records[2].Characteristics.Text(), "C");
  EXPECT_EQ(Records[2].FlowerColor.Text(), "F");
  // the remnant of the old name stays behind the new length
  EXPECT_EQ(Records[2].SlovakName.Bytes[2], 'a');
  const Bytes after = TableAsFile();
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + RecordSize, before.begin()));
  EXPECT_TRUE(
      std::equal(after.begin() + 2 * RecordSize, after.end(), before.begin() + 2 * RecordSize));
  EXPECT_EQ(RecordCount, 3);
  EXPECT_EQ(CurrentRecord, 2);

  CurrentRecord = 0;
  EXPECT_THROW(StoreCurrent(TPlantFields{}), std::out_of_range);
  CurrentRecord = 4;
  EXPECT_THROW(StoreCurrent(TPlantFields{}), std::out_of_range);
}

// ---------------------------------------------------------------------------------------
// Sorting

TEST(CompareShortText, IsTheCodePageByteOrder) {
  struct Case {
    AnsiString a, b;
    int sign;
  };
  const Case cases[] = {
      {"A", "a", -1},
      {"Z", "a", -1},
      {"Zinnia", "astra", -1},
      {"Zlatica", "Čerešňa"_ansi, -1},
      {"zeler", "árnika"_ansi, -1},
      {"Ruža"_ansi, "Ruža šípová"_ansi, -1},
      {"", "A", -1},
      {"Mak", "Mak", 0},
      {"", "", 0},
      {"b", "a", 1},
  };
  for (const Case& c : cases) {
    ShortText<50> a, b;
    a.Store(c.a);
    b.Store(c.b);
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(CompareShortText(a, b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(sign(CompareShortText(b, a)), -c.sign) << c.b << " / " << c.a;
    EXPECT_EQ(sign(CompareShortText(std::string_view(c.a), std::string_view(c.b))), c.sign);
  }
}

// The Slovak names of the table, in table order.
std::vector<AnsiString> SlovakNames() {
  std::vector<AnsiString> names;
  for (int k = 1; k <= RecordCount; ++k) names.push_back(Records[k].SlovakName.Text());
  return names;
}

struct SortCase {
  const char* what;
  std::vector<AnsiString> names, sorted;
};

const SortCase kSortCases[] = {
    {"CapitalsBeforeSmallLetters", {"b", "a", "B", "A"}, {"A", "B", "a", "b"}},
    {"HacekAfterZ", {"Čerešňa"_ansi, "Zlatica", "Astra"}, {"Astra", "Zlatica", "Čerešňa"_ansi}},
    {"SmallAAfterCapitalZ", {"astra", "Zinnia"}, {"Zinnia", "astra"}},
    {"PrefixBeforeTheLongerName",
     {"Ruža šípová"_ansi, "Ruža"_ansi},
     {"Ruža"_ansi, "Ruža šípová"_ansi}},
    {"EqualNamesBothKeptSideBySide",
     {"Mak", "Astra", "Tulipán"_ansi, "Mak", "Bazalka"},
     {"Astra", "Bazalka", "Mak", "Mak", "Tulipán"_ansi}},
    {"EmptyTable", {}, {}},
    {"OneRecord", {"Mak"}, {"Mak"}},
};

void PrintTo(const SortCase& c, std::ostream* os) {
  *os << c.what;
}

class SortTest : public TableTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, OrdersBySlovakName) {
  std::vector<TPlantRecord> recs;
  for (std::size_t i = 0; i < GetParam().names.size(); ++i)
    recs.push_back(MakeRecord(GetParam().names[i], "tag " + std::to_string(i)));
  FillTable(recs);
  CurrentRecord = RecordCount;
  SortBySlovakName();
  EXPECT_EQ(SlovakNames(), GetParam().sorted);
  EXPECT_EQ(RecordCount, static_cast<int>(recs.size()));
  EXPECT_EQ(CurrentRecord, RecordCount);
  // whole records move: every record is still there, its other fields with its name
  for (const auto& rec : recs) {
    int found = 0;
    for (int k = 1; k <= RecordCount; ++k) found += RecordBytes(Records[k]) == RecordBytes(rec);
    EXPECT_EQ(found, 1) << rec.LatinName.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Names, SortTest, ::testing::ValuesIn(kSortCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TableTest, SortingASortedTableChangesNoByte) {
  std::vector<TPlantRecord> recs = {MakeRecord("Astra", "1"), MakeRecord("Mak", "2"),
                                    MakeRecord("Mak", "3"), MakeRecord("Ruža"_ansi, "4")};
  recs[2].SlovakName.Store("Makovica");
  recs[2].SlovakName.Store("Mak");  // a remnant behind an equal name
  FillTable(recs);
  const Bytes before = TableAsFile();
  SortBySlovakName();
  EXPECT_EQ(TableAsFile(), before);
}

// Selection sort exchanges the first minimum into place: b1 b2 a3 becomes a3 b2 b1, and
// b1 b2 b3 a4 c5 a6 becomes a4 a6 b3 b1 b2 c5 (a4 swaps b1 to the fourth place, a6 swaps b2
// to the sixth, and c5 swaps it back to the fifth).
TEST_F(TableTest, EqualNamesEndInTheOrderTheExchangesGiveThem) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> input;
    std::vector<const char*> tags;
  };
  const Case cases[] = {
      {{{"b", "1"}, {"b", "2"}, {"a", "3"}}, {"3", "2", "1"}},
      {{{"b", "1"}, {"b", "2"}, {"b", "3"}, {"a", "4"}, {"c", "5"}, {"a", "6"}},
       {"4", "6", "3", "1", "2", "5"}},
  };
  for (const Case& c : cases) {
    std::vector<TPlantRecord> recs;
    for (const auto& [name, tag] : c.input) recs.push_back(MakeRecord(name, tag));
    FillTable(recs);
    SortBySlovakName();
    std::vector<std::string> got;
    for (int k = 1; k <= RecordCount; ++k) got.push_back(Records[k].LatinName.Text());
    EXPECT_EQ(got, std::vector<std::string>(c.tags.begin(), c.tags.end()));
  }
}

// ---------------------------------------------------------------------------------------
// The backup after a failed load

TEST_F(TableTest, FirstSaveAfterAFailedLoadKeepsTheOldFileUnderAFreeName) {
  struct Case {
    const char* what;
    std::vector<const char*> taken;  // backup names already in use
    const char* backup;
  };
  const Case cases[] = {
      {"free", {}, "Zoznam.bak"},
      {"bak taken", {"Zoznam.bak"}, "Zoznam.bak.1"},
      {"bak and bak.1 taken", {"Zoznam.bak", "Zoznam.bak.1"}, "Zoznam.bak.2"},
  };
  for (const Case& c : cases) {
    TempDir d;
    Bytes damaged = FileOf(Numbered(2));
    damaged.resize(damaged.size() + 7, 'z');
    WriteFile(d / "Zoznam", damaged);
    for (const char* t : c.taken) WriteFile(d / t, Bytes{'t'});
    EXPECT_THROW(LoadTable(d / "Zoznam"), EInOutError);
    AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});

    EXPECT_EQ(SaveTable(d / "Zoznam"), d / c.backup) << c.what;
    EXPECT_EQ(ReadFile(d / c.backup), damaged) << c.what;
    EXPECT_EQ(ReadFile(d / "Zoznam"), TableAsFile()) << c.what;
    for (const char* t : c.taken) EXPECT_EQ(ReadFile(d / t), Bytes{'t'}) << c.what;

    // only the first save keeps a copy
    EXPECT_EQ(SaveTable(d / "Zoznam"), "") << c.what;
    EXPECT_EQ(d.Names().size(), c.taken.size() + 2) << c.what;
    ResetTable();
  }
}

TEST_F(TableTest, TooManyRecordsAreKeptToo) {
  const Bytes big = FileOf(Numbered(MaxRecords + 1));
  WriteFile(dir / "Zoznam", big);
  EXPECT_THROW(LoadTable(dir / "Zoznam"), ETableError);
  EXPECT_EQ(SaveTable(dir / "Zoznam"), dir / "Zoznam.bak");
  EXPECT_EQ(ReadFile(dir / "Zoznam.bak"), big);
  EXPECT_TRUE(ReadFile(dir / "Zoznam").empty());
}

TEST_F(TableTest, NoBackupWithoutAFailedLoadOfAnExistingFile) {
  // a missing file: nothing to keep
  EXPECT_THROW(LoadTable(dir / "Zoznam"), EInOutError);
  AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
  EXPECT_EQ(SaveTable(dir / "Zoznam"), "");
  // a load that worked after one that failed: the table holds the file
  WriteFile(dir / "Zoznam", Bytes(5, 'x'));
  EXPECT_THROW(LoadTable(dir / "Zoznam"), EInOutError);
  WriteFile(dir / "Zoznam", FileOf(Numbered(2)));
  LoadTable(dir / "Zoznam");
  EXPECT_EQ(SaveTable(dir / "Zoznam"), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

}  // namespace
