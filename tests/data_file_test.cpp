// The data file when the file system fails: every call of a save failing in turn, short and
// interrupted writes and reads, and a really full disk.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/plant_table.h"
#include "tests/data_test_files.h"

namespace {

using namespace data_test;
using data_file::Calls;
using data_file::SystemCalls;

// ---------------------------------------------------------------------------------------
// A file layer that fails its failAt-th call

enum class Fault {
  kErrno,       // the call fails with err and does nothing
  kEmptyWrite,  // a write stores nothing and says 0
  kShortWrite,  // a write (or read) moves half of what it was asked
  kInterrupt,   // open, read, write, fsync, close: interrupted by a signal
};

struct Injector {
  Fault fault = Fault::kErrno;
  int err = EIO;
  int failAt = 0;  // 1-based; 0 fails nothing
  int calls = 0;
  bool applied = false;
  std::set<std::string> failed;  // the kinds of call that were failed
} inject;

// Counts the call; true when this one is to fail in the way fault says.
bool Trip(const char* kind, bool applies) {
  if (++inject.calls != inject.failAt || !applies) return false;
  inject.applied = true;
  inject.failed.insert(kind);
  return true;
}

bool Is(Fault f) {
  return inject.fault == f;
}

int FailWith(int err) {
  errno = err;
  return -1;
}

const data_file::FileCalls kFailing = {
    [](const char* p, int f, mode_t m) {
      if (Trip("open", Is(Fault::kErrno) || Is(Fault::kInterrupt)))
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      return SystemCalls().Open(p, f, m);
    },
    [](int fd, void* b, std::size_t n) -> ssize_t {
      if (Trip("read", !Is(Fault::kEmptyWrite))) {
        if (Is(Fault::kShortWrite)) return SystemCalls().Read(fd, b, n > 1 ? n / 2 : n);
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      }
      return SystemCalls().Read(fd, b, n);
    },
    [](int fd, const void* b, std::size_t n) -> ssize_t {
      if (Trip("write", true)) {
        if (Is(Fault::kEmptyWrite)) return 0;
        if (Is(Fault::kShortWrite)) return SystemCalls().Write(fd, b, n > 1 ? n / 2 : n);
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      }
      return SystemCalls().Write(fd, b, n);
    },
    [](int fd) {
      if (Trip("fsync", Is(Fault::kErrno) || Is(Fault::kInterrupt)))
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      return SystemCalls().Fsync(fd);
    },
    [](int fd) {
      // Linux frees the descriptor whatever close() reports.
      if (Trip("close", Is(Fault::kErrno) || Is(Fault::kInterrupt))) {
        SystemCalls().Close(fd);
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      }
      return SystemCalls().Close(fd);
    },
    [](int fd, struct stat* st) {
      if (Trip("fstat", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Fstat(fd, st);
    },
    [](const char* p, struct stat* st) {
      if (Trip("lstat", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Lstat(p, st);
    },
    [](const char* p, char* b, std::size_t n) -> ssize_t {
      if (Trip("readlink", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Readlink(p, b, n);
    },
    [](int fd, uid_t u, gid_t g) {
      if (Trip("fchown", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Fchown(fd, u, g);
    },
    [](int fd, mode_t m) {
      if (Trip("fchmod", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Fchmod(fd, m);
    },
    [](const char* a, const char* b) {
      if (Trip("link", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Link(a, b);
    },
    [](const char* a, const char* b) {
      if (Trip("rename", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Rename(a, b);
    },
    [](const char* p) {
      if (Trip("unlink", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Unlink(p);
    },
};

class FailingCalls {
 public:
  FailingCalls(Fault fault, int err, int failAt) {
    inject.fault = fault;
    inject.err = err;
    inject.failAt = failAt;
    inject.calls = 0;
    inject.applied = false;
    Calls = kFailing;
  }
  ~FailingCalls() { Calls = SystemCalls(); }
};

std::vector<TPlantRecord> Numbered(int n, const std::string& prefix) {
  std::vector<TPlantRecord> recs;
  for (int i = 0; i < n; ++i) recs.push_back(MakeRecord(prefix + std::to_string(i)));
  return recs;
}

// ---------------------------------------------------------------------------------------
// A save with each of its calls failing in turn

// Where a save starts from.
enum class Start {
  kOldFile,          // "Zoznam" holds three records
  kOldFileBackedUp,  // "Zoznam" could not be loaded: the save keeps a copy first
  kNoFile,           // there is no "Zoznam" yet
  kLinkedFile,       // "Zoznam" is a link to "store/plants"
};

struct Scene {
  TempDir dir;
  std::string name;    // what is saved to
  std::string target;  // the file that holds the contents
  Bytes old;           // its contents before
  std::vector<std::string> names;
  std::vector<std::string> storeNames;

  explicit Scene(Start start) : name(dir / "Zoznam"), target(name) {
    ResetTable();
    switch (start) {
      case Start::kOldFile:
        old = FileOf(Numbered(3, "Stará "_ansi));
        WriteFile(name, old);
        FillTable(Numbered(40, "Nová "_ansi));
        break;
      case Start::kOldFileBackedUp:
        old = FileOf(Numbered(3, "Stará "_ansi));
        old.push_back('!');
        WriteFile(name, old);
        try {
          LoadTable(name);
        } catch (const EInOutError&) {
        }
        for (int i = 0; i < 40; ++i) AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
        break;
      case Start::kNoFile:
        FillTable(Numbered(40, "Nová "_ansi));
        break;
      case Start::kLinkedFile:
        std::filesystem::create_directory(dir / "store");
        target = dir / "store/plants";
        old = FileOf(Numbered(3, "Stará "_ansi));
        WriteFile(target, old);
        std::filesystem::create_symlink("store/plants", name);
        FillTable(Numbered(40, "Nová "_ansi));
        break;
    }
    if (!old.empty()) chmod(target.c_str(), 0640);
    names = dir.Names();
    if (start == Start::kLinkedFile) storeNames = Names(dir / "store");
  }

  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct SweepCase {
  const char* what;
  Fault fault;
  int err;
  int code;  // what a failed save raises; 0: every save must succeed
  const char* message;
};

const SweepCase kSweeps[] = {
    {"NoSpace", Fault::kErrno, ENOSPC, 101, "Disk full"},
    {"IoError", Fault::kErrno, EIO, EIO, "I/O error 5"},
    {"WriteStoresNothing", Fault::kEmptyWrite, 0, 101, "Disk full"},
    {"ShortWriteOrRead", Fault::kShortWrite, 0, 0, ""},
    {"Interrupted", Fault::kInterrupt, 0, 0, ""},
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.what;
}

const Start kStarts[] = {Start::kOldFile, Start::kOldFileBackedUp, Start::kNoFile,
                         Start::kLinkedFile};

class SaveSweep : public ::testing::TestWithParam<std::tuple<SweepCase, Start>> {
 protected:
  void TearDown() override { ResetTable(); }
};

TEST_P(SaveSweep, EveryFailingCallLeavesTheOldFileAndNothingElse) {
  const auto& [c, start] = GetParam();
  inject.failed.clear();
  int failures = 0;
  for (int failAt = 1;; ++failAt) {
    ASSERT_LT(failAt, 500) << "the save never got through";
    Scene scene(start);
    const Bytes table = TableAsFile();
    std::string backup;
    bool raised = false;
    bool applied;
    int calls;
    {
      FailingCalls failing(c.fault, c.err, failAt);
      try {
        backup = SaveTable(scene.name);
      } catch (const EInOutError& e) {
        raised = true;
        EXPECT_EQ(e.ErrorCode, c.code) << "call " << failAt;
        EXPECT_EQ(std::string(e.what()), c.message) << "call " << failAt;
      }
      applied = inject.applied;
      calls = inject.calls;
    }
    EXPECT_EQ(TableAsFile(), table) << "saving never changes the table";

    if (raised) {
      ++failures;
      ASSERT_TRUE(applied) << "a save failed with no fault, call " << failAt;
      EXPECT_NE(c.code, 0) << "this fault must be survived, call " << failAt;
      if (scene.old.empty()) {
        EXPECT_FALSE(std::filesystem::exists(scene.target)) << "call " << failAt;
      } else {
        EXPECT_EQ(ReadFile(scene.target), scene.old) << "call " << failAt;
      }
      EXPECT_EQ(scene.dir.Names(), scene.names) << "left behind, call " << failAt;
      if (!scene.storeNames.empty()) {
        EXPECT_EQ(Scene::Names(scene.dir / "store"), scene.storeNames) << "call " << failAt;
      }
      continue;
    }

    // The save went through: either the fault was one to survive, or the save made fewer
    // calls than failAt and the sweep is over.
    if (applied) {
      EXPECT_EQ(c.code, 0) << "a fault that must fail the save, call " << failAt;
    }
    EXPECT_EQ(ReadFile(scene.target), table) << "call " << failAt;
    if (start == Start::kLinkedFile) {
      EXPECT_TRUE(std::filesystem::is_symlink(scene.name));
    }
    if (!scene.old.empty()) {
      struct stat st;
      ASSERT_EQ(stat(scene.target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << "call " << failAt;
    }
    if (start == Start::kOldFileBackedUp) {
      EXPECT_EQ(backup, scene.name + ".bak");
      EXPECT_EQ(ReadFile(scene.name + ".bak"), scene.old);
    } else {
      EXPECT_EQ(backup, "");
    }
    if (calls < failAt) break;
  }

  if (c.code != 0 && c.fault == Fault::kErrno) {
    // Every kind of call the save makes has failed once.
    std::set<std::string> expected = {"lstat", "open", "write", "fsync", "close", "rename"};
    if (start != Start::kNoFile) expected.insert({"fstat", "fchown", "fchmod", "link", "unlink"});
    if (start == Start::kOldFileBackedUp) expected.insert("read");
    if (start == Start::kLinkedFile) expected.insert("readlink");
    for (const auto& kind : expected)
      EXPECT_EQ(inject.failed.count(kind), 1u) << kind << " never failed";
    EXPECT_GE(failures, static_cast<int>(expected.size()));
  }
  if (c.code == 0) {
    EXPECT_EQ(failures, 0);
  }
}

std::string SweepName(const ::testing::TestParamInfo<std::tuple<SweepCase, Start>>& info) {
  static const char* const starts[] = {"OldFile", "OldFileBackedUp", "NoFile", "LinkedFile"};
  return std::string(std::get<0>(info.param).what) + "_" +
         starts[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweeps),
                                            ::testing::ValuesIn(kStarts)),
                         SweepName);

// After a failed save the backup is still owed: the next save that gets through makes it.
TEST(SaveAfterFailure, StillKeepsTheUnreadFile) {
  Scene scene(Start::kOldFileBackedUp);
  {
    FailingCalls failing(Fault::kErrno, ENOSPC, 12);
    EXPECT_THROW(SaveTable(scene.name), EInOutError);
  }
  EXPECT_EQ(scene.dir.Names(), scene.names);
  EXPECT_EQ(SaveTable(scene.name), scene.name + ".bak");
  EXPECT_EQ(ReadFile(scene.name + ".bak"), scene.old);
  ResetTable();
}

// ---------------------------------------------------------------------------------------
// A load with each of its calls failing in turn

TEST(LoadSweep, EveryFailingCallLeavesAnEmptyTableAndSurvivableFaultsAreSurvived) {
  TempDir dir;
  const Bytes file = FileOf(Numbered(30, "Rastlina "));
  WriteFile(dir / "Zoznam", file);
  for (const Fault fault : {Fault::kErrno, Fault::kShortWrite, Fault::kInterrupt}) {
    for (int failAt = 1;; ++failAt) {
      ASSERT_LT(failAt, 50);
      FillTable(Numbered(5, "Predtým "_ansi));
      bool raised = false;
      int calls;
      {
        FailingCalls failing(fault, EIO, failAt);
        try {
          LoadTable(dir / "Zoznam");
        } catch (const EInOutError& e) {
          raised = true;
          EXPECT_EQ(e.ErrorCode, EIO);
        }
        calls = inject.calls;
      }
      if (raised) {
        EXPECT_EQ(fault, Fault::kErrno) << "call " << failAt;
        EXPECT_EQ(RecordCount, 0);
        EXPECT_EQ(RecordBytes(Records[1]), RecordBytes(TPlantRecord{}));
        continue;
      }
      EXPECT_EQ(RecordCount, 30) << "call " << failAt;
      EXPECT_EQ(TableAsFile(), file) << "call " << failAt;
      if (calls < failAt) break;
    }
  }
  ResetTable();
}

TEST(LoadTable, ReadsTheWholeFileInOneCall) {
  TempDir dir;
  WriteFile(dir / "Zoznam", FileOf(Numbered(MaxRecords, "Rastlina ")));
  FailingCalls counting(Fault::kErrno, EIO, 0);
  LoadTable(dir / "Zoznam");
  EXPECT_EQ(RecordCount, MaxRecords);
  EXPECT_EQ(inject.calls, 4) << "open, fstat, read, close";
  ResetTable();
}

// ---------------------------------------------------------------------------------------
// A really full disk

// Runs body in a child process and gives its exit code (-1 when it did not exit).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Saves a table of 100 records over a file of 3 where there is room for far less; 0 when
// the save failed with "Disk full" and left the old file and nothing else.
int SaveOnAFullDisk(const std::string& folder) {
  const std::string name = folder + "/Zoznam";
  const Bytes old = FileOf(Numbered(3, "Stará "_ansi));
  WriteFile(name, old);
  FillTable(Numbered(100, "Nová "_ansi));
  const auto before = Scene::Names(folder);
  try {
    SaveTable(name);
    return 20;
  } catch (const EInOutError& e) {
    if (e.ErrorCode != 101 || std::string(e.what()) != "Disk full") return 21;
  }
  if (ReadFile(name) != old) return 22;
  if (Scene::Names(folder) != before) return 23;
  return 0;
}

TEST(DiskFull, OnASmallFileSystemTheSaveFailsAndTheOldFileStays) {
  TempDir dir;
  const std::string mountPoint = dir.Path();
  const int result = InChild([&] {
    // A mount of our own, seen by no other process and gone with this one.
    if (unshare(CLONE_NEWNS) != 0) return 77;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    // Fill it, then free three pages: one for the old file, two of the twelve the new one
    // needs.
    const std::string filler = mountPoint + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) == static_cast<ssize_t>(sizeof block)) {
    }
    struct stat st;
    fstat(fd, &st);
    if (ftruncate(fd, st.st_size - 3 * 4096) != 0) return 30;
    close(fd);
    return SaveOnAFullDisk(mountPoint);
  });
  if (result == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(result, 0);
}

TEST(DiskFull, BeyondTheFileSizeLimitTheSaveFailsAndTheOldFileStays) {
  TempDir dir;
  const int result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    const rlimit limit = {10000, 10000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 31;
    return SaveOnAFullDisk(dir.Path());
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
