// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a plant's photo in a folder: which file is taken, and the form of the name it is
// given in (Windows-1250 for a name on disk in composed UTF-8, else the bytes on disk), over
// real folders; the folder's index kept over changes of the folder; and the lookup's system
// calls failing in turn.
#include "main_window/photo_lookup.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/file_calls.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"
#include "toolkit/ansi_text.h"

namespace {

AnsiString Ansi(const std::string& utf8) {
  return FromQString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

struct LookupCase {
  const char* name;
  const char* plant;               // UTF-8
  std::vector<std::string> files;  // names as bytes on disk
  std::string found;               // after "<folder>/": Windows-1250 or bytes on disk; "" none
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.name;
}

const LookupCase kLookupCases[] = {
    {"AsSpelled",
     "Ruža",
     {"Ruža.jpg"},
     "Ru\x9E"
     "a.jpg"},
    {"OtherCaseGivenInWindows1250",
     "Ruža",
     {"RUŽA.JPG"},
     "RU\x8E"
     "A.JPG"},
    {"RawWindows1250OnDiskGivenAsItIs",
     "Ruža",
     {"RU\x8E"
      "A.jpg"},
     "RU\x8E"
     "A.jpg"},
    {"DecomposedOnDiskGivenInItsBytes", "Ruža", {"Ruz\u030Ca.jpg"}, "Ruz\u030Ca.jpg"},
    {"SpelledBeatsOtherCase", "Mak", {"MAK.jpg", "Mak.jpg"}, "Mak.jpg"},
    {"FirstInByteOrderOfTheOthers", "Mak", {"mak.JPG", "MAK.jpg", "mAk.jpg"}, "MAK.jpg"},
    {"JpgInAnyCaseBeforeJpeg", "Mak", {"Mak.jpeg", "MAK.JPG"}, "MAK.JPG"},
    {"JpegWhereNoJpg", "Lipa", {"LIPA.JPEG", "Lipa.jpeg"}, "Lipa.jpeg"},
    {"JpegInAnotherCase", "Lipa", {"lipa.Jpeg"}, "lipa.Jpeg"},
    {"NoneOfTheNames", "Mak", {"Maky.jpg", "Mak.png", "Mak.jpe", "Mak .jpg", "Mak"}, ""},
    {"OtherLettersNotOtherCase", "Ruža", {"Ruza.jpg", "RUZA.JPG"}, ""},
    {"NotWellFormedUtf8IsComparedAsBytes",
     "Mak",
     {"M\xC3"
      "ak.jpg",
      "MAK.jpg"},
     "MAK.jpg"},
};

class PhotoLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PhotoLookup, FindsTheFileTheRulesName) {
  const LookupCase& c = GetParam();
  TempDir dir;
  for (const std::string& file : c.files) std::ofstream(dir / file) << "x";
  const AnsiString folder = dir.Path().string();  // ASCII
  const AnsiString found = FindPhotoFile(folder, Ansi(c.plant));
  EXPECT_EQ(found, c.found.empty() ? AnsiString() : folder + "/" + c.found);
}

INSTANTIATE_TEST_SUITE_P(Names, PhotoLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The index finds what the rules name, and so does a look into it alone.
TEST_P(PhotoLookup, TheFolderIndexFindsTheSame) {
  const LookupCase& c = GetParam();
  TempDir dir;
  for (const std::string& file : c.files) std::ofstream(dir / file) << "x";
  const AnsiString folder = dir.Path().string();
  const AnsiString wanted = c.found.empty() ? AnsiString() : folder + "/" + c.found;
  TPhotoFolder photos(folder);
  EXPECT_EQ(photos.FindListed(Ansi(c.plant)), "") << "nothing is known before the first look";
  EXPECT_EQ(photos.Find(Ansi(c.plant)), wanted);
  EXPECT_EQ(photos.FindListed(Ansi(c.plant)), wanted);
}

// A name with "/" or NUL names no file in the folder, whatever lies where it would lead: above
// the folder, in a folder inside it, or beside it by the NUL cutting the name short.
TEST(PhotoLookupFolder, ANameThatLeavesTheFolderIsNoPhotoName) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Fotky" / "sub");
  for (const char* file : {"secret.jpg", "Fotky/sub/Mak.jpg", "Fotky/Mak.jpg", "Fotky/Ma"})
    std::ofstream(dir / file) << "x";
  const AnsiString folder = (dir / "Fotky").string();
  for (const AnsiString& name :
       {AnsiString("../secret"), AnsiString("sub/Mak"), AnsiString("sub/../Mak"),
        AnsiString("/Mak"), AnsiString("Ma\0k", 4), AnsiString("Mak\0", 4)}) {
    SCOPED_TRACE(name);
    TPhotoFolder photos(folder);
    EXPECT_EQ(photos.Find(name), "");
    EXPECT_EQ(photos.FindListed(name), "");
    EXPECT_EQ(FindPhotoFile(folder, name), "");
    EXPECT_FALSE(TPhotoFolder::IsPhotoName(name));
  }
  // The rule refuses only those: the plain name beside them is found.
  EXPECT_TRUE(TPhotoFolder::IsPhotoName("Mak"));
  EXPECT_EQ(FindPhotoFile(folder, "Mak"), folder + "/Mak.jpg");
}

TEST(PhotoLookupFolder, AMissingFolderFindsNothing) {
  TempDir dir;
  EXPECT_EQ(FindPhotoFile((dir / "Fotky").string(), "Mak"), "");
}

// ---- The index kept over changes of the folder ----------------------------------------------

namespace fs = std::filesystem;

// The calls the lookup makes, counted; the folder's stat can be made to give fixed times and
// size, as a folder changed within one tick of the file system's clock gives.
struct Seam {
  std::string folder;   // the photo folder
  bool pinned = false;  // whether its stat gives the times and size below
  timespec pinnedTime{};
  off_t pinnedSize = 0;
  int listings = 0;
  // The fault: the `failAt`-th of the calls (1-based), 0 for none; the kind of the call failed.
  int failAt = 0, calls = 0;
  std::string failed;
} seam;

bool Trip(const char* kind) {
  if (++seam.calls != seam.failAt) return false;
  seam.failed = kind;
  errno = EIO;
  return true;
}

sys::FileCalls Counting() {
  sys::FileCalls c = sys::SystemCalls();
  c.Stat = [](const char* path, struct stat* st) {
    if (Trip(path == seam.folder ? "stat of the folder" : "stat")) return -1;
    const int result = sys::SystemCalls().Stat(path, st);
    if (result == 0 && seam.pinned && path == seam.folder) {
      st->st_mtim = st->st_ctim = seam.pinnedTime;
      st->st_size = seam.pinnedSize;
    }
    return result;
  };
  c.Opendir = [](const char* path) -> DIR* {
    if (Trip("opendir")) return nullptr;
    ++seam.listings;
    return sys::SystemCalls().Opendir(path);
  };
  c.Readdir = [](DIR* dir) -> dirent* {
    if (Trip("readdir")) return nullptr;
    return sys::SystemCalls().Readdir(dir);
  };
  c.Closedir = [](DIR* dir) {
    const int result = sys::SystemCalls().Closedir(dir);  // the descriptor goes either way
    return Trip("closedir") ? -1 : result;
  };
  return c;
}

class PhotoFolderIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    seam = Seam{};
    sys::Calls = Counting();
    fs::create_directory(folder_);
  }
  void TearDown() override {
    sys::Calls = sys::SystemCalls();
    seam = Seam{};
  }
  // The folder's stat made to say the same times and size from now on, `age` seconds old.
  void PinStamp(time_t age) {
    seam.folder = folder_;
    seam.pinned = true;
    ::clock_gettime(CLOCK_REALTIME, &seam.pinnedTime);
    seam.pinnedTime.tv_sec -= age;
    seam.pinnedSize = 4096;
  }
  void Put(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  AnsiString In(const std::string& name) const { return (folder_ / name).string(); }

  TempDir dir_;
  const fs::path folder_ = dir_ / "Fotky";
  const AnsiString folderName_ = folder_.string();
};

// Each change of the folder is seen by the next lookup, though the changes come within one
// tick of the file system's clock: the folder's times are too new to trust a listing.
TEST_F(PhotoFolderIndex, SeesEachChangeAtTheNextLookup) {
  TPhotoFolder photos(folderName_);
  const struct Step {
    const char* what;
    std::function<void()> change;
    const char* photo;  // of "Mak", in the folder; "" for none
  } steps[] = {
      {"nothing there", [] {}, ""},
      {"another case added", [&] { Put("MAK.JPG"); }, "MAK.JPG"},
      {"the name as spelled added", [&] { Put("Mak.jpg"); }, "Mak.jpg"},
      {"it removed", [&] { fs::remove(folder_ / "Mak.jpg"); }, "MAK.JPG"},
      {"the other renamed", [&] { fs::rename(folder_ / "MAK.JPG", folder_ / "mAK.jpeg"); },
       "mAK.jpeg"},
      {"a .jpg in another case added", [&] { Put("mak.Jpg"); }, "mak.Jpg"},
      {"both removed",
       [&] {
         fs::remove(folder_ / "mak.Jpg");
         fs::remove(folder_ / "mAK.jpeg");
       },
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const AnsiString wanted = *step.photo ? In(step.photo) : AnsiString();
    EXPECT_EQ(photos.Find("Mak"), wanted);
    EXPECT_EQ(photos.FindListed("Mak"), wanted);
  }
}

// A listing taken once the folder's times were old stands as long as its stat says the same,
// with no listing again; one taken while they were new is taken again at every look, so that
// a second change within the same tick is seen.
TEST_F(PhotoFolderIndex, ListsAgainOnlyWhenTheFolderMayHaveChanged) {
  const struct {
    time_t age;
    int listings;            // after the looks below
    const char* afterAdded;  // the photo of "Mak" once "MAK.jpg" is added under the same stamp
  } cases[] = {
      {3600, 1, ""},
      {0, 101, "MAK.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("folder " + std::to_string(c.age) + " s old");
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    Put("Lipa.jpg");
    PinStamp(c.age);
    seam.listings = 0;
    TPhotoFolder photos(folderName_);
    for (int look = 0; look < 100; ++look) EXPECT_EQ(photos.Find("LIPA"), In("Lipa.jpg"));
    Put("MAK.jpg");
    EXPECT_EQ(photos.Find("Lipa"), In("Lipa.jpg"));
    EXPECT_EQ(seam.listings, c.listings);
    EXPECT_EQ(photos.FindListed("Mak"), *c.afterAdded ? In(c.afterAdded) : AnsiString());
    seam.pinned = false;  // the stat as it is: its times have changed
    EXPECT_EQ(photos.Find("Mak"), In("MAK.jpg"));
  }
}

// Another folder put in the folder's place is listed, though its times and size are the same;
// a folder gone finds nothing, and one made again is listed.
TEST_F(PhotoFolderIndex, AFolderReplacedOrGone) {
  Put("MAK.jpg");
  PinStamp(3600);
  TPhotoFolder photos(folderName_);
  EXPECT_EQ(photos.Find("Mak"), In("MAK.jpg"));

  fs::rename(folder_, dir_ / "Fotky.old");
  fs::create_directory(folder_);
  Put("mak.jpeg");
  EXPECT_EQ(photos.Find("Mak"), In("mak.jpeg"));
  EXPECT_EQ(photos.FindListed("Mak"), In("mak.jpeg"));

  fs::remove_all(folder_);
  EXPECT_EQ(photos.Find("Mak"), "");
  EXPECT_EQ(photos.FindListed("Mak"), "");
  fs::rename(dir_ / "Fotky.old", folder_);
  EXPECT_EQ(photos.Find("Mak"), In("MAK.jpg"));
  EXPECT_EQ(seam.listings, 3);
}

// A folder of a thousand plants' photos and a thousand other camera files, listed once:
// every plant finds its own photo, by the index alone as by a look.
TEST_F(PhotoFolderIndex, ManyFilesListedOnce) {
  constexpr int kFiles = 1000;
  char name[64];
  for (int n = 1; n <= kFiles; ++n) {
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
    Put(name);
    std::snprintf(name, sizeof name, n % 2 ? "Rastlina %04d.jpg" : "RASTLINA %04d.JPEG", n);
    Put(name);
  }
  PinStamp(3600);
  TPhotoFolder photos(folderName_);
  for (int n = 1; n <= kFiles; ++n) {
    std::snprintf(name, sizeof name, "Rastlina %04d", n);
    const AnsiString found = photos.Find(name);
    std::snprintf(name, sizeof name, n % 2 ? "Rastlina %04d.jpg" : "RASTLINA %04d.JPEG", n);
    ASSERT_EQ(found, In(name));
    std::snprintf(name, sizeof name, "rastlina %04d", n);
    ASSERT_EQ(photos.FindListed(name), found);
  }
  EXPECT_EQ(photos.Find("IMG_0001"), In("IMG_0001.jpg"));
  EXPECT_EQ(photos.Find("Rastlina 1001"), "");
  EXPECT_EQ(seam.listings, 1);
}

// Each call of a lookup failing in turn: the folder's stat, its listing and the stat of the
// name as spelled. A listing that fails finds no other spelling, the name as spelled is then
// given (for the picture to refuse when it is not there); no descriptor is left open, and the
// next lookup, without the fault, lists the folder again and finds the photo.
TEST(PhotoLookupFileCalls, EachFailingCallFindsNoOtherSpellingAndLeavesNothingOpen) {
  TempDir dir;
  const AnsiString folder = dir.Path().string();
  std::ofstream(dir / "MAK.jpg") << "x";
  std::ofstream(dir / "IMG_0001.jpg") << "x";
  const AnsiString photo = folder + "/MAK.jpg", spelled = folder + "/Mak.jpg";
  const struct {
    const char* call;
    AnsiString found;
  } expected[] = {
      {"stat of the folder", ""}, {"opendir", ""}, {"readdir", ""},
      {"closedir", photo},  // the listing was whole
      {"stat", spelled},    // not "no such file": the picture is left to open it and say
  };
  std::vector<std::string> failedCalls;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("call " + std::to_string(failAt));
    const int descriptors = OpenDescriptors();
    seam = Seam{};
    seam.folder = folder;
    seam.failAt = failAt;
    sys::Calls = Counting();
    TPhotoFolder photos(folder);
    const AnsiString found = photos.Find("Mak");
    const std::string failed = seam.failed;
    seam.failAt = 0;
    const AnsiString again = photos.Find("Mak");
    sys::Calls = sys::SystemCalls();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(again, photo);
    if (failed.empty()) {
      EXPECT_EQ(found, photo);
      break;
    }
    SCOPED_TRACE("the " + failed + " failing");
    if (failedCalls.empty() || failedCalls.back() != failed) failedCalls.push_back(failed);
    bool known = false;
    for (const auto& e : expected)
      if (failed == e.call) {
        known = true;
        EXPECT_EQ(found, e.found);
      }
    EXPECT_TRUE(known);
  }
  EXPECT_EQ(failedCalls, (std::vector<std::string>{"stat of the folder", "opendir", "readdir",
                                                   "closedir", "stat"}));
}

}  // namespace
