// SPDX-License-Identifier: GPL-3.0-or-later
// The photo report: which plants have no photo, which files of the photo folder are no
// plant's photo (each with the plant whose name is nearest, when one is near), and which
// photos the program cannot show, with the reason; in Slovak lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "katalog/thumbnail.h"

// A plant as the report sees it.
struct ReportPlant {
  std::string Name;      // its Slovak name, UTF-8
  AnsiString PhotoFile;  // its photo as the main window finds it; empty when it has none
  PhotoVerdict Verdict;  // what the program makes of that photo
};

// A name folded for comparing: small letters, no diacritics, runs of white space as one
// space, none at either end.
std::u32string FoldName(std::string_view utf8);

// Levenshtein's distance between two folded names.
size_t NameDistance(const std::u32string& a, const std::u32string& b);

// The plant (an index into folded) whose name is nearest to the file name `fileName` (UTF-8,
// its extension dropped) when it is near: folded, at most a quarter of its letters apart, and
// never more than three; an exact match after folding for names shorter than four letters.
// The first in the list among equally near ones.
std::optional<size_t> NearestPlant(std::string_view fileName,
                                   const std::vector<std::u32string>& folded);

// The name under which the picture opens the photo `found` (FindPhotoFile's "<folder>/<file>",
// Windows-1250): its UTF-8 spelling where a file has it, else its bytes.
std::string OnDiskName(const AnsiString& found);

// The entries of `folder` that are not folders, as their names' bytes, in byte order. False
// with errno set when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* names);

// A file name as text for people: UTF-8 as it is, other bytes read as Windows-1250.
std::string ShownFileName(std::string_view onDisk);

struct PhotoReport {
  std::vector<std::string> Lines;
  bool AnythingListed = false;
};

// The report on `plants` (in the list's order) and the photo folder's `entries` (their names'
// bytes; nullopt when the folder is missing), the folder being called `folder` in the lines.
PhotoReport MakePhotoReport(const std::vector<ReportPlant>& plants,
                            const std::optional<std::vector<std::string>>& entries,
                            const std::string& folder);
