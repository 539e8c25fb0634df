// SPDX-License-Identifier: GPL-3.0-or-later
// Which file names are photos: the extension after the last '.' of the file's own name, in
// any case of A-Z.
#include "toolkit/photo_files.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* path;
  const char* extension;
  bool photo;
};

const NameCase kNames[] = {
    {"Fotky/Mak.jpg", "jpg", true},
    {"Fotky/Mak.JPG", "jpg", true},
    {"Mak.Jpeg", "jpeg", true},
    {"Mak.tar.jpg", "jpg", true},
    {".jpg", "jpg", true},
    {"Mak.jpe", "jpe", false},
    {"Mak.png", "png", false},
    {"Mak.jpg ", "jpg ", false},
    {"Mak.", "", false},
    {"Mak", "", false},
    {"Fotky.jpg/Mak", "", false},  // the folder's extension is not the file's
    {"Mak.jpg.bak", "bak", false},
    {"R\x9E"
     "a.J\xD0G",
     "j\xD0g", false},  // only A-Z are made small: a letter of the code page stays as it is
};

TEST(PhotoFiles, TellsPhotosByTheirExtension) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExtension(c.path), c.extension);
    EXPECT_EQ(IsPhotoFile(c.path), c.photo);
  }
}

}  // namespace
