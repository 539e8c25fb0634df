// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/file_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/file_calls.h"
#include "base/shown_text.h"

std::string FileErrorText(int err, FileAccess access) {
  const bool reading = access == FileAccess::kRead;
  switch (err) {
    case EACCES:
    case EPERM:
      return reading ? "chýba právo na čítanie" : "chýba právo na zápis";
    case EROFS:
      return "disk je len na čítanie";
    case ENOSPC:
      return "na disku nie je miesto";
    case EDQUOT:
      return "prekročená kvóta disku";
    case EFBIG:
      return "súbor by bol väčší, ako sa dovoľuje";
    case ENOENT:
      return reading ? "súbor zmizol" : "priečinok neexistuje";
    case ENOTDIR:
      return "nie je to priečinok";
    case EISDIR:
      return "na mieste súboru je priečinok";
    case ELOOP:
      return "symbolický odkaz vedie do kruhu";
    case ENXIO:
    case ENODEV:
      return "zariadenie alebo socket, ktoré sa nedá otvoriť";
    case ENAMETOOLONG:
      return "meno je pridlhé";
    case EIO:
      return reading ? "chyba čítania z disku" : "chyba zápisu na disk";
    default:
      return std::strerror(err);
  }
}

std::string LinkToNowhere(const std::string& path) {
  struct stat status {};
  if (sys::Calls.Lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
  char target[4096];
  const ssize_t n = sys::Calls.Readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return "odkaz na súbor, ktorý neexistuje";
  return "odkaz na „" + ShownText(std::string_view(target, static_cast<size_t>(n))) +
         "“, ktorý neexistuje";
}
