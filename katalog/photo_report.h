// SPDX-License-Identifier: GPL-3.0-or-later
// The photo report: which plants have no photo, which files of the photo folder are no
// plant's photo (each with the plant whose name is nearest, when one is near), and which
// photos the program cannot show, with the reason; in Slovak lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The same where it is at most `bound`; bound + 1 where it is more. Only the band of the
// table within `bound` of its diagonal is computed, and it stops once the whole band is past
// the bound: a few rows for names far apart.
size_t NameDistanceWithin(std::u32string_view a, std::u32string_view b, size_t bound);

// The plants' folded names, indexed so that the plant nearest a file's name is found without
// comparing the name with every plant.
//
// A name is near a plant's when it is at most kMaxDistance edits from it (see Nearest). Cut
// into kMaxDistance + 1 parts, a plant's name keeps one of them whole through that many
// edits, shifted by at most as many letters: so only the plants one of whose parts stands in
// the file's name, near where it stands in the plant's, are compared with it, and those only
// as far as the bound.
class TNearestPlants {
 public:
  static constexpr size_t kMaxDistance = 3;

  explicit TNearestPlants(std::vector<std::u32string> folded);

  // The plant (an index into the names given) whose name is nearest to the file name
  // `fileName` (UTF-8, its extension dropped) when it is near: folded, at most a quarter of its
  // letters apart, and never more than kMaxDistance; an exact match after folding for names
  // shorter than four letters. The first in the list among equally near ones.
  std::optional<size_t> Nearest(std::string_view fileName) const;

 private:
  struct Part {
    size_t Plant;
    size_t At;  // where the part begins in the plant's name
  };
  std::vector<std::u32string> folded_;
  std::unordered_map<std::u32string_view, size_t> exact_;  // the first plant of each name
  std::unordered_map<std::u32string_view, std::vector<Part>> parts_;
  std::vector<size_t> partLengths_;  // every length a part has, once
};

// The name under which the picture opens the photo `found` (FindPhotoFile's "<folder>/<file>",
// Windows-1250): its UTF-8 spelling where a file has it, else its bytes.
std::string OnDiskName(const AnsiString& found);

// An entry of the photo folder that is not a folder.
struct FolderEntry {
  std::string Name;     // its bytes
  std::string Problem;  // Slovak, UTF-8: why it cannot be read (a link to nowhere, a link in a
                        // circle, ...); empty when it can, as far as its status tells
  bool operator==(const FolderEntry&) const = default;
};

// The entries of `folder` that are not folders, in byte order of their names, the folder read
// to its end: one whose status cannot be had is an entry with its problem. False with errno
// set when the folder cannot be listed. Through sys::Calls.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);

struct PhotoReport {
  std::vector<std::string> Lines;
  bool AnythingListed = false;
};

// Told how many of the files that are no plant's photo have been matched to a plant's name,
// and of how many.
using NearestProgress = std::function<void(size_t done, size_t total)>;

// The report on `plants` (in the list's order) and the photo folder's `entries` (nullopt when
// the folder is missing), the folder being called `folder` in the lines.
PhotoReport MakePhotoReport(const std::vector<ReportPlant>& plants,
                            const std::optional<std::vector<FolderEntry>>& entries,
                            const std::string& folder, const NearestProgress& progress = {});
