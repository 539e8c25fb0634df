// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/catalogue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "base/file_calls.h"

namespace {

// The open folder whose lock this process holds; -1 when none. The lock lives as long as
// this descriptor, that is, until the process ends.
int heldFolder = -1;

// Symbolic links followed from a name before it counts as a loop, as the kernel and a save
// do.
constexpr int kMaxLinkHops = 40;

// The part of path before its last '/': "." when there is none, "/" for a file in the root.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string CatalogueFile(const std::string& name) {
  // A save follows symbolic links to the file at the end of the chain, which need not exist
  // yet, and replaces that one: two folders whose data files link to one file share one
  // catalogue. Where the chain cannot be read the save fails anyway; the name itself then
  // stands.
  std::string path = name;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st;
    if (sys::Calls.Lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    const ssize_t n = sys::Calls.Readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buf) break;
    std::string next = buf[0] == '/' ? std::string() : FolderPart(path) + "/";
    next.append(buf, static_cast<std::size_t>(n));
    path = std::move(next);
  }
  return name;
}

std::string CatalogueFolder(const std::string& name) {
  return FolderPart(CatalogueFile(name));
}

CatalogueLock LockCatalogueFolder(const char* folder) {
  ReleaseCatalogueLock();
  // Read-only is all a folder can be opened as; flock needs no more. (A lock through fcntl
  // could not be exclusive on a descriptor not open for writing.)
  const int fd = sys::RobustOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CatalogueLock::kUnavailable;
  if (sys::RobustFlock(fd, LOCK_EX | LOCK_NB) == 0) {
    heldFolder = fd;
    return CatalogueLock::kTaken;
  }
  const int err = errno;
  sys::Calls.Close(fd);
  // EWOULDBLOCK: another open of the folder holds the lock. Anything else (ENOLCK, or EBADF
  // where a network file system emulates flock with byte-range locks) means no lock at all.
  return err == EWOULDBLOCK ? CatalogueLock::kHeldByAnother : CatalogueLock::kUnavailable;
}

CatalogueLock LockCatalogue(const std::string& name) {
  return LockCatalogueFolder(CatalogueFolder(name).c_str());
}

void ReleaseCatalogueLock() {
  if (heldFolder < 0) return;
  sys::Calls.Close(heldFolder);
  heldFolder = -1;
}
