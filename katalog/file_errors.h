// SPDX-License-Identifier: GPL-3.0-or-later
// Why a file could not be read or written, in Slovak: the one place rastliny-katalog turns an
// error number into words, for its messages on standard error and the photo report.
#pragma once

#include <string>

// What was being done when the error came: it words the missing permission and the vanished
// file.
enum class FileAccess { kRead, kWrite };

// The error `err` in Slovak words ("chýba právo na zápis", "symbolický odkaz vedie do
// kruhu", ...); the system's own words for an error without them.
std::string FileErrorText(int err, FileAccess access);

// Of `path`, which a stat (or an open) found missing: when it is a symbolic link, "odkaz na
// „target“, ktorý neexistuje", the target shown (ShownText; "odkaz na súbor, ktorý
// neexistuje" when the link cannot be read); empty when it is no link. Through sys::Calls.
std::string LinkToNowhere(const std::string& path);
