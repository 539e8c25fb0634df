// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/catalogue_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "base/file_calls.h"

namespace {

// The open folder whose lock this process holds; -1 when none. The lock lives as long as
// this descriptor, that is, until the process ends.
int heldFolder = -1;

// The process that wrote the holder file beside its lock, 0 when none: a child forked since has it
// in its copy of this state, but the file is not the child's to remove.
pid_t heldFileWriter = 0;
// The file itself: only that one is removed, whatever the name has come to mean since (a
// relative name after a change of the working folder, another holder's file).
dev_t heldFileDevice = 0;
ino_t heldFileInode = 0;

// The decimal digits of n at the end of buf (of size 24), returned.
const char* Decimal(unsigned long long n, char* buf) {
  char* p = buf + 23;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return p;
}

// Appends text to buf (of size size, holding used bytes); false when it does not fit.
bool Append(char* buf, std::size_t size, std::size_t& used, const char* text) {
  for (; *text != '\0'; ++text) {
    if (used + 1 >= size) return false;
    buf[used++] = *text;
  }
  buf[used] = '\0';
  return true;
}

// Reads up to size - 1 bytes of the regular file path into buf, ended by a NUL; the count,
// -1 when it cannot be read. Never blocks: a pipe or a device there is no such file.
ssize_t ReadSmallFile(const char* path, char* buf, std::size_t size) {
  const int fd = sys::RobustOpen(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  ssize_t n = -1;
  if (sys::Calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = sys::RobustRead(fd, buf, size - 1);
  sys::Calls.Close(fd);
  buf[n > 0 ? n : 0] = '\0';
  return n;
}

// The start time of process pid, 22nd field of /proc/PID/stat (counted from the end of the
// command's name, which may hold spaces and parentheses); 0 when it is not known.
unsigned long long StartTimeOf(long pid) {
  char path[64] = "/proc/";
  std::size_t used = 6;
  char digits[24];
  if (!Append(path, sizeof path, used, Decimal(static_cast<unsigned long long>(pid), digits)) ||
      !Append(path, sizeof path, used, "/stat"))
    return 0;
  char stat[1024];
  const ssize_t n = ReadSmallFile(path, stat, sizeof stat);
  if (n <= 0) return 0;
  const char* p = nullptr;
  for (const char* q = stat; *q != '\0'; ++q)
    if (*q == ')') p = q;
  if (p == nullptr) return 0;
  // Fields 3 ... 21 after the name.
  for (int field = 2; field < 22; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  unsigned long long start = 0;
  for (; *p >= '0' && *p <= '9'; ++p) start = start * 10 + static_cast<unsigned>(*p - '0');
  return start;
}

// Writes the holder file into the folder open as fd, at folder, naming this process as `as`.
// Nothing is written where the folder takes no file or the file there is none of ours to
// write (a link, a pipe): the lock stands without it.
void WriteHolderFile(const char* folder, TLockHolderKind as) {
  char path[PATH_MAX];
  std::size_t used = 0;
  if (!Append(path, sizeof path, used, folder) || !Append(path, sizeof path, used, "/") ||
      !Append(path, sizeof path, used, kLockHolderFile))
    return;
  char line[96];
  std::size_t length = 0;
  char digits[24];
  const unsigned long long start = StartTimeOf(::getpid());
  if (start == 0) return;
  if (!Append(line, sizeof line, length, as == TLockHolderKind::kImport ? "import " : "program ") ||
      !Append(line, sizeof line, length,
              Decimal(static_cast<unsigned long long>(::getpid()), digits)) ||
      !Append(line, sizeof line, length, " ") ||
      !Append(line, sizeof line, length, Decimal(start, digits)) ||
      !Append(line, sizeof line, length, "\n"))
    return;
  const int fd = sys::RobustOpen(
      path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return;
  struct stat st;
  bool written = false;
  if (sys::Calls.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    written = sys::RobustWrite(fd, line, length) == static_cast<ssize_t>(length);
  sys::Calls.Close(fd);
  if (written) {
    heldFileWriter = ::getpid();
    heldFileDevice = st.st_dev;
    heldFileInode = st.st_ino;
  }
}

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

CatalogueLock LockCatalogueFolder(const char* folder, TLockHolderKind as) {
  ReleaseCatalogueLock();
  // Read-only is all a folder can be opened as; flock needs no more. (A lock through fcntl
  // could not be exclusive on a descriptor not open for writing.)
  const int fd = sys::RobustOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CatalogueLock::kUnavailable;
  if (sys::RobustFlock(fd, LOCK_EX | LOCK_NB) == 0) {
    heldFolder = fd;
    WriteHolderFile(folder, as);
    return CatalogueLock::kTaken;
  }
  const int err = errno;
  sys::Calls.Close(fd);
  // EWOULDBLOCK: another open of the folder holds the lock. Anything else (ENOLCK, or EBADF
  // where a network file system emulates flock with byte-range locks) means no lock at all.
  return err == EWOULDBLOCK ? CatalogueLock::kHeldByAnother : CatalogueLock::kUnavailable;
}

CatalogueLock LockCatalogue(const std::string& name, TLockHolderKind as) {
  return LockCatalogueFolder(CatalogueFolder(name).c_str(), as);
}

bool HoldsCatalogueLock() {
  return heldFolder >= 0;
}

TLockHolder LockHolderOf(const std::string& folder) {
  const std::string path = folder + "/" + kLockHolderFile;
  char line[96];
  if (ReadSmallFile(path.c_str(), line, sizeof line) <= 0) return {};
  TLockHolder holder;
  const char* p = line;
  const auto word = [&p](const char* w) {
    std::size_t n = 0;
    while (w[n] != '\0' && p[n] == w[n]) ++n;
    if (w[n] != '\0') return false;
    p += n;
    return true;
  };
  const auto number = [&p](unsigned long long& n) {
    n = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9' && p - start < 20; ++p)
      n = n * 10 + static_cast<unsigned>(*p - '0');
    return p != start;
  };
  if (word("program ")) {
    holder.Kind = TLockHolderKind::kProgram;
  } else if (word("import ")) {
    holder.Kind = TLockHolderKind::kImport;
  } else {
    return {};
  }
  unsigned long long pid = 0, start = 0;
  if (!number(pid) || !word(" ") || !number(start) || !word("\n") || pid == 0 || pid > 0x7fffffff ||
      start == 0)
    return {};
  holder.Pid = static_cast<long>(pid);
  // A process of that number that started then, not one that has taken its number since.
  if (StartTimeOf(holder.Pid) != start) return {};
  return holder;
}

void ReleaseCatalogueLock() {
  if (heldFolder < 0) return;
  // The file first, while the lock still keeps the next holder from writing its own.
  struct stat st;
  if (heldFileWriter == ::getpid() &&
      sys::Calls.Fstatat(heldFolder, kLockHolderFile, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == heldFileDevice && st.st_ino == heldFileInode)
    sys::Calls.Unlinkat(heldFolder, kLockHolderFile, 0);
  heldFileWriter = 0;
  sys::Calls.Close(heldFolder);
  heldFolder = -1;
}
