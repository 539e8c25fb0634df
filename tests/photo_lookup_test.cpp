// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a plant's photo in a folder: which file is taken, and the form of the name it is
// given in (Windows-1250 for a name on disk in composed UTF-8, else the bytes on disk), over
// real folders.
#include "main_window/photo_lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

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

TEST(PhotoLookupFolder, AMissingFolderFindsNothing) {
  TempDir dir;
  EXPECT_EQ(FindPhotoFile((dir / "Fotky").string(), "Mak"), "");
}

}  // namespace
