// SPDX-License-Identifier: GPL-3.0-or-later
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
  kInterrupt,   // open, read, write, fsync, close, ...: interrupted by a signal
  // The process is killed as the call starts (nothing happens between two calls, so this
  // is also the kill as the call before returns).
  kKill,
};

struct Injector {
  Fault fault = Fault::kErrno;
  int err = EIO;
  int failAt = 0;  // 1-based; 0 fails nothing
  int calls = 0;
  bool applied = false;
  std::string failedKind;        // the kind of call failed in this run
  std::set<std::string> failed;  // the kinds of call that were failed
  // The file system's standing refusals, besides the one fault:
  bool noLinks = false;         // link() says EPERM, as on a file system without links
  bool readOnlyFolder = false;  // no name can be made, changed or removed in any folder
} inject;

// Counts the call; true when this one is to fail in the way fault says.
bool Trip(const char* kind, bool applies) {
  if (++inject.calls != inject.failAt) return false;
  if (inject.fault == Fault::kKill) raise(SIGKILL);
  if (!applies) return false;
  inject.applied = true;
  inject.failedKind = kind;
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
      if (inject.readOnlyFolder && (f & O_CREAT)) return FailWith(EACCES);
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
      if (inject.readOnlyFolder) return FailWith(EACCES);
      if (inject.noLinks) return FailWith(EPERM);
      return SystemCalls().Link(a, b);
    },
    [](const char* a, const char* b) {
      if (Trip("rename", Is(Fault::kErrno))) return FailWith(inject.err);
      if (inject.readOnlyFolder) return FailWith(EACCES);
      return SystemCalls().Rename(a, b);
    },
    [](const char* p) {
      if (Trip("unlink", Is(Fault::kErrno))) return FailWith(inject.err);
      if (inject.readOnlyFolder) return FailWith(EACCES);
      return SystemCalls().Unlink(p);
    },
    [](int fd, const void* b, std::size_t n, off_t at) -> ssize_t {
      if (Trip("pwrite", true)) {
        if (Is(Fault::kEmptyWrite)) return 0;
        if (Is(Fault::kShortWrite)) return SystemCalls().Pwrite(fd, b, n > 1 ? n / 2 : n, at);
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      }
      return SystemCalls().Pwrite(fd, b, n, at);
    },
    [](int fd, off_t length) {
      if (Trip("ftruncate", Is(Fault::kErrno) || Is(Fault::kInterrupt)))
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      return SystemCalls().Ftruncate(fd, length);
    },
    [](int fd, int mode, off_t at, off_t length) {
      if (Trip("fallocate", Is(Fault::kErrno) || Is(Fault::kInterrupt)))
        return FailWith(Is(Fault::kErrno) ? inject.err : EINTR);
      return SystemCalls().Fallocate(fd, mode, at, length);
    },
    [](const char* a, const char* b) {
      if (Trip("renamenoreplace", Is(Fault::kErrno))) return FailWith(inject.err);
      if (inject.readOnlyFolder) return FailWith(EACCES);
      return SystemCalls().RenameNoReplace(a, b);
    },
    [](const char* p) -> DIR* {
      if (Trip("opendir", Is(Fault::kErrno))) {
        errno = inject.err;
        return nullptr;
      }
      return SystemCalls().Opendir(p);
    },
    [](DIR* d) -> dirent* {
      if (Trip("readdir", Is(Fault::kErrno))) {
        errno = inject.err;
        return nullptr;
      }
      return SystemCalls().Readdir(d);
    },
    [](DIR* d) {
      if (Trip("closedir", Is(Fault::kErrno))) {
        SystemCalls().Closedir(d);
        return FailWith(inject.err);
      }
      return SystemCalls().Closedir(d);
    },
    [](pid_t pid, int sig) {
      if (Trip("kill", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Kill(pid, sig);
    },
    [](int fd, int op) {
      if (Trip("flock", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Flock(fd, op);
    },
    [](int fd, void* b, std::size_t n, off_t at) -> ssize_t {
      if (Trip("pread", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Pread(fd, b, n, at);
    },
    [](int dir, const char* p, struct stat* st, int flags) {
      if (Trip("fstatat", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Fstatat(dir, p, st, flags);
    },
    [](int dir, const char* p, int flags) {
      if (Trip("unlinkat", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Unlinkat(dir, p, flags);
    },
    [](const char* p, struct stat* st) {
      if (Trip("stat", Is(Fault::kErrno))) return FailWith(inject.err);
      return SystemCalls().Stat(p, st);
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
    inject.failedKind.clear();
    Calls = kFailing;
  }
  ~FailingCalls() {
    Calls = SystemCalls();
    inject.readOnlyFolder = false;
  }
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
  kOldFile,                 // "Zoznam" holds three records
  kOldFileBackedUp,         // "Zoznam" could not be loaded: the save keeps it first
  kNoFile,                  // there is no "Zoznam" yet
  kLinkedFile,              // "Zoznam" is a link to "store/plants"
  kOldFileNoLinks,          // as kOldFile, on a file system without hard links
  kOldFileBackedUpNoLinks,  // as kOldFileBackedUp there: the backup is a copy
  kReadOnlyFolderGrows,     // the folder takes no new name; 3 old records, 40 new
  kReadOnlyFolderShrinks,   // the same with 60 old records
};

const char* const kStartNames[] = {"OldFile",
                                   "OldFileBackedUp",
                                   "NoFile",
                                   "LinkedFile",
                                   "OldFileNoLinks",
                                   "OldFileBackedUpNoLinks",
                                   "ReadOnlyFolderGrows",
                                   "ReadOnlyFolderShrinks"};

struct Scene {
  TempDir dir;
  std::string name;    // what is saved to
  std::string target;  // the file that holds the contents
  Bytes old;           // its contents before
  bool backedUp = false;
  bool noLinks = false;
  bool readOnlyFolder = false;
  std::vector<std::string> names;
  std::vector<std::string> storeNames;

  explicit Scene(Start start) : name(dir / "Zoznam"), target(name) {
    ResetTable();
    switch (start) {
      case Start::kOldFile:
      case Start::kOldFileNoLinks:
      case Start::kReadOnlyFolderGrows:
        old = FileOf(Numbered(3, "Stará "_ansi));
        WriteFile(name, old);
        FillTable(Numbered(40, "Nová "_ansi));
        break;
      case Start::kReadOnlyFolderShrinks:
        old = FileOf(Numbered(60, "Stará "_ansi));
        WriteFile(name, old);
        FillTable(Numbered(40, "Nová "_ansi));
        break;
      case Start::kOldFileBackedUp:
      case Start::kOldFileBackedUpNoLinks:
        backedUp = true;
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
    noLinks = start == Start::kOldFileNoLinks || start == Start::kOldFileBackedUpNoLinks;
    readOnlyFolder = start == Start::kReadOnlyFolderGrows || start == Start::kReadOnlyFolderShrinks;
    if (!old.empty()) chmod(target.c_str(), 0640);
    names = dir.Names();
    if (start == Start::kLinkedFile) storeNames = SortedNames(dir / "store");
  }

  // The file system's standing refusals of this scene, for the calls in place.
  void Refusals() const {
    inject.noLinks = noLinks;
    inject.readOnlyFolder = readOnlyFolder;
  }

  // The names a save that got through leaves: the data file, its backup, nothing else.
  std::vector<std::string> NamesAfterASave() const {
    std::set<std::string> after(names.begin(), names.end());
    after.insert("Zoznam");
    if (backedUp) after.insert("Zoznam.bak");
    return std::vector<std::string>(after.begin(), after.end());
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

const Start kStarts[] = {Start::kOldFile,
                         Start::kOldFileBackedUp,
                         Start::kNoFile,
                         Start::kLinkedFile,
                         Start::kOldFileNoLinks,
                         Start::kOldFileBackedUpNoLinks,
                         Start::kReadOnlyFolderGrows,
                         Start::kReadOnlyFolderShrinks};

class SaveSweep : public ::testing::TestWithParam<std::tuple<SweepCase, Start>> {
 protected:
  void TearDown() override { ResetTable(); }
};

// The calls a save may see fail and still succeed: the look for leftovers of killed saves.
const std::set<std::string> kSurvivable = {"opendir", "readdir", "closedir"};

TEST_P(SaveSweep, EveryFailingCallLeavesTheOldFileAndNothingElse) {
  const auto& [c, start] = GetParam();
  inject.failed.clear();
  int failures = 0;
  int heldNew = 0;       // failures that left the new contents in place, with that said
  int mixed = 0;         // failures that left a file rewritten in part, with that said
  int intactPwrite = 0;  // failed writes in place that left the old file as it was
  bool readOnlyFolder = false;
  for (int failAt = 1;; ++failAt) {
    ASSERT_LT(failAt, 500) << "the save never got through";
    Scene scene(start);
    readOnlyFolder = scene.readOnlyFolder;
    const Bytes table = TableAsFile();
    std::string backup;
    enum { kSaved, kFailed, kHoldsNew } outcome = kSaved;
    int code = 0;
    std::string message;
    bool applied;
    int calls;
    std::string failedKind;
    {
      FailingCalls failing(c.fault, c.err, failAt);
      scene.Refusals();
      try {
        backup = SaveTable(scene.name);
      } catch (const data_file::EHoldsNewContents& e) {
        outcome = kHoldsNew;
        code = e.ErrorCode;
        message = e.what();
      } catch (const EInOutError& e) {
        outcome = kFailed;
        code = e.ErrorCode;
        message = e.what();
      }
      applied = inject.applied;
      calls = inject.calls;
      failedKind = inject.failedKind;
    }
    EXPECT_EQ(TableAsFile(), table) << "saving never changes the table";

    if (outcome != kSaved) {
      ++failures;
      ASSERT_TRUE(applied) << "a save failed with no fault, call " << failAt;
      EXPECT_NE(c.code, 0) << "this fault must be survived, call " << failAt;
      EXPECT_EQ(code, c.code) << "call " << failAt;
      // The plain message, unless the old file could not be had back: then it goes on to
      // say what the file holds.
      const std::string plain = c.message;
      bool explained = message != plain;
      if (explained) {
        EXPECT_EQ(message.compare(0, plain.size() + 2, plain + ". "), 0)
            << message << ", call " << failAt;
      }
      if (outcome == kHoldsNew) {
        ++heldNew;
        // Only where there was no way back: no second name, or no second file at all.
        EXPECT_TRUE(scene.noLinks || scene.readOnlyFolder) << failedKind << " call " << failAt;
        EXPECT_NE(message.find("už obsahuje nové záznamy"_ansi), std::string::npos) << message;
        EXPECT_EQ(ReadFile(scene.target), table) << "call " << failAt;
      } else if (explained) {
        // Rewriting in place stopped halfway.
        ++mixed;
        EXPECT_TRUE(scene.readOnlyFolder) << message << ", call " << failAt;
        EXPECT_NE(message.find("zmes pôvodných a nových"_ansi), std::string::npos) << message;
      } else if (scene.old.empty()) {
        EXPECT_FALSE(std::filesystem::exists(scene.target)) << "call " << failAt;
      } else {
        EXPECT_EQ(ReadFile(scene.target), scene.old) << "call " << failAt;
        intactPwrite += failedKind == "pwrite";
      }
      EXPECT_EQ(scene.dir.Names(), scene.names) << "left behind, call " << failAt;
      if (!scene.storeNames.empty()) {
        EXPECT_EQ(SortedNames(scene.dir / "store"), scene.storeNames) << "call " << failAt;
      }
      continue;
    }

    // The save went through: either the fault was one to survive, or the save made fewer
    // calls than failAt and the sweep is over.
    if (applied && c.code != 0) {
      // Once the new file is in place and durable, failing to remove the old file's second
      // name (the last call) fails nothing: the next save removes it.
      const bool lastUnlink = failedKind == "unlink" && failAt == calls;
      EXPECT_TRUE(kSurvivable.count(failedKind) == 1 || lastUnlink)
          << "a fault that must fail the save: " << failedKind << ", call " << failAt;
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
    if (scene.backedUp) {
      EXPECT_EQ(backup, scene.name + ".bak");
      EXPECT_EQ(ReadFile(scene.name + ".bak"), scene.old);
    } else {
      EXPECT_EQ(backup, "");
    }
    // Whatever a survived fault left, the next save leaves the data file and its backup.
    if (applied || calls < failAt) {
      SaveTable(scene.name);
      EXPECT_EQ(scene.dir.Names(), scene.NamesAfterASave()) << "call " << failAt;
    }
    if (calls < failAt) break;
  }

  if (c.code != 0 && c.fault == Fault::kErrno) {
    // Every kind of call the save makes has failed once.
    std::set<std::string> expected = {"lstat", "open", "fsync", "close"};
    expected.insert(kSurvivable.begin(), kSurvivable.end());
    std::size_t survived = kSurvivable.size();
    switch (start) {
      case Start::kNoFile:
        expected.insert({"write", "rename"});
        break;
      case Start::kOldFile:
      case Start::kLinkedFile:
        expected.insert({"fstat", "write", "fchown", "fchmod", "link", "rename", "unlink"});
        ++survived;
        if (start == Start::kLinkedFile) expected.insert("readlink");
        break;
      case Start::kOldFileBackedUp:
      case Start::kOldFileNoLinks:
        expected.insert({"fstat", "write", "fchown", "fchmod", "link", "rename"});
        break;
      case Start::kOldFileBackedUpNoLinks:
        expected.insert(
            {"fstat", "write", "fchown", "fchmod", "link", "rename", "read", "renamenoreplace"});
        break;
      case Start::kReadOnlyFolderGrows:
        expected.insert({"fstat", "fallocate", "pwrite"});
        break;
      case Start::kReadOnlyFolderShrinks:
        expected.insert({"fstat", "fallocate", "pwrite", "ftruncate"});
        break;
    }
    for (const auto& kind : expected)
      EXPECT_EQ(inject.failed.count(kind), 1u) << kind << " never failed";
    EXPECT_GE(failures, static_cast<int>(expected.size() - survived));
    // A folder sync failing after the rename has no way back without a second name (the
    // backup copy is one), nor a sync failing after the file was rewritten in place.
    EXPECT_EQ(heldNew > 0, start == Start::kOldFileNoLinks || readOnlyFolder);
    EXPECT_EQ(mixed > 0, readOnlyFolder);
    // Growing in place, the part beyond the old end is written first: its failure is
    // undone by cutting the file back.
    EXPECT_EQ(intactPwrite > 0, start == Start::kReadOnlyFolderGrows);
  }
  if (c.code == 0) {
    EXPECT_EQ(failures, 0);
  }
}

std::string SweepName(const ::testing::TestParamInfo<std::tuple<SweepCase, Start>>& info) {
  return std::string(std::get<0>(info.param).what) + "_" +
         kStartNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweeps),
                                            ::testing::ValuesIn(kStarts)),
                         SweepName);

// ---------------------------------------------------------------------------------------
// A save killed at each of its calls

class KillSweep : public ::testing::TestWithParam<Start> {
 protected:
  void TearDown() override { ResetTable(); }
};

bool IsBackupName(const std::string& n) {
  return n.rfind("Zoznam.bak", 0) == 0;
}

TEST_P(KillSweep, TheDataFileStaysWholeAndTheNextSaveLeavesNothingElse) {
  const Start start = GetParam();
  int leftovers = 0;  // hidden files seen after a kill: what the next save has to remove
  for (int killAt = 1;; ++killAt) {
    ASSERT_LT(killAt, 500) << "the save never got through";
    Scene scene(start);
    const Bytes table = TableAsFile();
    const pid_t pid = fork();
    if (pid == 0) {
      FailingCalls killing(Fault::kKill, 0, killAt);
      scene.Refusals();
      try {
        SaveTable(scene.name);
      } catch (...) {
        _exit(2);
      }
      _exit(inject.calls < killAt ? 1 : 3);  // 1: the save was over before call killAt
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << "status " << status << ", call " << killAt;

    // The data file is the old one or the new one, never a part (except when rewritten in
    // place, the less safe way a read-only folder leaves).
    if (!scene.readOnlyFolder) {
      const Bytes now = ReadFile(scene.target);
      if (scene.old.empty() && !std::filesystem::exists(scene.target)) {
        EXPECT_TRUE(now.empty());
      } else {
        EXPECT_TRUE(now == scene.old || now == table) << "call " << killAt;
      }
    }
    // A name that looks like a backup is a whole one.
    for (const auto& n : scene.dir.Names()) {
      if (IsBackupName(n)) {
        EXPECT_EQ(ReadFile(scene.dir / n), scene.old) << n << ", call " << killAt;
      }
      if (n[0] == '.') ++leftovers;
    }
    if (!scene.storeNames.empty()) {
      for (const auto& n : SortedNames(scene.dir / "store")) leftovers += n[0] == '.';
    }

    // The next save, by a process that is still running, leaves the data file and backups.
    try {
      SaveTable(scene.name);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ", call " << killAt;
    }
    EXPECT_EQ(ReadFile(scene.target), table);
    for (const auto& n : scene.dir.Names()) {
      const bool known = n == "Zoznam" || IsBackupName(n) ||
                         std::find(scene.names.begin(), scene.names.end(), n) != scene.names.end();
      EXPECT_TRUE(known) << "left behind: " << n << ", call " << killAt;
      // A backup is the unread file, or what a killed save had already put in its place.
      if (IsBackupName(n)) {
        const Bytes b = ReadFile(scene.dir / n);
        EXPECT_TRUE(b == scene.old || b == table) << n << ", call " << killAt;
      }
    }
    if (!scene.storeNames.empty()) {
      EXPECT_EQ(SortedNames(scene.dir / "store"), scene.storeNames) << "call " << killAt;
    }
    if (!killed) break;
  }
  if (!Scene(start).readOnlyFolder) {
    EXPECT_GT(leftovers, 0) << "no kill left anything to remove";
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, KillSweep, ::testing::ValuesIn(kStarts), [](const auto& p) {
  return std::string(kStartNames[static_cast<int>(p.param)]);
});

// Only the hidden names a save makes for this very file, of a process that is gone (or of
// this one), are removed; whatever else is there stays.
TEST(Leftovers, OnlyThoseOfEndedSavesOfThisFileAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  ASSERT_NE(kill(gone, 0), 0) << "the pid was taken again at once";
  const std::string dead = std::to_string(gone);
  const std::string live = std::to_string(getppid());
  const std::string self = std::to_string(getpid());

  TempDir dir;
  const std::vector<std::string> removed = {
      ".Zoznam.new-" + dead + "-0", ".Zoznam.old-" + dead + "-17", ".Zoznam.bak-" + dead + "-3",
      ".Zoznam.new-" + self + "-9"};
  const std::vector<std::string> kept = {
      ".Zoznam.new-" + live + "-0",  // a save in progress elsewhere
      ".Zoznam.new-abc",
      ".Zoznam.new-" + dead,
      ".Zoznam.new-" + dead + "-",
      ".Zoznam.new-" + dead + "-1x",
      ".Zoznam.new--1-1",
      ".Zoznam.new-0-1",
      ".Zoznam.new-99999999999-1",
      ".Zoznam.tmp-" + dead + "-1",
      ".Zoznam.new-" + dead + "-1~",
      ".zoznam.new-" + dead + "-1",
      ".Ine.new-" + dead + "-1",
      "Zoznam.new-" + dead + "-1",
      ".Zoznam.bak",
      "Zoznam~"};
  for (const auto& n : removed) WriteFile(dir / n, Bytes{'x'});
  for (const auto& n : kept) WriteFile(dir / n, Bytes{'k'});
  // Not regular files: never removed, whatever their names.
  const std::string folder = ".Zoznam.new-" + dead + "-5";
  const std::string link = ".Zoznam.old-" + dead + "-6";
  std::filesystem::create_directory(dir / folder);
  std::filesystem::create_symlink("Zoznam~", dir / link);

  WriteFile(dir / "Zoznam", FileOf(Numbered(2, "Stará "_ansi)));
  FillTable(Numbered(3, "Nová "_ansi));
  SaveTable(dir / "Zoznam");

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"Zoznam", folder, link});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  for (const auto& n : kept) EXPECT_EQ(ReadFile(dir / n), Bytes{'k'}) << n;
  EXPECT_EQ(ReadFile(dir / "Zoznam"), TableAsFile());
  ResetTable();
}

// ---------------------------------------------------------------------------------------
// Two faults in one save

// Calls that fail where a test says: the folder's fsync, a rename from a name holding
// `renameFrom`, an unlink of a name holding `unlinkOf`.
struct TwoFaults {
  bool folderSync = false;
  const char* renameFrom = nullptr;
  const char* unlinkOf = nullptr;
} twoFaults;

bool Holds(const char* path, const char* part) {
  return part != nullptr && std::string(path).find(part) != std::string::npos;
}

const data_file::FileCalls kTwoFaults = [] {
  data_file::FileCalls c = SystemCalls();
  c.Fsync = [](int fd) {
    struct stat st;
    if (twoFaults.folderSync && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return FailWith(EIO);
    return SystemCalls().Fsync(fd);
  };
  c.Rename = [](const char* a, const char* b) {
    if (Holds(a, twoFaults.renameFrom)) return FailWith(EIO);
    return SystemCalls().Rename(a, b);
  };
  c.Unlink = [](const char* p) {
    if (Holds(p, twoFaults.unlinkOf)) return FailWith(EIO);
    return SystemCalls().Unlink(p);
  };
  return c;
}();

TEST(TwoFaults, TheMessageSaysWhatTheFileHolds) {
  struct Case {
    const char* what;
    Start start;
    TwoFaults faults;
    bool holdsNew;  // the save fails, and the file holds the new table
  };
  const Case cases[] = {
      {"the folder sync fails, the old file cannot be put back",
       Start::kOldFile,
       {true, ".Zoznam.old-", nullptr},
       true},
      {"the same where the old file was kept as the backup",
       Start::kOldFileBackedUp,
       {true, "Zoznam.bak", nullptr},
       true},
      {"the folder sync fails, the new file cannot be removed",
       Start::kNoFile,
       {true, nullptr, "Zoznam"},
       true},
      {"the folder sync fails, no hard links: no way back",
       Start::kOldFileNoLinks,
       {true, nullptr, nullptr},
       true},
      {"the folder sync fails, the old file is put back",
       Start::kOldFile,
       {true, nullptr, nullptr},
       false},
  };
  for (const Case& c : cases) {
    Scene scene(c.start);
    const Bytes table = TableAsFile();
    twoFaults = c.faults;
    Calls = kTwoFaults;
    if (scene.noLinks) Calls.Link = [](const char*, const char*) { return FailWith(EPERM); };
    std::string message;
    bool holdsNew = false;
    try {
      SaveTable(scene.name);
      ADD_FAILURE() << "saved: " << c.what;
    } catch (const data_file::EHoldsNewContents& e) {
      holdsNew = true;
      EXPECT_EQ(e.ErrorCode, EIO) << c.what;
      message = e.what();
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, EIO) << c.what;
      message = e.what();
    }
    Calls = SystemCalls();
    EXPECT_EQ(holdsNew, c.holdsNew) << c.what;
    if (!c.holdsNew) {
      EXPECT_EQ(message, "I/O error 5") << c.what;
      EXPECT_EQ(ReadFile(scene.name), scene.old) << c.what;
      continue;
    }
    std::string expected = "I/O error 5. Uloženie sa nedokončilo, ale „"_ansi + scene.name +
                           "“ už obsahuje nové záznamy z programu; nemusia však byť bezpečne "
                           "zapísané na disku. Uložte zmeny znova"_ansi;
    if (scene.backedUp)
      expected += ". Pôvodný súbor zostal pod menom „"_ansi + scene.name + ".bak“"_ansi;
    EXPECT_EQ(message, expected) << c.what;
    EXPECT_EQ(ReadFile(scene.name), table) << c.what;
    if (scene.backedUp) {
      EXPECT_EQ(ReadFile(scene.name + ".bak"), scene.old) << c.what;
    }
    // The file holds the table now: the next save keeps no second backup, and removes what
    // the failed one left.
    EXPECT_EQ(SaveTable(scene.name), "") << c.what;
    EXPECT_EQ(scene.dir.Names(), scene.NamesAfterASave()) << c.what;
  }
  ResetTable();
}

// Once the new file is in place and the folder synced, the save has succeeded: failing to
// remove the old file's second name does not say otherwise, and the next save removes it.
TEST(TwoFaults, ASecondNameLeftBehindIsNoFailure) {
  Scene scene(Start::kOldFile);
  twoFaults = TwoFaults{false, nullptr, ".Zoznam.old-"};
  Calls = kTwoFaults;
  std::string backup = "failed";
  try {
    backup = SaveTable(scene.name);
  } catch (const EInOutError& e) {
    ADD_FAILURE() << e.what();
  }
  Calls = SystemCalls();
  EXPECT_EQ(backup, "");
  EXPECT_EQ(ReadFile(scene.name), TableAsFile());
  const auto names = scene.dir.Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".Zoznam.old-", 0), 0u) << names[0];
  EXPECT_EQ(ReadFile(scene.dir / names[0]), scene.old);
  SaveTable(scene.name);
  EXPECT_EQ(scene.dir.Names(), std::vector<std::string>{"Zoznam"});
  ResetTable();
}

// ---------------------------------------------------------------------------------------
// Another writer while the new file is synced: a real process, run from the save's fsync

std::string lateWriter;  // the shell command run at the next fsync, then forgotten
int lateWriterStatus = -1;

const data_file::FileCalls kLateWriter = [] {
  data_file::FileCalls c = SystemCalls();
  c.Fsync = [](int fd) {
    if (!lateWriter.empty()) {
      lateWriterStatus = std::system(lateWriter.c_str());
      lateWriter.clear();
    }
    return SystemCalls().Fsync(fd);
  };
  return c;
}();

TEST(SecondLook, AFileAnotherProgramPutThereWhileWritingIsKeptToo) {
  struct Case {
    const char* what;
    bool oldFile;
    bool keepOld;  // as an import saves
    const char* command;
    const char* backup;      // of the file found at the start
    const char* lateBackup;  // of the other program's
  };
  const Case cases[] = {
      {"ReplacedAsTheProgramSaves", true, false, "mv other Zoznam", "", "Zoznam.bak"},
      {"ReplacedAsAnImportSaves", true, true, "mv other Zoznam", "Zoznam.bak", "Zoznam.bak.1"},
      {"MadeWhereThereWasNone", false, false, "mv other Zoznam", "", "Zoznam.bak"},
      {"RewrittenInPlace", true, false, "cat other >Zoznam", "", "Zoznam.bak"},
      {"Untouched", true, false, "true", "", ""},
      {"Removed", true, false, "rm Zoznam", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes old = FileOf(Numbered(3, "Stará "_ansi));
    const Bytes other = FileOf(Numbered(2, "Iná "_ansi));
    const Bytes fresh = FileOf(Numbered(5, "Nová "_ansi));
    if (c.oldFile) WriteFile(dir / "Zoznam", old);
    WriteFile(dir / "other", other);
    lateWriter = "cd '" + dir.Path().string() + "' && " + c.command;
    Calls = kLateWriter;
    const data_file::WriteResult r = data_file::ReplaceWhole(
        dir / "Zoznam", reinterpret_cast<const unsigned char*>(fresh.data()), fresh.size(),
        c.keepOld, nullptr);
    Calls = SystemCalls();
    ASSERT_TRUE(lateWriter.empty()) << "the save made no fsync";
    EXPECT_EQ(lateWriterStatus, 0);
    EXPECT_EQ(ReadFile(dir / "Zoznam"), fresh);
    const std::string backup = *c.backup ? (dir / c.backup).string() : std::string();
    const std::string late = *c.lateBackup ? (dir / c.lateBackup).string() : std::string();
    EXPECT_EQ(r.Backup, backup);
    EXPECT_EQ(r.LateBackup, late);
    EXPECT_EQ(r.ChangedByAnother, !late.empty());
    if (!backup.empty()) {
      EXPECT_EQ(ReadFile(backup), old);
    }
    if (!late.empty()) {
      EXPECT_EQ(ReadFile(late), other);
    }
    std::set<std::string> names = {"Zoznam"};
    if (!std::string(c.command).starts_with("mv")) names.insert("other");
    if (!backup.empty()) names.insert(c.backup);
    if (!late.empty()) names.insert(c.lateBackup);
    EXPECT_EQ(dir.Names(), std::vector<std::string>(names.begin(), names.end()));
  }
}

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
  const auto before = SortedNames(folder);
  try {
    SaveTable(name);
    return 20;
  } catch (const EInOutError& e) {
    if (e.ErrorCode != 101 || std::string(e.what()) != "Disk full") return 21;
  }
  if (ReadFile(name) != old) return 22;
  if (SortedNames(folder) != before) return 23;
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
