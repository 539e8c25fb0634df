// SPDX-License-Identifier: GPL-3.0-or-later
// The plant table over real files in a temporary folder: loading, saving, appending,
// overwriting, sorting, and the backup kept after a load that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
                         [](const auto& p) { return std::string(p.param.what); });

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

// A read-only file, in a writable folder or in a read-only one: a rename could replace the
// first, and writing in place is refused for both.
TEST_F(TableTest, SavingToAReadOnlyFileIsDeniedAndChangesNothing) {
  struct Case {
    const char* what;
    mode_t folder, file;
  };
  for (const Case c :
       {Case{"read-only file", 0777, 0444}, Case{"read-only file, read-only folder", 0555, 0444}}) {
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

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// A writable "Zoznam" in a folder the user may not change (root's, 0755): no new file can
// be made beside it, so it is rewritten in place (the same inode), growing or shrinking to
// the table. Where the folder is writable, the file is still replaced (a new inode).
TEST_F(TableTest, AWritableFileInAReadOnlyFolderIsRewrittenInPlace) {
  struct Case {
    const char* what;
    int before, after;  // records in the file, in the table
  };
  const Case cases[] = {
      {"grows", 2, 7}, {"shrinks", 9, 3}, {"same length", 4, 4}, {"empties", 3, 0}};
  for (const Case& c : cases) {
    for (const mode_t folder : {mode_t{0755}, mode_t{0777}}) {
      TempDir d;
      const std::string name = d / "Zoznam";
      WriteFile(name, FileOf(Numbered(c.before)));
      ASSERT_EQ(chmod(name.c_str(), 0666), 0);
      ASSERT_EQ(chmod(d.Path().c_str(), folder), 0);
      auto recs = Numbered(c.after + 20);  // other texts than the file's
      FillTable(std::vector<TPlantRecord>(recs.begin() + 20, recs.end()));
      const ino_t inode = InodeOf(name);
      const int result = RunAsNobody([&] {
        // The folder really is closed to this user.
        const bool closed = access(d.Path().c_str(), W_OK) != 0;
        if (closed != (folder == 0755)) return 10;
        try {
          return SaveTable(name).empty() ? 0 : 11;
        } catch (const std::exception&) {
          return 12;
        }
      });
      const std::string what = std::string(c.what) + (folder == 0755 ? " in place" : " replaced");
      EXPECT_EQ(result, 0) << what;
      EXPECT_EQ(ReadFile(name), TableAsFile()) << what;
      EXPECT_EQ(InodeOf(name) == inode, folder == 0755) << what;
      EXPECT_EQ(d.Names(), std::vector<std::string>{"Zoznam"}) << what;
      struct stat st;
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666u) << what;
    }
  }
}

// Rewriting in place would destroy a file that could not be loaded, and no backup can be
// made beside it: the save is refused, and says why.
TEST_F(TableTest, AnUnreadFileInAReadOnlyFolderIsNotOverwritten) {
  const std::string name = dir / "Zoznam";
  Bytes damaged = FileOf(Numbered(2));
  damaged.push_back('x');
  WriteFile(name, damaged);
  ASSERT_EQ(chmod(name.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_THROW(LoadTable(name), EInOutError);
  AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
  const int result = RunAsNobody([&] {
    try {
      SaveTable(name);
      return 1;
    } catch (const EInOutError& e) {
      if (e.ErrorCode != 5) return 2;
      if (std::string(e.what()).find("nedá zachovať ako záloha"_ansi) == std::string::npos)
        return 3;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(name), damaged);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

// ---------------------------------------------------------------------------------------
// Names that are no regular file: a pipe, a device, a socket

struct NotAFileCase {
  const char* what;
  std::function<bool(const std::string&)> make;  // makes it under the name; false: cannot
  const AnsiString& kind;                        // what the load's message calls it
  const AnsiString& saveKind;                    // and the save's
};

const NotAFileCase kNotAFileCases[] = {
    {"Fifo", [](const std::string& n) { return mkfifo(n.c_str(), 0666) == 0; },
     "pomenovaná rúra"_ansi, "pomenovaná rúra"_ansi},
    {"LinkToDevZero", [](const std::string& n) { return symlink("/dev/zero", n.c_str()) == 0; },
     "zariadenie"_ansi, "zariadenie"_ansi},
    {"LinkToDevUrandom",
     [](const std::string& n) { return symlink("/dev/urandom", n.c_str()) == 0; },
     "zariadenie"_ansi, "zariadenie"_ansi},
    {"LinkToDevNull", [](const std::string& n) { return symlink("/dev/null", n.c_str()) == 0; },
     "zariadenie"_ansi, "zariadenie"_ansi},
    {"DeviceNode",
     [](const std::string& n) { return mknod(n.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     "zariadenie"_ansi, "zariadenie"_ansi},
    {"Socket",
     [](const std::string& n) {
       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       if (fd < 0 || n.size() >= sizeof addr.sun_path) return false;
       std::memcpy(addr.sun_path, n.c_str(), n.size() + 1);
       const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
       close(fd);
       return bound;
     },
     // opening a socket file fails before its kind is known; the save looks first
     "zariadenie, rúra alebo soket"_ansi, "soket"_ansi},
};

void PrintTo(const NotAFileCase& c, std::ostream* os) {
  *os << c.what;
}

class NotAFileTest : public TableTest, public ::testing::WithParamInterface<NotAFileCase> {};

// Neither the load nor the save blocks, reads or writes: the load fails with a clear message
// and an empty table, the save is refused, the thing under the name stays as it was.
TEST_P(NotAFileTest, LoadFailsEmptyAndSaveIsRefusedWithoutBlocking) {
  const NotAFileCase& c = GetParam();
  const std::string name = dir / "Zoznam";
  if (!c.make(name)) GTEST_SKIP() << "cannot make one here";
  struct stat before;
  ASSERT_EQ(lstat(name.c_str(), &before), 0);
  alarm(30);  // a blocked open or read ends the test instead of hanging it

  FillTable(Numbered(5));
  try {
    LoadTable(name);
    ADD_FAILURE() << "loaded";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 5);
    EXPECT_EQ(std::string(e.what()), "„"_ansi + name + "“ nie je obyčajný súbor, ale "_ansi +
                                         c.kind +
                                         ". Databáza sa z neho nedá načítať, nenačítal sa ani "
                                         "jeden záznam"_ansi);
  }
  EXPECT_EQ(RecordCount, 0);
  EXPECT_TRUE(AllSlotsZero());

  // A pipe with a reader would take the bytes: none may arrive.
  int reader = S_ISFIFO(before.st_mode) ? open(name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
  const int rounds = reader >= 0 ? 2 : 1;  // a pipe: with a reader, then without
  for (int round = 0; round < rounds; ++round) {
    AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
    try {
      SaveTable(name);
      ADD_FAILURE() << "saved";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, 5);
      EXPECT_EQ(std::string(e.what()), "„"_ansi + name + "“ nie je obyčajný súbor, ale "_ansi +
                                           c.saveKind +
                                           ". Zmeny sa doň nedajú uložiť; odstráňte ho alebo "
                                           "ho premenujte a uložte znova"_ansi);
    }
    if (reader >= 0) {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << "bytes were written into the pipe";
      close(reader);
      reader = -1;
    }
  }
  alarm(0);
  struct stat after;
  ASSERT_EQ(lstat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Zoznam"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& p) { return std::string(p.param.what); });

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

// Every record followed through the sort, equal names included: the number returned holds
// the record that had the number given; numbers outside the table come back as they were.
TEST_P(SortTest, ReportsWhereTheFollowedRecordWent) {
  const std::vector<AnsiString>& names = GetParam().names;
  const int count = static_cast<int>(names.size());
  for (int follow = -1; follow <= count + 1; ++follow) {
    std::vector<TPlantRecord> recs;
    for (int i = 0; i < count; ++i)
      recs.push_back(MakeRecord(names[i], "tag " + std::to_string(i + 1)));
    FillTable(recs);
    const int now = SortBySlovakName(follow);
    if (follow < 1 || follow > count) {
      EXPECT_EQ(now, follow);
    } else {
      ASSERT_GE(now, 1) << follow;
      ASSERT_LE(now, count) << follow;
      EXPECT_EQ(Records[now].LatinName.Text(), "tag " + std::to_string(follow)) << follow;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, SortTest, ::testing::ValuesIn(kSortCases),
                         [](const auto& p) { return std::string(p.param.what); });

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

// The unread file is kept under a second name, not copied: a 2 GiB sparse file costs the
// save no read and no disk space.
TEST_F(TableTest, AHugeUnreadFileIsKeptWithoutACopy) {
  const std::string name = dir / "Zoznam";
  const off_t huge = off_t{2} << 30;
  {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, huge), 0);
    close(fd);
  }
  EXPECT_THROW(LoadTable(name), ETableError);
  AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
  struct stat old;
  ASSERT_EQ(stat(name.c_str(), &old), 0);
  struct statvfs before, after;
  ASSERT_EQ(statvfs(dir.Path().c_str(), &before), 0);

  static int reads;
  reads = 0;
  data_file::Calls.Read = [](int fd, void* buf, std::size_t n) -> ssize_t {
    ++reads;
    return data_file::SystemCalls().Read(fd, buf, n);
  };
  AnsiString backup;
  try {
    backup = SaveTable(name);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  data_file::Calls = data_file::SystemCalls();
  ASSERT_EQ(fsync(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 0);
  ASSERT_EQ(statvfs(dir.Path().c_str(), &after), 0);

  EXPECT_EQ(backup, name + ".bak");
  EXPECT_EQ(reads, 0) << "the old file was read";
  struct stat kept;
  ASSERT_EQ(stat(backup.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, old.st_ino) << "a copy, not the file itself";
  EXPECT_EQ(kept.st_size, huge);
  EXPECT_EQ(kept.st_blocks, old.st_blocks);
  // Other programs may write meanwhile; a copy would take 2 GiB.
  const long long used =
      (static_cast<long long>(before.f_bfree) - static_cast<long long>(after.f_bfree)) *
      static_cast<long long>(before.f_frsize);
  EXPECT_LT(used, 64LL << 20);
  EXPECT_EQ(ReadFile(name), TableAsFile());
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

// ---------------------------------------------------------------------------------------
// Another program's file, written since the load or the last save

// Sets the file's modification time to the given second.
void SetModified(const std::string& path, time_t second) {
  const struct timespec times[2] = {{second, 0}, {second, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(TableTest, AFileAnotherProgramWroteSinceTheLoadOrTheSaveIsKept) {
  struct Case {
    const char* what;
    bool loadedFile;                             // the load found a file (else none)
    bool savedFirst;                             // one save between the load and the change
    std::function<void(const std::string&)> by;  // what the other program does to the name
    bool kept;                                   // the save keeps the file it finds
  };
  const Bytes other = FileOf(Numbered(7));
  const auto replace = [&](const std::string& name) {
    WriteFile(name + ".other", other);
    std::filesystem::rename(name + ".other", name);
  };
  const auto rewrite = [&](const std::string& name) { WriteFile(name, other); };
  const auto sameSizeOtherTime = [&](const std::string& name) {
    Bytes same = ReadFile(name);
    same[1] ^= 1;
    WriteFile(name, same);
    SetModified(name, 1000000000);
  };
  // The same size, and the modification time set back to what it was: only the change time,
  // which no program can set back, tells.
  const auto sameSizeTimeSetBack = [&](const std::string& name) {
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    Bytes same = ReadFile(name);
    same[1] ^= 1;
    WriteFile(name, same);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  };
  const Case cases[] = {
      {"ReplacedByRename", true, false, replace, true},
      {"SameSizeTimeSetBack", true, false, sameSizeTimeSetBack, true},
      {"SameSizeTimeSetBackAfterTheLastSave", true, true, sameSizeTimeSetBack, true},
      {"RewrittenInPlace", true, false, rewrite, true},
      {"SameSizeAnotherTime", true, false, sameSizeOtherTime, true},
      {"MadeWhereThereWasNone", false, false, rewrite, true},
      {"ReplacedAfterTheLastSave", true, true, replace, true},
      {"RewrittenAfterTheLastSave", true, true, sameSizeOtherTime, true},
      {"Untouched", true, false, [](const std::string&) {}, false},
      {"UntouchedAfterASave", true, true, [](const std::string&) {}, false},
      {"RemovedMeanwhile", true, false, [](const std::string& n) { std::remove(n.c_str()); },
       false},
      {"StillNone", false, false, [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    ResetTable();
    TempDir d;
    const std::string name = d / "Zoznam";
    if (c.loadedFile) {
      WriteFile(name, FileOf(Numbered(3)));
      SetModified(name, 1500000000);
      LoadTable(name);
    } else {
      EXPECT_THROW(LoadTable(name), EInOutError) << c.what;
    }
    AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
    if (c.savedFirst) {
      ASSERT_EQ(SaveTable(name), "") << c.what;
    }
    c.by(name);
    const Bytes found = ReadFile(name);
    AppendRecord(TPlantFields{"", "Ďalšia"_ansi, "", "", "", ""});

    const AnsiString backup = SaveTable(name);
    EXPECT_EQ(ReadFile(name), TableAsFile()) << c.what;
    if (c.kept) {
      EXPECT_EQ(backup, name + ".bak") << c.what;
      EXPECT_EQ(ReadFile(backup), found) << c.what;
      EXPECT_EQ(LastSaveBackupReason(), TBackupReason::kChangedByAnother) << c.what;
    } else {
      EXPECT_EQ(backup, "") << c.what;
      EXPECT_EQ(LastSaveBackupReason(), TBackupReason::kNone) << c.what;
      EXPECT_EQ(d.Names(), std::vector<std::string>{"Zoznam"}) << c.what;
    }
    // The save's own file is no other program's: the next save keeps nothing.
    EXPECT_EQ(SaveTable(name), "") << c.what;
    EXPECT_EQ(LastSaveBackupReason(), TBackupReason::kNone) << c.what;
  }
}

TEST_F(TableTest, AFailedLoadStillNamesItsOwnReasonForTheBackup) {
  WriteFile(dir / "Zoznam", Bytes(5, 'x'));
  EXPECT_THROW(LoadTable(dir / "Zoznam"), EInOutError);
  WriteFile(dir / "Zoznam", Bytes(7, 'y'));  // and another program writes meanwhile
  EXPECT_EQ(SaveTable(dir / "Zoznam"), dir / "Zoznam.bak");
  EXPECT_EQ(LastSaveBackupReason(), TBackupReason::kUnreadFile);
  EXPECT_EQ(ReadFile(dir / "Zoznam.bak"), Bytes(7, 'y'));
}

}  // namespace
