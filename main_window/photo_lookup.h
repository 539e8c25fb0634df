// SPDX-License-Identifier: GPL-3.0-or-later
// Where a plant's photo is: the file in the photo folder named after the plant's Slovak name.
// File names of photos are compared without regard to case, as on the system the catalogues
// come from: a photo saved as "RUŽA ŠÍPOVÁ.JPG" is the photo of "Ruža šípová", and so is one
// whose name spells its letters decomposed (a letter, then its combining mark) in UTF-8.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "toolkit/ansi_text.h"

// The photo folder, listed once and listed again only when it has changed, into an index of
// the names in it: a photo is then found by a look into the index, not by a listing.
//
// Whether the folder has changed is told by one stat of it: its device and inode (a folder
// put in its place), its modification and change times and its size. A folder can change
// twice within one tick of the file system's clock (a few milliseconds; two seconds on FAT)
// and keep the same times; so a listing is trusted only once the folder's times are older
// than a few seconds at the moment the listing began. Until then each lookup lists it again.
// (A watch on the folder, inotify, would tell of a change only through the event loop, after
// the handler that looks has returned; and it needs its own descriptor and would miss a folder
// put in place of the one watched.)
class TPhotoFolder {
 public:
  explicit TPhotoFolder(AnsiString folder);

  // Whether a plant's name can name a photo in the folder: a name with "/" would lead out of
  // it (or into a folder inside), one with a NUL byte is cut short there. Such a name has no
  // photo, whatever lies where it leads: Find and FindListed give none for it.
  static bool IsPhotoName(const AnsiString& name);

  // The photo of the plant named `name` (Windows-1250) in the folder, as "<folder>/<file>" in
  // the form the picture opens: "<name>.jpg" as spelled; else the same but for the case of
  // its letters or their composition, the first such name in byte order; else "<name>.jpeg"
  // the same two ways. Empty when there is none of them. A name found on disk in composed
  // UTF-8 is given in Windows-1250 (the picture opens it under its UTF-8 spelling); any other
  // in its bytes on disk. The folder is looked at first (listed again when it has changed),
  // and the name as spelled is looked for on the disk, so that whatever stands under that
  // name (a link to nothing, a file the folder cannot be listed for) is found as it is opened.
  // Empty, nothing looked at, for a name that is no photo name (IsPhotoName).
  AnsiString Find(const AnsiString& name);

  // The same photo as far as the folder's last listing tells, touching no file: the photos
  // to decode ahead. It differs from Find only where the disk and the listing disagree on the
  // name as spelled (a link to nothing, a folder that can be searched but not listed) or the
  // folder has changed since Find last looked.
  AnsiString FindListed(const AnsiString& name) const;

 private:
  // What a stat of the folder says of its changes.
  struct Stamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{}, Changed{};
    off_t Size = 0;
    bool operator==(const Stamp& other) const;
  };
  // Brings the index up to date: one stat of the folder, and a listing where it has changed or
  // the last listing is not yet to be trusted. A folder that is not there, or whose listing
  // fails, leaves the index empty and is listed again at the next look.
  void Refresh();
  // Lists the folder into the index; false (the index empty) when a call fails.
  bool List();
  // The photo of the file name `fileName` (the plant's name and an extension), by the index,
  // when it holds a name equal to it but for case and composition; else empty.
  const AnsiString* OtherSpelling(const AnsiString& fileName) const;

  AnsiString folder_;
  bool listed_ = false;   // the index holds a whole listing of the folder as `stamp_` found it
  bool settled_ = false;  // and the folder's times were old enough to trust it
  Stamp stamp_;
  // Of every name in the folder that has a photo's extension: its bytes on disk, and under
  // its case-free key (ForComparing) the photo it names, the first in byte order.
  std::unordered_set<std::string> onDisk_;
  std::unordered_map<std::string, AnsiString> byKey_;
};

// The photo of the plant named `name` in `folder` as TPhotoFolder::Find gives it, the folder
// listed for this one lookup.
AnsiString FindPhotoFile(const AnsiString& folder, const AnsiString& name);
