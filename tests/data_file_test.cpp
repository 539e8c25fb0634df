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

#include <algorithm>
#include <cstring>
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
  // Another program does what inject.writer says as the call starts; the call then goes on.
  kOtherWriter,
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
  int noExchange = 0;           // rename with RENAME_EXCHANGE says this, where not 0
  int noNoReplace = 0;          // rename with RENAME_NOREPLACE says this, where not 0
  // Fault::kOtherWriter: what the other program does.
  std::function<void()> writer;
  std::vector<std::string> trace;  // the kinds of the calls made, in order
  // The call that put a save's new file at `replacing`, where one did (1-based; 0: none).
  std::string replacing;
  int replacedAt = 0;
  int killAt = 0;  // besides: the process is killed as this call starts (0: never)
  // Besides: run as each call starts, with its kind.
  std::function<void(const std::string&)> beforeEach;
} inject;

// Counts the call; true when this one is to fail in the way fault says.
bool Trip(const char* kind, bool applies) {
  inject.trace.push_back(kind);
  if (inject.beforeEach) inject.beforeEach(kind);
  if (++inject.calls == inject.killAt) raise(SIGKILL);
  if (inject.calls != inject.failAt) return false;
  if (inject.fault == Fault::kKill) raise(SIGKILL);
  if (inject.fault == Fault::kOtherWriter) {
    inject.applied = true;
    inject.failedKind = kind;
    inject.writer();
    return false;
  }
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

// Notes the call that has just moved a save's new file (".Zoznam.new-…") to inject.replacing.
int NoteReplacement(int result, const char* from, const char* to) {
  if (result == 0 && to == inject.replacing && std::string(from).find(".new-") != std::string::npos)
    inject.replacedAt = inject.calls;
  return result;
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
      return NoteReplacement(SystemCalls().Rename(a, b), a, b);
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
      if (inject.noNoReplace != 0) return FailWith(inject.noNoReplace);
      return NoteReplacement(SystemCalls().RenameNoReplace(a, b), a, b);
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
    [](const char* a, const char* b) {
      if (Trip("exchange", Is(Fault::kErrno))) return FailWith(inject.err);
      if (inject.readOnlyFolder) return FailWith(EACCES);
      if (inject.noExchange != 0) return FailWith(inject.noExchange);
      return NoteReplacement(SystemCalls().RenameExchange(a, b), a, b);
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
    inject.trace.clear();
    inject.replacedAt = 0;
    inject.killAt = 0;
    Calls = kFailing;
  }
  ~FailingCalls() {
    Calls = SystemCalls();
    inject.readOnlyFolder = false;
    inject.noExchange = 0;
    inject.noNoReplace = 0;
    inject.writer = nullptr;
    inject.beforeEach = nullptr;
    inject.replacing.clear();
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
  // On a file system that cannot exchange two names (the save renames, as it does there):
  kOldFileNoExchange,          // as kOldFile, the exchange refused with EINVAL
  kOldFileBackedUpNoExchange,  // as kOldFileBackedUp, refused with ENOSYS (an old kernel)
  kOldFileNoLinksNoExchange,   // as kOldFileNoLinks, refused with EINVAL
  kNoFileOnlyRename,           // as kNoFile; neither exchange nor "no replace" (EINVAL)
};

const char* const kStartNames[] = {"OldFile",
                                   "OldFileBackedUp",
                                   "NoFile",
                                   "LinkedFile",
                                   "OldFileNoLinks",
                                   "OldFileBackedUpNoLinks",
                                   "ReadOnlyFolderGrows",
                                   "ReadOnlyFolderShrinks",
                                   "OldFileNoExchange",
                                   "OldFileBackedUpNoExchange",
                                   "OldFileNoLinksNoExchange",
                                   "NoFileOnlyRename"};

// The start of the same files on a file system that exchanges names.
Start WithExchange(Start start) {
  switch (start) {
    case Start::kOldFileNoExchange:
      return Start::kOldFile;
    case Start::kOldFileBackedUpNoExchange:
      return Start::kOldFileBackedUp;
    case Start::kOldFileNoLinksNoExchange:
      return Start::kOldFileNoLinks;
    case Start::kNoFileOnlyRename:
      return Start::kNoFile;
    default:
      return start;
  }
}

struct Scene {
  TempDir dir;
  std::string name;    // what is saved to
  std::string target;  // the file that holds the contents
  Bytes old;           // its contents before
  bool backedUp = false;
  bool noLinks = false;
  bool readOnlyFolder = false;
  int noExchange = 0;   // what the exchange says, where it is refused
  int noNoReplace = 0;  // what a rename without replacing says, where it is refused
  std::vector<std::string> names;
  std::vector<std::string> storeNames;

  explicit Scene(Start given) : name(dir / "Zoznam"), target(name) {
    ResetTable();
    const Start start = WithExchange(given);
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
      default:  // the refusals of the exchange: only their files, set up above
        break;
    }
    noLinks = start == Start::kOldFileNoLinks || start == Start::kOldFileBackedUpNoLinks;
    readOnlyFolder = start == Start::kReadOnlyFolderGrows || start == Start::kReadOnlyFolderShrinks;
    if (given != start) noExchange = given == Start::kOldFileBackedUpNoExchange ? ENOSYS : EINVAL;
    if (given == Start::kNoFileOnlyRename) noNoReplace = EINVAL;
    if (!old.empty()) chmod(target.c_str(), 0640);
    names = dir.Names();
    if (start == Start::kLinkedFile) storeNames = SortedNames(dir / "store");
  }

  // The file system's standing refusals of this scene, for the calls in place.
  void Refusals() const {
    inject.noLinks = noLinks;
    inject.readOnlyFolder = readOnlyFolder;
    inject.noExchange = noExchange;
    inject.noNoReplace = noNoReplace;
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
                         Start::kReadOnlyFolderShrinks,
                         Start::kOldFileNoExchange,
                         Start::kOldFileBackedUpNoExchange,
                         Start::kOldFileNoLinksNoExchange,
                         Start::kNoFileOnlyRename};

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
    // The exchange puts the new file in place; afterwards the old file's temporary name is
    // removed, which may fail (the last call). Without the exchange, a rename does, and
    // the old file's second name (a link) is the way back.
    switch (start) {
      case Start::kNoFile:
        expected.insert({"write", "renamenoreplace"});
        break;
      case Start::kNoFileOnlyRename:
        expected.insert({"write", "renamenoreplace", "rename"});
        break;
      case Start::kOldFile:
      case Start::kLinkedFile:
      case Start::kOldFileNoLinks:
        expected.insert({"fstat", "write", "fchown", "fchmod", "exchange", "unlink"});
        ++survived;
        if (start == Start::kLinkedFile) expected.insert("readlink");
        break;
      case Start::kOldFileBackedUp:
        expected.insert({"fstat", "write", "fchown", "fchmod", "link", "exchange", "unlink"});
        ++survived;
        break;
      case Start::kOldFileBackedUpNoLinks:
        expected.insert({"fstat", "write", "fchown", "fchmod", "link", "read", "renamenoreplace",
                         "exchange", "unlink"});
        ++survived;
        break;
      case Start::kOldFileNoExchange:
        expected.insert(
            {"fstat", "write", "fchown", "fchmod", "link", "exchange", "rename", "unlink"});
        ++survived;
        break;
      case Start::kOldFileBackedUpNoExchange:
      case Start::kOldFileNoLinksNoExchange:
        expected.insert({"fstat", "write", "fchown", "fchmod", "link", "exchange", "rename"});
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
    // A folder sync failing after a rename has no way back without a second name (the
    // backup copy is one), nor a sync failing after the file was rewritten in place. After
    // an exchange the old file is under the new one's name: that is the way back.
    EXPECT_EQ(heldNew > 0, start == Start::kOldFileNoLinksNoExchange || readOnlyFolder);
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
// `renameFrom`, an unlink of a name holding `unlinkOf`; and the file system's refusals of
// the exchange and of a rename that does not replace.
struct TwoFaults {
  bool folderSync = false;
  const char* renameFrom = nullptr;
  const char* unlinkOf = nullptr;
  int noExchange = 0;
  int noNoReplace = 0;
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
  c.RenameExchange = [](const char* a, const char* b) {
    if (twoFaults.noExchange != 0) return FailWith(twoFaults.noExchange);
    return SystemCalls().RenameExchange(a, b);
  };
  c.RenameNoReplace = [](const char* a, const char* b) {
    if (twoFaults.noNoReplace != 0) return FailWith(twoFaults.noNoReplace);
    return SystemCalls().RenameNoReplace(a, b);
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
  // After an exchange the old file is under the new one's temporary name; after a rename
  // (where there is no exchange) under a second name, or the backup's.
  const Case cases[] = {
      {"the folder sync fails, the exchanged old file cannot be put back",
       Start::kOldFile,
       {true, ".Zoznam.new-", nullptr},
       true},
      {"the same where the old file was kept as the backup",
       Start::kOldFileBackedUp,
       {true, ".Zoznam.new-", nullptr},
       true},
      {"the folder sync fails, the new file cannot be removed",
       Start::kNoFile,
       {true, nullptr, "Zoznam"},
       true},
      {"the folder sync fails, no hard links: the exchanged old file is put back",
       Start::kOldFileNoLinks,
       {true, nullptr, nullptr},
       false},
      {"the folder sync fails, the old file is put back",
       Start::kOldFile,
       {true, nullptr, nullptr},
       false},
      {"the same where the old file was kept as the backup, which goes",
       Start::kOldFileBackedUp,
       {true, nullptr, nullptr},
       false},
      {"no exchange: the folder sync fails, the old file cannot be put back",
       Start::kOldFileNoExchange,
       {true, ".Zoznam.old-", nullptr},
       true},
      {"no exchange: the same where the old file was kept as the backup",
       Start::kOldFileBackedUpNoExchange,
       {true, "Zoznam.bak", nullptr},
       true},
      {"only rename: the folder sync fails, the new file cannot be removed",
       Start::kNoFileOnlyRename,
       {true, nullptr, "Zoznam"},
       true},
      {"no exchange: the folder sync fails, no hard links: no way back",
       Start::kOldFileNoLinksNoExchange,
       {true, nullptr, nullptr},
       true},
      {"no exchange: the folder sync fails, the old file is put back",
       Start::kOldFileNoExchange,
       {true, nullptr, nullptr},
       false},
  };
  for (const Case& c : cases) {
    Scene scene(c.start);
    const Bytes table = TableAsFile();
    twoFaults = c.faults;
    twoFaults.noExchange = scene.noExchange;
    twoFaults.noNoReplace = scene.noNoReplace;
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
      EXPECT_EQ(scene.dir.Names(), scene.names) << c.what;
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
// remove the old file's other name (the exchanged file's temporary name, or without the
// exchange its second name) does not say otherwise, and the next save removes it.
TEST(TwoFaults, ASecondNameLeftBehindIsNoFailure) {
  for (const Start start : {Start::kOldFile, Start::kOldFileNoExchange}) {
    const char* const left = start == Start::kOldFile ? ".Zoznam.new-" : ".Zoznam.old-";
    SCOPED_TRACE(left);
    Scene scene(start);
    twoFaults = TwoFaults{false, nullptr, left, scene.noExchange, 0};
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
    EXPECT_EQ(names[0].rfind(left, 0), 0u) << names[0];
    EXPECT_EQ(ReadFile(scene.dir / names[0]), scene.old);
    SaveTable(scene.name);
    EXPECT_EQ(scene.dir.Names(), std::vector<std::string>{"Zoznam"});
  }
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

// ---------------------------------------------------------------------------------------
// Another program that ignores the lock, at each call of a save in turn

// What the other program does: puts its own version in place by a rename, or rewrites the
// file in place at the same size and sets its times back (inode, size and modification time
// as they were: only the change time tells).
enum class Writer { kRename, kInPlace };

// Where the save starts from, as the program gets there.
enum class Before {
  kLoaded,      // "Zoznam" loaded
  kSavedOnce,   // loaded, then saved once
  kUnreadFile,  // a "Zoznam" that could not be loaded: the save keeps it first
  kNoFile,      // no "Zoznam" at the load
};

struct WriterCase {
  const char* what;
  Writer writer;
  Before before;
  int noExchange;  // what the exchange says where the file system refuses it; 0: it works
};

const WriterCase kWriterCases[] = {
    {"RenameAfterALoad", Writer::kRename, Before::kLoaded, 0},
    {"RenameAfterASave", Writer::kRename, Before::kSavedOnce, 0},
    {"RenameOverAnUnreadFile", Writer::kRename, Before::kUnreadFile, 0},
    {"RenameWhereThereWasNone", Writer::kRename, Before::kNoFile, 0},
    {"InPlaceAfterALoad", Writer::kInPlace, Before::kLoaded, 0},
    {"InPlaceAfterASave", Writer::kInPlace, Before::kSavedOnce, 0},
    {"InPlaceIntoAnUnreadFile", Writer::kInPlace, Before::kUnreadFile, 0},
    {"NoExchangeRenameAfterALoad", Writer::kRename, Before::kLoaded, EINVAL},
    {"NoExchangeRenameOverAnUnreadFile", Writer::kRename, Before::kUnreadFile, ENOSYS},
    {"NoExchangeRenameWhereThereWasNone", Writer::kRename, Before::kNoFile, EINVAL},
    {"NoExchangeInPlaceAfterALoad", Writer::kInPlace, Before::kLoaded, EINVAL},
};

// Brings the table and the folder to `before` (with the system's calls) and changes the
// table; returns what the file holds as the save starts.
Bytes Prepare(Before before, const std::string& name) {
  ResetTable();
  switch (before) {
    case Before::kLoaded:
    case Before::kSavedOnce:
      WriteFile(name, FileOf(Numbered(3, "Stará "_ansi)));
      LoadTable(name);
      break;
    case Before::kUnreadFile:
      WriteFile(name, FileOf(Numbered(3, "Stará "_ansi)) + "!");
      EXPECT_THROW(LoadTable(name), EInOutError);
      break;
    case Before::kNoFile:
      EXPECT_THROW(LoadTable(name), EInOutError);
      break;
  }
  AppendRecord(TPlantFields{"", "Nová"_ansi, "", "", "", ""});
  if (before == Before::kSavedOnce) {
    EXPECT_EQ(SaveTable(name), "");
  }
  AppendRecord(TPlantFields{"", "Ďalšia"_ansi, "", "", "", ""});
  return ReadFile(name);
}

// The other program's version, written beside the file and renamed over it.
void RenameOver(const std::string& name, const Bytes& version) {
  WriteFile(name + ".other", version);
  std::filesystem::rename(name + ".other", name);
}

// Rewrites three bytes of the file at name in place and sets its times back to what they
// were; returns what the file then holds, nothing where there is no file.
Bytes RewriteInPlaceTimeSetBack(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || st.st_size < 4) return {};
  Bytes now = ReadFile(name);
  for (int i = 1; i <= 3; ++i) now[i] = static_cast<char>(now[i] ^ 0x55);
  const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fd < 0 || pwrite(fd, now.data() + 1, 3, 1) != 3 || futimens(fd, times) != 0)
    ADD_FAILURE() << "the other program's write failed: " << std::strerror(errno);
  if (fd >= 0) close(fd);
  return now;
}

// Whether call `at` came after the save's last look at the file (its last lstat before the
// call that put the new file in place) and at most `after` calls after that call.
bool AfterTheLastLook(int at, int after) {
  const int replaced = inject.replacedAt;
  int look = replaced - 1;
  while (look >= 1 && inject.trace[static_cast<std::size_t>(look - 1)] != "lstat") --look;
  return look < at && at <= replaced + after;
}

// The contents of the backups in dir.
std::vector<Bytes> BackupsIn(const TempDir& dir) {
  std::vector<Bytes> kept;
  for (const auto& n : dir.Names())
    if (IsBackupName(n)) kept.push_back(ReadFile(dir / n));
  return kept;
}

TEST(OtherWriter, WhatAnotherProgramPutThereAtAnyCallOfASaveIsKept) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.what);
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 200) << "the save never got through";
      TempDir dir;
      const std::string name = dir / "Zoznam";
      const Bytes start = Prepare(c.before, name);
      const Bytes table = TableAsFile();
      Bytes version;
      inject.writer = [&] {
        if (c.writer == Writer::kRename) {
          version = FileOf(Numbered(2, "Iná "_ansi));
          RenameOver(name, version);
        } else {
          version = RewriteInPlaceTimeSetBack(name);
        }
      };
      bool acted = false;
      std::string kind;
      int replacedAt = 0;
      bool inTheWindow = false;
      {
        FailingCalls writing(Fault::kOtherWriter, 0, at);
        inject.replacing = name;
        inject.noExchange = c.noExchange;
        try {
          SaveTable(name);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what() << ", call " << at;
        }
        acted = inject.applied;
        kind = inject.failedKind;
        replacedAt = inject.replacedAt;
        // Rewritten in place in the moment between the last look and the replacement, or
        // just after it, before the save has taken the new file's stamp: what remains; and
        // where the file system cannot exchange, also a file put in place in that moment.
        inTheWindow = c.writer == Writer::kInPlace ? AfterTheLastLook(at, 1)
                                                   : c.noExchange != 0 && AfterTheLastLook(at, 0);
      }
      if (!acted) break;
      const std::string where = "call " + std::to_string(at) + " (" + kind + ")";
      ASSERT_NE(replacedAt, 0) << "the new file never took the name, " << where;

      // The save's table, or what the other program put there after the save had.
      const Bytes now = ReadFile(name);
      EXPECT_TRUE(now == table || (at > replacedAt && now == version)) << where;
      std::vector<Bytes> kept = BackupsIn(dir);
      TBackupReason reason = LastSaveBackupReason();
      bool keptVersion = std::find(kept.begin(), kept.end(), version) != kept.end();
      if (!keptVersion && now == version) {
        // Put there after the save: the next one keeps it.
        const AnsiString next = SaveTable(name);
        keptVersion = !next.empty() && ReadFile(next) == version;
        reason = LastSaveBackupReason();
      }
      if (!inTheWindow) {
        EXPECT_TRUE(keptVersion) << "the other program's version is lost, " << where;
        if (keptVersion && c.before != Before::kUnreadFile) {
          EXPECT_EQ(reason, TBackupReason::kChangedByAnother) << where;
        }
      }
      // Nothing else beside the file and its backups; each backup is whole: the file the
      // save started from, or the other program's.
      for (const auto& n : dir.Names()) {
        EXPECT_TRUE(n == "Zoznam" || IsBackupName(n)) << "left behind: " << n << ", " << where;
        if (IsBackupName(n)) {
          const Bytes b = ReadFile(dir / n);
          EXPECT_TRUE(b == start || b == version) << n << ", " << where;
        }
      }
    }
  }
  ResetTable();
}

// A save killed at each call from the exchange on, where another program put its version in
// place in the moment before: whatever the kill left, the next save leaves the file, backups
// that are whole, and nothing else.
TEST(OtherWriter, WhatASaveKilledAfterTheExchangeLeftTheNextSaveClearsUp) {
  int exchangeAt = 0;
  {
    TempDir dir;
    Prepare(Before::kLoaded, dir / "Zoznam");
    FailingCalls counting(Fault::kErrno, 0, 0);
    SaveTable(dir / "Zoznam");
    const auto at = std::find(inject.trace.begin(), inject.trace.end(), "exchange");
    ASSERT_NE(at, inject.trace.end()) << "the save made no exchange";
    exchangeAt = static_cast<int>(at - inject.trace.begin()) + 1;
  }
  for (int killAt = exchangeAt;; ++killAt) {
    ASSERT_LT(killAt, exchangeAt + 50) << "the save never got through";
    TempDir dir;
    const std::string name = dir / "Zoznam";
    const Bytes start = Prepare(Before::kLoaded, name);
    const Bytes table = TableAsFile();
    const Bytes version = FileOf(Numbered(2, "Iná "_ansi));
    const pid_t pid = fork();
    if (pid == 0) {
      inject.writer = [&] { RenameOver(name, version); };
      FailingCalls killing(Fault::kOtherWriter, 0, exchangeAt);
      inject.killAt = killAt;
      try {
        SaveTable(name);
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
    try {
      SaveTable(name);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ", call " << killAt;
    }
    EXPECT_EQ(ReadFile(name), table) << "call " << killAt;
    for (const auto& n : dir.Names()) {
      EXPECT_TRUE(n == "Zoznam" || IsBackupName(n)) << "left behind: " << n << ", call " << killAt;
      // The other program's version, the file loaded, or the table the killed save had
      // already put in place.
      if (IsBackupName(n)) {
        const Bytes b = ReadFile(dir / n);
        EXPECT_TRUE(b == version || b == start || b == table) << n << ", call " << killAt;
      }
    }
    if (!killed) {
      // Not killed: the save kept the other program's version.
      const std::vector<Bytes> kept = BackupsIn(dir);
      EXPECT_NE(std::find(kept.begin(), kept.end(), version), kept.end());
      break;
    }
  }
  ResetTable();
}

// Whether this process has a descriptor of the file `file` describes open: of its device
// and inode, and of its size and modification time (the inode number alone may be that of
// another file by now).
bool HoldsOpen(const struct stat& file) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st;
    if (stat(e.path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino &&
        st.st_size == file.st_size && st.st_mtim.tv_sec == file.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == file.st_mtim.tv_nsec)
      return true;
  }
  return false;
}

// Another program replaces the file the save started from just before the save keeps it
// (the backup is then its file), and at the exchange puts its next version in place. The
// file the save started from then has no name left; the save holds it open until it has
// told the file it exchanged from it by device and inode: a removed file's inode number is
// given to the next new file at once on a busy disk, and a version of the other program on
// that number would be taken for the save's own file and removed.
TEST(OtherWriter, TheFileTheSaveStartedFromIsHeldUntilItIsToldApart) {
  TempDir dir;
  const std::string name = dir / "Zoznam";
  Prepare(Before::kUnreadFile, name);
  const Bytes table = TableAsFile();
  struct stat start;
  ASSERT_EQ(stat(name.c_str(), &start), 0);
  const Bytes second = FileOf(Numbered(2, "Druhá "_ansi));
  const Bytes third = FileOf(Numbered(4, "Tretia "_ansi));
  bool replaced = false, put = false, held = false;
  inject.beforeEach = [&](const std::string& kind) {
    if (kind == "link" && !replaced) {
      replaced = true;
      RenameOver(name, second);
    } else if (kind == "exchange" && replaced && !put) {
      put = true;
      held = HoldsOpen(start);
      RenameOver(name, third);
    }
  };
  {
    FailingCalls writing(Fault::kErrno, 0, 0);
    try {
      SaveTable(name);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  ASSERT_TRUE(put) << "the save made no exchange after a backup";
  EXPECT_TRUE(held) << "the file the save started from was let go before the exchange";
  EXPECT_FALSE(HoldsOpen(start)) << "and never let go";
  EXPECT_EQ(ReadFile(name), table);
  const std::vector<Bytes> kept = BackupsIn(dir);
  EXPECT_NE(std::find(kept.begin(), kept.end(), second), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), third), kept.end());
  EXPECT_EQ(LastSaveBackupReason(), TBackupReason::kChangedByAnother);
  ResetTable();
}

// A long session beside a program that renames its versions over the file, each time at
// another call of the save: every version it put in place is kept.
TEST(OtherWriter, ASessionBesideARenamingWriterLosesNoVersion) {
  TempDir dir;
  const std::string name = dir / "Zoznam";
  WriteFile(name, FileOf(Numbered(3, "Stará "_ansi)));
  ResetTable();
  LoadTable(name);
  std::set<Bytes> waiting;  // versions put in place and not yet found kept
  int put = 0;
  constexpr int kSaves = 1000;
  for (int save = 0; save < kSaves; ++save) {
    StoreRecord(1, TPlantFields{"", "Nová "_ansi + std::to_string(save), "", "", "", ""});
    const Bytes version = FileOf(Numbered(2, "Iná " + std::to_string(save) + " "));
    inject.writer = [&] {
      // A version of its own that it replaces is no version the save lost.
      waiting.erase(ReadFile(name));
      RenameOver(name, version);
      waiting.insert(version);
      ++put;
    };
    {
      FailingCalls writing(Fault::kOtherWriter, 0, 1 + save % 32);
      try {
        SaveTable(name);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << ", save " << save;
      }
    }
    for (const auto& n : dir.Names()) {
      if (!IsBackupName(n)) continue;
      waiting.erase(ReadFile(dir / n));
      std::filesystem::remove(dir / n);
    }
    const Bytes now = ReadFile(name);
    EXPECT_TRUE(now == TableAsFile() || waiting.count(now) == 1) << "save " << save;
  }
  // What the writer put there after the last save's replacement, the next save keeps.
  SaveTable(name);
  for (const auto& n : dir.Names())
    if (IsBackupName(n)) waiting.erase(ReadFile(dir / n));
  EXPECT_GE(put, kSaves / 2) << "the writer seldom came";
  EXPECT_TRUE(waiting.empty()) << waiting.size() << " of " << put << " versions lost";
  ResetTable();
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
