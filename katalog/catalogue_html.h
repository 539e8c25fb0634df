// SPDX-License-Identifier: GPL-3.0-or-later
// The illustrated catalogue as one HTML page in UTF-8: its title and date, a table of contents
// by Slovak name, then a block for each plant with its thumbnail inside the page (a data: URI),
// written piece by piece so that the page of 1000 plants is never held whole. Every text of a
// record is escaped; the page runs no script. The print stylesheet lays it out on A4, keeps
// each block on one page and leaves the contents and the links off the paper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "katalog/thumbnail.h"

// A plant's texts in UTF-8.
struct CatalogueEntry {
  std::string SlovakName, LatinName, SlovakFamily, LatinFamily, FlowerColor, Characteristics;
};

// The text as HTML character data or an attribute value: & < > " ' as references, every
// other character as ShownText shows it (controls as Unicode's control pictures, C1 controls
// and Windows-1250's undefined bytes as ▯, the box the program's window draws), but for the
// tab. With lineBreaks, CR LF, CR and LF each become <br>.
std::string EscapeHtml(std::string_view utf8, bool lineBreaks = false);

// "17. 12. 2026" for the day given as year, month, day.
std::string SlovakDate(int year, int month, int day);

// The page up to the first plant: the head with the stylesheets, the title, the date and the
// number of plants, the contents.
std::string CatalogueBeginning(const std::vector<CatalogueEntry>& entries, std::string_view date);

// The block of plant `index` (0-based, its place in the list): the thumbnail, or a frame
// saying why there is none, and its texts. hasPhoto: the plant has a photo file at all.
std::string PlantBlock(size_t index, const CatalogueEntry& entry, bool hasPhoto,
                       const Thumbnail& thumbnail, ThumbnailBox box);

std::string CatalogueEnd();

// A page of plain lines (the photo report shown on the desktop), each escaped.
std::string TextPage(std::string_view title, const std::vector<std::string>& lines);
