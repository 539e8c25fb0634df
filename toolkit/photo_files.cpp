// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/photo_files.h"

#include <algorithm>

std::string FileExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash is a folder's: "a.b/c" has dot 1 below slash 3, so the result is
  // empty, while "x.JPG" gives "jpg".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string extension(path.substr(dot + 1));
  // Only ASCII A-Z are lowered, which is all kPhotoExtensions needs to match "JPEG" as "jpeg".
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool IsPhotoExtension(std::string_view extension) {
  return std::find(kPhotoExtensions.begin(), kPhotoExtensions.end(), extension) !=
         kPhotoExtensions.end();
}

bool IsPhotoFile(std::string_view path) {
  return IsPhotoExtension(FileExtension(path));
}
