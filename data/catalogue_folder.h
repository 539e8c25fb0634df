// SPDX-License-Identifier: GPL-3.0-or-later
// Where the catalogue of the program started from the application menu lives, and how a
// command that goes there is written for a shell: for the companions' hints when they are
// started in a folder without a catalogue.
#pragma once

#include <string>

namespace catalogue_folder {

// The folder a program started from the application menu works in, by rastliny-launcher's
// rule: "Rastliny" in the documents folder (as xdg-user-dir DOCUMENTS names it), or
// ~/Rastliny where there is none or where it is not a folder that can be written; one that
// exists already in either place wins. Empty without a home folder.
std::string MenuCatalogueFolder();

// Whether path names a folder (links followed).
bool IsFolder(const std::string& path);

// The word a shell reads as path: the path itself where it holds only safe characters,
// else in single quotes.
std::string ShellWord(const std::string& path);

}  // namespace catalogue_folder
