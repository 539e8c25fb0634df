// SPDX-License-Identifier: GPL-3.0-or-later
// Which files are photos: the files the picture decodes, told by their extension. The one
// place of that rule, for the picture, which refuses every other file, and for whoever looks
// for a photo by its name.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The extensions of photo files, lower-case and without their dot, in the order in which a
// photo is looked for under one name.
inline constexpr std::array<std::string_view, 2> kPhotoExtensions = {"jpg", "jpeg"};

// The text after the last '.' of the file's own name (not of a folder in `path`), with A-Z
// made small; empty when the name has no '.'.
std::string FileExtension(std::string_view path);

// Whether `extension`, as FileExtension gives it, is one of kPhotoExtensions.
bool IsPhotoExtension(std::string_view extension);

// Whether the file at `path` is a photo by its name: IsPhotoExtension(FileExtension(path)).
bool IsPhotoFile(std::string_view path);
