// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's lock between real processes: which folder a data file's name locks, a
// second process meeting the lock of the first, the lock gone with the process that held it,
// and a new start in the same process never meeting its own old lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "data/catalogue_lock.h"
#include "tests/data_test_files.h"
#include "tests/support/catalogue_lock_holder.h"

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

}  // namespace
