// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's lock between real processes: which folder a data file's name locks, a
// second process meeting the lock of the first, the lock gone with the process that held it,
// a new start in the same process never meeting its own old lock, and each of its system calls
// failing in turn.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_calls.h"
#include "data/catalogue_lock.h"
#include "tests/data_test_files.h"
#include "tests/support/catalogue_lock_holder.h"
#include "tests/support/open_descriptors.h"

namespace {

namespace fs = std::filesystem;

// An empty file of this name.
void Touch(const std::string& name) {
  data_test::WriteFile(name, {});
}

// A fresh working folder, as the program has one: names are relative to it.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseCatalogueLock();
    old_ = fs::current_path();
    fs::current_path(dir_.Path());
  }
  void TearDown() override {
    ReleaseCatalogueLock();
    fs::current_path(old_);
  }

 private:
  TempDir dir_;
  fs::path old_;
};

// Whether two paths name one folder.
::testing::AssertionResult SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return ::testing::AssertionFailure() << "cannot stat " << a << " or " << b;
  if (S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " is not the folder " << b;
}

struct FolderCase {
  const char* what;
  std::function<void()> make;
  const char* name;
  const char* folder;  // the folder holding the file a save of name replaces
};

using CatalogueFolderOf = InFolder;

TEST_F(CatalogueFolderOf, TheFolderWhoseEntryASaveReplaces) {
  const FolderCase cases[] = {
      {"a data file here", [] { Touch("Zoznam"); }, "Zoznam", "."},
      {"no data file yet", [] {}, "Zoznam", "."},
      {"in a subfolder", [] { fs::create_directory("sub"); }, "sub/Zoznam", "sub"},
      {"a link to a file elsewhere",
       [] {
         fs::create_directory("elsewhere");
         Touch("elsewhere/Zoznam");
         fs::create_symlink("elsewhere/Zoznam", "Zoznam");
       },
       "Zoznam", "elsewhere"},
      {"a link to a link",
       [] {
         fs::create_directories("a/b");
         Touch("a/b/Zoznam");
         fs::create_symlink("b/Zoznam", "a/Zoznam");
         fs::create_symlink("a/Zoznam", "Zoznam");
       },
       "Zoznam", "a/b"},
      {"a link to a file not made yet",
       [] {
         fs::create_directory("later");
         fs::create_symlink("later/Zoznam", "Zoznam");
       },
       "Zoznam", "later"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path(), ec);
    c.make();
    EXPECT_TRUE(SameFolder(CatalogueFolder(c.name), c.folder));
  }
}

struct TwoProgramsCase {
  const char* what;
  std::function<void()> make;
  const char* first;   // the data file name of the program already running
  const char* second;  // the data file name of the one that starts now
  CatalogueLock seen;  // what the second one gets
};

class TwoPrograms : public InFolder, public ::testing::WithParamInterface<TwoProgramsCase> {};

void PrintTo(const TwoProgramsCase& c, std::ostream* os) {
  *os << c.what;
}

TEST_P(TwoPrograms, TheSecondMeetsTheFirstsLockWhileItRuns) {
  GetParam().make();
  // Only after the first program has ended is the catalogue free again.
  {
    CatalogueLockHolder first(CatalogueFolder(GetParam().first));
    ASSERT_TRUE(first.Known());
    ASSERT_EQ(first.State(), CatalogueLock::kTaken);
    EXPECT_EQ(LockCatalogue(GetParam().second), GetParam().seen);
    ReleaseCatalogueLock();
    first.Stop();
    EXPECT_EQ(LockCatalogue(GetParam().second), CatalogueLock::kTaken);
  }
  // Now this process holds it, as a lone program does, and a later one meets it.
  EXPECT_EQ(LockSeenByAnotherProcess(CatalogueFolder(GetParam().first)),
            GetParam().seen == CatalogueLock::kHeldByAnother ? CatalogueLock::kHeldByAnother
                                                             : CatalogueLock::kTaken);
  ReleaseCatalogueLock();
  EXPECT_EQ(LockSeenByAnotherProcess(CatalogueFolder(GetParam().second)), CatalogueLock::kTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TwoPrograms,
    ::testing::Values(TwoProgramsCase{"OneDataFile", [] { Touch("Zoznam"); }, "Zoznam", "Zoznam",
                                      CatalogueLock::kHeldByAnother},
                      // The first save of either makes the file: they share it all the same.
                      TwoProgramsCase{"NoDataFileYet", [] {}, "Zoznam", "Zoznam",
                                      CatalogueLock::kHeldByAnother},
                      TwoProgramsCase{"ALinkToTheOthersFile",
                                      [] {
                                        fs::create_directories("one");
                                        fs::create_directories("two");
                                        Touch("one/Zoznam");
                                        fs::create_symlink("../one/Zoznam", "two/Zoznam");
                                      },
                                      "one/Zoznam", "two/Zoznam", CatalogueLock::kHeldByAnother},
                      TwoProgramsCase{"TwoCatalogues",
                                      [] {
                                        fs::create_directories("one");
                                        fs::create_directories("two");
                                        Touch("one/Zoznam");
                                        Touch("two/Zoznam");
                                      },
                                      "one/Zoznam", "two/Zoznam", CatalogueLock::kTaken}),
    [](const auto& p) { return std::string(p.param.what); });

using OneProgram = InFolder;

TEST_F(OneProgram, StartsAgainWithoutMeetingItsOwnLock) {
  fs::create_directory("other");
  EXPECT_EQ(LockCatalogue("Zoznam"), CatalogueLock::kTaken);
  EXPECT_EQ(LockCatalogue("Zoznam"), CatalogueLock::kTaken);
  EXPECT_EQ(LockSeenByAnotherProcess("."), CatalogueLock::kHeldByAnother);
  // A start in another folder lets the first one go.
  EXPECT_EQ(LockCatalogue("other/Zoznam"), CatalogueLock::kTaken);
  EXPECT_EQ(LockSeenByAnotherProcess("."), CatalogueLock::kTaken);
  EXPECT_EQ(LockSeenByAnotherProcess("other"), CatalogueLock::kHeldByAnother);
}

TEST_F(OneProgram, AFolderThatCannotBeOpenedHasNoLock) {
  EXPECT_EQ(LockCatalogue("missing/Zoznam"), CatalogueLock::kUnavailable);
  Touch("file");
  EXPECT_EQ(LockCatalogue("file/Zoznam"), CatalogueLock::kUnavailable);
}

// ---- Who holds it -------------------------------------------------------------------------

using LockHolder = InFolder;

TEST_F(LockHolder, TheHoldersFileNamesARunningHolderOnly) {
  for (const TLockHolderKind kind : {TLockHolderKind::kProgram, TLockHolderKind::kImport}) {
    CatalogueLockHolder other(".", kind);
    ASSERT_EQ(other.State(), CatalogueLock::kTaken);
    const TLockHolder holder = LockHolderOf(".");
    EXPECT_EQ(holder.Kind, kind);
    EXPECT_EQ(holder.Pid, other.Pid());
    other.Stop();
    // Given up, its file is gone.
    EXPECT_FALSE(fs::exists(kLockHolderFile));
    EXPECT_EQ(LockHolderOf(".").Kind, TLockHolderKind::kUnknown);
  }
  // What a killed holder leaves names no process that runs: an ended one, or this process
  // with another start time (its number taken again), or a line cut off or of another kind.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const std::string self = std::to_string(getpid());
  for (const std::string& line :
       {"program " + std::to_string(ended) + " 12345\n", "program " + self + " 1\n",
        "program " + self, "import " + self + " \n", "launcher " + self + " 1\n", std::string()}) {
    SCOPED_TRACE(line);
    data_test::WriteFile(kLockHolderFile, data_test::Bytes(line.begin(), line.end()));
    EXPECT_EQ(LockHolderOf(".").Kind, TLockHolderKind::kUnknown);
  }
  // The next holder writes over it, and the lock itself never asks the file.
  CatalogueLockHolder next(".", TLockHolderKind::kImport);
  ASSERT_EQ(next.State(), CatalogueLock::kTaken);
  EXPECT_EQ(LockHolderOf(".").Kind, TLockHolderKind::kImport);
  EXPECT_EQ(LockHolderOf(".").Pid, next.Pid());
  EXPECT_EQ(LockCatalogue("Zoznam"), CatalogueLock::kHeldByAnother);
  next.Stop();
  fs::remove(kLockHolderFile);
  fs::create_symlink("elsewhere", kLockHolderFile);
  EXPECT_EQ(LockCatalogue("Zoznam"), CatalogueLock::kTaken);
  EXPECT_TRUE(fs::is_symlink(kLockHolderFile)) << "a link is no holder file to write";
  EXPECT_FALSE(fs::exists("elsewhere"));
}

// ---- Every call of the lock failing in turn ---------------------------------------------

// The lock's calls with the failAt-th failing: with EIO (interrupt false) or interrupted by a
// signal (interrupt true, for the calls a signal can interrupt).
struct LockInjector {
  bool interrupt = false;
  int failAt = 0;  // 1-based; 0 fails nothing
  int calls = 0;
  std::string failedKind;  // the call failed, "" while none was
} lockInject;

bool LockTrip(const char* kind, bool interruptible) {
  if (++lockInject.calls != lockInject.failAt) return false;
  if (lockInject.interrupt && !interruptible) return false;
  lockInject.failedKind = kind;
  return true;
}

int LockFailWith(bool interruptible) {
  errno = lockInject.interrupt && interruptible ? EINTR : EIO;
  return -1;
}

sys::FileCalls LockFailing() {
  sys::FileCalls c = sys::SystemCalls();
  c.Lstat = [](const char* p, struct stat* st) {
    if (LockTrip("lstat", false)) return LockFailWith(false);
    return sys::SystemCalls().Lstat(p, st);
  };
  c.Readlink = [](const char* p, char* b, std::size_t n) -> ssize_t {
    if (LockTrip("readlink", false)) return LockFailWith(false);
    return sys::SystemCalls().Readlink(p, b, n);
  };
  c.Open = [](const char* p, int f, mode_t m) {
    if (LockTrip("open", true)) return LockFailWith(true);
    return sys::SystemCalls().Open(p, f, m);
  };
  c.Flock = [](int fd, int op) {
    if (LockTrip("flock", true)) return LockFailWith(true);
    return sys::SystemCalls().Flock(fd, op);
  };
  c.Fstatat = [](int dir, const char* p, struct stat* st, int flags) {
    if (LockTrip("fstatat", false)) return LockFailWith(false);
    return sys::SystemCalls().Fstatat(dir, p, st, flags);
  };
  c.Unlinkat = [](int dir, const char* p, int flags) {
    if (LockTrip("unlinkat", false)) return LockFailWith(false);
    return sys::SystemCalls().Unlinkat(dir, p, flags);
  };
  c.Close = [](int fd) {
    // Linux frees the descriptor whatever close() reports.
    if (LockTrip("close", true)) {
      sys::SystemCalls().Close(fd);
      return LockFailWith(true);
    }
    return sys::SystemCalls().Close(fd);
  };
  return c;
}

// What a start on "Zoznam", a link to a file in "elsewhere", and the lock given up after it
// make of their failAt-th call failing.
struct LockSweepCase {
  const char* failed;        // the call that failed; "" where this one cannot fail so
  CatalogueLock result;      // what the start gets
  const char* lockedFolder;  // the folder it then holds, nullptr for none
  bool named;                // its holder file names this process
};

// The calls in their order: lstat and readlink of the link, lstat of the file, open and flock
// of its folder; open and close of /proc/self/stat (the start time), open and close of the
// holder file; the fstatat and unlinkat of the holder file and the close that give the lock up. A
// holder file that cannot be written takes nothing from the lock.
const std::vector<LockSweepCase> kFailingSweep = {
    // A chain that cannot be read: the name's own folder, where a save fails the same way.
    {"lstat", CatalogueLock::kTaken, ".", true},
    {"readlink", CatalogueLock::kTaken, ".", true},
    // The end of the chain that cannot be looked at: as a file not there yet.
    {"lstat", CatalogueLock::kTaken, "elsewhere", true},
    {"open", CatalogueLock::kUnavailable, nullptr, false},
    {"flock", CatalogueLock::kUnavailable, nullptr, false},
    {"open", CatalogueLock::kTaken, "elsewhere", false},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
    {"open", CatalogueLock::kTaken, "elsewhere", false},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
    {"fstatat", CatalogueLock::kTaken, "elsewhere", true},
    {"unlinkat", CatalogueLock::kTaken, "elsewhere", true},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
};
const std::vector<LockSweepCase> kInterruptedSweep = {
    {"", CatalogueLock::kTaken, "elsewhere", true},
    {"", CatalogueLock::kTaken, "elsewhere", true},
    {"", CatalogueLock::kTaken, "elsewhere", true},
    {"open", CatalogueLock::kTaken, "elsewhere", true},
    {"flock", CatalogueLock::kTaken, "elsewhere", true},
    {"open", CatalogueLock::kTaken, "elsewhere", true},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
    {"open", CatalogueLock::kTaken, "elsewhere", true},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
    {"", CatalogueLock::kTaken, "elsewhere", true},
    {"", CatalogueLock::kTaken, "elsewhere", true},
    {"close", CatalogueLock::kTaken, "elsewhere", true},
};

using LockSweep = InFolder;

TEST_F(LockSweep, EveryFailingCallGivesItsResultAndLeavesNoLockNorDescriptor) {
  fs::create_directory("elsewhere");
  Touch("elsewhere/Zoznam");
  fs::create_symlink("elsewhere/Zoznam", "Zoznam");
  for (const bool interrupt : {false, true}) {
    const std::vector<LockSweepCase>& sweep = interrupt ? kInterruptedSweep : kFailingSweep;
    // One more than the calls: the run in which none fails, as without faults.
    for (std::size_t failAt = 1; failAt <= sweep.size() + 1; ++failAt) {
      SCOPED_TRACE((interrupt ? "interrupted call " : "failing call ") + std::to_string(failAt));
      const LockSweepCase none{"", CatalogueLock::kTaken, "elsewhere", true};
      const LockSweepCase& c = failAt <= sweep.size() ? sweep[failAt - 1] : none;
      const int descriptors = OpenDescriptors();
      lockInject = LockInjector{interrupt, static_cast<int>(failAt), 0, {}};
      sys::Calls = LockFailing();
      const CatalogueLock result = LockCatalogue("Zoznam");
      sys::Calls = sys::SystemCalls();
      EXPECT_EQ(result, c.result);
      for (const char* folder : {".", "elsewhere"})
        EXPECT_EQ(LockSeenByAnotherProcess(folder),
                  c.lockedFolder != nullptr && std::string(folder) == c.lockedFolder
                      ? CatalogueLock::kHeldByAnother
                      : CatalogueLock::kTaken)
            << folder;
      if (c.lockedFolder != nullptr) {
        const TLockHolder holder = LockHolderOf(c.lockedFolder);
        EXPECT_EQ(holder.Kind, c.named ? TLockHolderKind::kProgram : TLockHolderKind::kUnknown);
        EXPECT_EQ(holder.Pid, c.named ? getpid() : 0);
      }
      sys::Calls = LockFailing();
      ReleaseCatalogueLock();
      sys::Calls = sys::SystemCalls();
      std::error_code ec;
      for (const char* folder : {".", "elsewhere"})
        fs::remove(fs::path(folder) / kLockHolderFile, ec);
      EXPECT_EQ(lockInject.failedKind, c.failed);
      // Nothing held any more, no descriptor left open.
      EXPECT_EQ(OpenDescriptors(), descriptors);
      for (const char* folder : {".", "elsewhere"})
        EXPECT_EQ(LockSeenByAnotherProcess(folder), CatalogueLock::kTaken) << folder;
      if (failAt > sweep.size()) {
        EXPECT_LT(lockInject.calls, static_cast<int>(failAt));
      }
    }
  }
}

}  // namespace
