// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/data_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/ansi_text_literal.h"
#include "base/file_descriptor.h"

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), ErrorCode(code) {}

namespace data_file {
namespace {

// Symbolic links followed from a name before it counts as a loop (ELOOP), as the kernel does.
constexpr int kMaxLinkHops = 40;
// Names tried for a new file, a backup or a second name before the save gives up (EEXIST).
constexpr unsigned kMaxNameAttempts = 10000;
// The buffer of a backup copied where there are no hard links.
constexpr std::size_t kCopyBufferSize = std::size_t{64} * 1024;

[[noreturn]] void Raise(int err, Operation op) {
  throw ErrorFor(err, op);
}

using sys::CallClose;
using sys::RobustFallocate;
using sys::RobustFsync;
using sys::RobustFtruncate;
using sys::RobustOpen;
using sys::RobustPwrite;
using sys::RobustRead;
using sys::RobustWrite;

// fsync(); raises its failure.
void Sync(int fd, Operation op) {
  if (RobustFsync(fd) != 0) Raise(errno, op);
}

// Writes all n bytes, going on after short writes and interrupted ones. A write that stores
// nothing although there was something to store is a full disk.
void WriteAll(int fd, const unsigned char* bytes, std::size_t n, Operation op) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = RobustWrite(fd, bytes + done, n - done);
    if (w < 0) Raise(errno, op);
    if (w == 0) throw EInOutError(kDiskFull, "Disk full");
    done += static_cast<std::size_t>(w);
  }
}

// A FileDescriptor closed through Calls; Close() raises its failure.
class Descriptor : public FileDescriptor {
 public:
  explicit Descriptor(int fd) : FileDescriptor(fd, CallClose) {}
  void Close(Operation op) {
    if (FileDescriptor::Close() != 0) Raise(errno, op);
  }
};

// "dir/" of "dir/name", "" of "name".
std::string FolderPrefix(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder to open for syncing the entries of path.
std::string FolderOf(const std::string& path) {
  std::string prefix = FolderPrefix(path);
  if (prefix.empty()) return ".";
  if (prefix.size() > 1) prefix.pop_back();
  return prefix;
}

// open() failures that only a special file gives: a socket, a device without its hardware,
// a pipe that no one reads while it is opened for writing without blocking.
bool SpecialFileError(int err) {
  return err == ENXIO || err == ENODEV;
}

// Refuses a name that is a pipe, a device or a socket: reading one could block for good or
// never end, writing one could go anywhere.
[[noreturn]] void NotAFile(const std::string& name, mode_t mode, Operation op) {
  const AnsiString what = "„"_ansi + name + "“ nie je obyčajný súbor, ale "_ansi + KindOfFile(mode);
  if (op == Operation::kLoad)
    throw EInOutError(kAccessDenied, what +
                                         ". Databáza sa z neho nedá načítať, nenačítal sa ani "
                                         "jeden záznam"_ansi);
  throw EInOutError(kAccessDenied, what +
                                       ". Zmeny sa doň nedajú uložiť; odstráňte ho alebo ho "
                                       "premenujte a uložte znova"_ansi);
}

// Opens the existing file at path (called name in messages) without blocking, as a pipe
// would wait for a writer and a device for its hardware, and checks that it is a regular
// file before anything is read or written; its status goes to st. A folder is denied
// access, any other kind of file is refused by NotAFile.
int OpenRegularFile(const std::string& name, const std::string& path, int flags, Operation op,
                    struct stat& st) {
  Descriptor file(RobustOpen(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) {
    if (SpecialFileError(errno)) NotAFile(name, 0, op);
    Raise(errno, op);
  }
  if (Calls.Fstat(file.Get(), &st) != 0) Raise(errno, op);
  if (S_ISDIR(st.st_mode)) Raise(EISDIR, op);
  if (!S_ISREG(st.st_mode)) NotAFile(name, st.st_mode, op);
  return file.Release();
}

// The plain message of e followed by what it means for the file.
std::string Explained(const EInOutError& e, const AnsiString& why) {
  return std::string(e.what()) + ". " + why;
}

AnsiString HoldsNewMessage(const std::string& name, const std::string& backup) {
  AnsiString m = "Uloženie sa nedokončilo, ale „"_ansi + name +
                 "“ už obsahuje nové záznamy z programu; nemusia však byť bezpečne zapísané na "
                 "disku. Uložte zmeny znova"_ansi;
  if (!backup.empty()) m += ". Pôvodný súbor zostal pod menom „"_ansi + backup + "“"_ansi;
  return m;
}

AnsiString MixedMessage(const std::string& name) {
  return "Do priečinka sa nedá zapisovať, preto sa „"_ansi + name +
         "“ prepisoval priamo, a zápis sa prerušil: súbor teraz môže obsahovať zmes pôvodných "
         "a nových záznamov. Záznamy v programe zostali nezmenené, uložte ich znova"_ansi;
}

[[noreturn]] void CannotKeepOld(const std::string& name) {
  throw EInOutError(kAccessDenied,
                    "Do priečinka súboru „"_ansi + name +
                        "“ sa nedá zapisovať, preto sa pôvodný súbor nedá zachovať ako záloha. "
                        "Zmeny sa neuložili, aby sa pôvodný súbor nestratil"_ansi);
}

// The end of the chain of symbolic links that starts at name: the file a save replaces,
// with what lstat() says of it. A name that does not exist (yet) is its own end.
struct LinkEnd {
  std::string path;
  bool exists = false;
  struct stat st {};
};

LinkEnd FollowLinks(const std::string& name) {
  LinkEnd end{name};
  for (int hops = 0;; ++hops) {
    if (Calls.Lstat(end.path.c_str(), &end.st) != 0) {
      if (errno == ENOENT) return end;
      Raise(errno, Operation::kSave);
    }
    if (!S_ISLNK(end.st.st_mode)) {
      end.exists = true;
      return end;
    }
    if (hops == kMaxLinkHops) Raise(ELOOP, Operation::kSave);
    char buf[PATH_MAX];
    const ssize_t n = Calls.Readlink(end.path.c_str(), buf, sizeof buf);
    if (n < 0) Raise(errno, Operation::kSave);
    if (static_cast<std::size_t>(n) == sizeof buf) Raise(ENAMETOOLONG, Operation::kSave);
    const std::string link(buf, static_cast<std::size_t>(n));
    end.path = !link.empty() && link[0] == '/' ? link : FolderPrefix(end.path) + link;
  }
}

// Creates a file of a name not in use, made by make(k) for k = 0, 1, ...; stores the name
// in made and returns the descriptor, or -1 with errno set.
template <typename MakeName>
int CreateFresh(MakeName make, int flags, mode_t mode, std::string& made) {
  for (unsigned k = 0; k < kMaxNameAttempts; ++k) {
    const std::string candidate = make(k);
    const int fd = RobustOpen(candidate, flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      made = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The hidden names a save makes beside its target "Zoznam": ".Zoznam.<kind>-<pid>-<n>",
// the new contents ("new"), a second name of the old file until the new one is durable
// ("old"), and a backup copy until it is whole ("bak").
const char* const kHiddenKinds[] = {"new", "old", "bak"};

std::string HiddenSibling(const std::string& target, const char* kind, unsigned k) {
  static unsigned counter = 0;
  return FolderPrefix(target) + "." + BaseName(target) + "." + kind + "-" +
         std::to_string(::getpid()) + "-" + std::to_string(counter++ + k);
}

// The process that made entry, when entry is exactly a hidden name of a save of the file
// base; 0 when it is not one (then it is none of ours).
pid_t LeftoverOwner(const std::string& entry, const std::string& base) {
  for (const char* kind : kHiddenKinds) {
    const std::string prefix = "." + base + "." + kind + "-";
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t i = prefix.size();
    long long pid = 0;
    const std::size_t pidStart = i;
    for (; i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && i - pidStart < 10; ++i)
      pid = pid * 10 + (entry[i] - '0');
    if (i == pidStart || i + 1 >= entry.size() || entry[i] != '-') return 0;
    for (++i; i < entry.size(); ++i)
      if (entry[i] < '0' || entry[i] > '9') return 0;
    // Never 0 or less: kill() would take those for process groups.
    if (pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
  }
  return 0;
}

// Removes what earlier saves of target left beside it when they were killed: regular files
// of exactly the hidden names a save makes for this file, whose process no longer runs, or
// is this one (its saves never overlap, so its earlier ones are over). No other program's
// file has such a name, and the name of a live process is its save in progress. A pid
// reused meanwhile by another process only keeps a leftover until a later save; processes
// of another pid namespace or another machine sharing the folder are not told apart.
// Whatever fails here is left for a later save: it is no reason to fail this one.
//
// A leftover that is a second name of the file there now (of a save killed before its
// rename) is not removed yet but returned, to be removed once the save is done: removing a
// name of a file sets its change time, and the save must see every change another program
// makes to that file (see ReplaceWhole).
std::vector<std::string> RemoveLeftovers(const std::string& target, const struct stat* file) {
  const std::string base = BaseName(target);
  const std::string prefix = FolderPrefix(target);
  std::vector<std::string> later;
  DIR* dir = Calls.Opendir(FolderOf(target).c_str());
  if (!dir) return later;
  const pid_t self = ::getpid();
  std::vector<std::string> found;
  while (const dirent* e = Calls.Readdir(dir)) {
    const pid_t owner = LeftoverOwner(e->d_name, base);
    if (owner == 0) continue;
    if (owner != self && (Calls.Kill(owner, 0) == 0 || errno != ESRCH)) continue;
    found.push_back(prefix + e->d_name);
  }
  Calls.Closedir(dir);
  for (const std::string& path : found) {
    struct stat st;
    if (Calls.Lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (file && st.st_dev == file->st_dev && st.st_ino == file->st_ino) {
      later.push_back(path);
    } else {
      Calls.Unlink(path.c_str());
    }
  }
  return later;
}

std::string BackupName(const std::string& target, unsigned k) {
  std::string name = target + ".bak";
  if (k) {
    name += '.';
    name += std::to_string(k);
  }
  return name;
}

// link() failures of a file system (or a file) that takes no more hard links.
bool NoHardLink(int err) {
  return err == EPERM || err == EMLINK || err == EOPNOTSUPP || err == EXDEV;
}

// What a backup of the file at a name is.
enum class Kept {
  kNone,  // none: none was asked for, or (a second name) the file system has no hard links
  kLink,  // a second name of that very file: whatever is written into it is in the backup
  kCopy,  // a copy, where the file system has no hard links
  kGone,  // none: the name held no file any more (another program moved it away meanwhile)
};

// Renames the file at temp to the first free one of target.bak, target.bak.1, ..., never
// over one that exists; its name goes to made. Raises what fails, temp then as it was.
void RenameToBackupName(const std::string& temp, const std::string& target, std::string& made) {
  const Operation op = Operation::kSave;
  for (unsigned k = 0; made.empty(); ++k) {
    if (k == kMaxNameAttempts) Raise(EEXIST, op);
    const std::string candidate = BackupName(target, k);
    if (Calls.RenameNoReplace(temp.c_str(), candidate.c_str()) == 0) {
      made = candidate;
    } else if (errno == EINVAL || errno == ENOSYS) {
      // A file system that cannot refuse to replace: look first (only this program
      // makes these names, one save at a time).
      struct stat st;
      if (Calls.Lstat(candidate.c_str(), &st) == 0) continue;
      if (errno != ENOENT) Raise(errno, op);
      if (Calls.Rename(temp.c_str(), candidate.c_str()) != 0) Raise(errno, op);
      made = candidate;
    } else if (errno != EEXIST) {
      Raise(errno, op);
    }
  }
}

// Copies the file target to the first free one of target.bak, target.bak.1, ...: written
// under a hidden name and synced first, so that the backup's name only ever holds a whole
// copy. Its name goes to made once it has it.
Kept CopyToBackup(const std::string& name, const std::string& target, mode_t mode,
                  std::string& made) {
  const Operation op = Operation::kSave;
  Descriptor in(RobustOpen(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (in.Get() < 0 && errno == ENOENT) return Kept::kGone;
  if (in.Get() < 0) Raise(errno, op);
  std::string temp;
  try {
    const int fd = CreateFresh([&](unsigned k) { return HiddenSibling(target, "bak", k); },
                               O_WRONLY, mode & 0666, temp);
    if (fd < 0 && errno == EACCES) CannotKeepOld(name);
    if (fd < 0) Raise(errno, op);
    Descriptor out(fd);
    std::vector<unsigned char> buf(kCopyBufferSize);
    for (;;) {
      const ssize_t r = RobustRead(in.Get(), buf.data(), buf.size());
      if (r < 0) Raise(errno, op);
      if (r == 0) break;
      WriteAll(out.Get(), buf.data(), static_cast<std::size_t>(r), op);
    }
    Sync(out.Get(), op);
    out.Close(op);
    RenameToBackupName(temp, target, made);
  } catch (...) {
    if (made.empty() && !temp.empty()) Calls.Unlink(temp.c_str());
    throw;
  }
  in.Close(op);
  return Kept::kCopy;
}

// Gives the old file target a second name, the first free one of target.bak,
// target.bak.1, ...: a hard link, which costs neither time nor space whatever the file
// holds, and which the replacing rename leaves in place. A copy only where there are no
// hard links. The name goes to made. A file renamed away in the very moment (link() then
// says ENOENT, as the file it found has lost its last name) is Kept::kGone, no backup made.
Kept MakeBackup(const std::string& name, const std::string& target, mode_t mode,
                std::string& made) {
  for (unsigned k = 0; k < kMaxNameAttempts; ++k) {
    const std::string candidate = BackupName(target, k);
    if (Calls.Link(target.c_str(), candidate.c_str()) == 0) {
      made = candidate;
      return Kept::kLink;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return Kept::kGone;
    if (errno == EACCES) CannotKeepOld(name);
    if (NoHardLink(errno)) return CopyToBackup(name, target, mode, made);
    Raise(errno, Operation::kSave);
  }
  Raise(EEXIST, Operation::kSave);
}

// Syncs the entries of folder (a rename is durable only then). A file system that cannot
// sync a folder says EINVAL; its renames are as durable as they get.
void SyncFolder(const std::string& folder) {
  Descriptor dir(RobustOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) Raise(errno, Operation::kSave);
  if (RobustFsync(dir.Get()) != 0 && errno != EINVAL) Raise(errno, Operation::kSave);
  dir.Close(Operation::kSave);
}

// pwrite() of all n bytes at offset at, going on after short and interrupted writes.
void PwriteAll(int fd, const unsigned char* bytes, std::size_t n, std::size_t at, Operation op) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = RobustPwrite(fd, bytes + done, n - done, static_cast<off_t>(at + done));
    if (w < 0) Raise(errno, op);
    if (w == 0) throw EInOutError(kDiskFull, "Disk full");
    done += static_cast<std::size_t>(w);
  }
}

int TruncateTo(int fd, std::size_t size) {
  return RobustFtruncate(fd, static_cast<off_t>(size));
}

// Raises what fstat() of fd reports; its answer goes to st.
void StatOf(int fd, struct stat& st) {
  if (Calls.Fstat(fd, &st) != 0) Raise(errno, Operation::kSave);
}

// Rewrites target in place, for a folder that takes no new file while the file itself may
// be written. This is less safe than replacing the file, and only the last resort: there
// is no second file, so a kill, a crash or a failing disk in the middle of the writes
// leaves a file that is partly the old table and partly the new one, with nothing to go
// back to. What can be done is done: the space is reserved first (a full disk then fails
// before any byte changes), the part beyond the old end is written before any old byte is
// overwritten (a failure there is undone by cutting the file back), and the save counts
// as done only once the file is synced.
//
// The file opened must be the one the save started from, as it was (start): one that another
// program has replaced or changed since cannot be kept in a folder that takes no new name,
// and is not overwritten.
void RewriteInPlace(const std::string& name, const std::string& target, const struct stat& start,
                    const unsigned char* bytes, std::size_t size, struct stat& written) {
  const Operation op = Operation::kSave;
  struct stat st;
  Descriptor file(OpenRegularFile(name, target, O_WRONLY, op, st));
  if (!(FileStamp::Of(st) == FileStamp::Of(start))) CannotKeepOld(name);
  const int fd = file.Get();
  const auto oldSize = static_cast<std::size_t>(st.st_size < 0 ? 0 : st.st_size);

  enum { kUntouched, kOverwriting, kWritten } stage = kUntouched;
  try {
    if (size > 0) {
      const int r = RobustFallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
      // A file system that reserves nothing: the order of the writes still protects
      // against a full disk, except where overwriting itself takes new space.
      if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) Raise(errno, op);
    }
    if (size > oldSize) PwriteAll(fd, bytes + oldSize, size - oldSize, oldSize, op);
    stage = kOverwriting;
    PwriteAll(fd, bytes, size < oldSize ? size : oldSize, 0, op);
    if (size < oldSize && TruncateTo(fd, size) != 0) Raise(errno, op);
    stage = kWritten;
    Sync(fd, op);
    StatOf(fd, written);
    file.Close(op);
  } catch (const EInOutError& e) {
    if (stage == kWritten)
      throw EHoldsNewContents(e.ErrorCode, Explained(e, HoldsNewMessage(name, "")));
    // Cutting back to the old length also frees what was reserved beyond it.
    if (stage == kUntouched && TruncateTo(fd, oldSize) == 0) throw;
    throw EInOutError(e.ErrorCode, Explained(e, MixedMessage(name)));
  }
}

// The file a save of name replaces, as CheckTarget found it.
struct SaveTarget {
  std::string path;     // the end of name's chain of symbolic links
  bool hasOld = false;  // a regular file is there
  struct stat old {};   // what fstat() said of it, when hasOld
  int held = -1;        // a descriptor of it, when hasOld, for the caller to close
};

// Follows name's symbolic links to the file a save replaces and checks it: a pipe, a device
// or a socket is refused before it is opened (a folder by the open); an existing file must
// take writing, since a rename would replace even a read-only file. Raises what fails.
//
// The file is held open for the save (t.held): while it is, no other file can take its
// inode number, even once another program has replaced and removed it, so that a file found
// with that device and inode is that very file.
SaveTarget CheckTarget(const std::string& name) {
  const Operation op = Operation::kSave;
  const LinkEnd end = FollowLinks(name);
  if (end.exists && !S_ISREG(end.st.st_mode) && !S_ISDIR(end.st.st_mode))
    NotAFile(name, end.st.st_mode, op);
  SaveTarget t{end.path};
  Descriptor check(RobustOpen(t.path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (check.Get() >= 0) {
    if (Calls.Fstat(check.Get(), &t.old) != 0) Raise(errno, op);
    if (!S_ISREG(t.old.st_mode)) {
      check.Close(op);
      NotAFile(name, t.old.st_mode, op);
    }
    t.hasOld = true;
    t.held = check.Release();
  } else if (SpecialFileError(errno)) {
    NotAFile(name, 0, op);
  } else if (errno != ENOENT) {
    Raise(errno, op);
  }
  return t;
}

// Writes the size bytes at bytes to a new hidden file beside t.path, whose name goes to
// temp, with the old file's permission bits (and owner and group, where the process may set
// them), and syncs it. Returns its descriptor, still open, so that what it is once renamed
// can be asked of it; -1, with nothing made, when the folder takes no new file (EACCES).
// Raises any other failure, temp then naming the file to remove where it was made.
int WriteNewFile(const SaveTarget& t, const unsigned char* bytes, std::size_t size,
                 std::string& temp) {
  const Operation op = Operation::kSave;
  const int fd = CreateFresh([&](unsigned k) { return HiddenSibling(t.path, "new", k); }, O_WRONLY,
                             t.hasOld ? 0600 : 0666, temp);
  if (fd < 0) {
    if (errno == EACCES) return -1;
    Raise(errno, op);
  }
  Descriptor out(fd);
  if (t.hasOld) {
    // Owner and group first: changing them clears the set-user-ID and set-group-ID bits.
    if (Calls.Fchown(out.Get(), t.old.st_uid, t.old.st_gid) != 0 && errno != EPERM)
      Raise(errno, op);
    if (Calls.Fchmod(out.Get(), t.old.st_mode & 07777) != 0) Raise(errno, op);
  }
  WriteAll(out.Get(), bytes, size, op);
  Sync(out.Get(), op);
  return out.Release();
}

// What is at path now (lstat); exists false when nothing is. Raises what else fails.
struct Look {
  bool exists = false;
  struct stat st {};
};

Look LookAt(const std::string& path) {
  Look look;
  if (Calls.Lstat(path.c_str(), &look.st) == 0) {
    look.exists = true;
  } else if (errno != ENOENT) {
    Raise(errno, Operation::kSave);
  }
  return look;
}

// How much of a file two looks must find alike.
enum class Match {
  kFile,      // the same file: device, inode and kind
  kContents,  // also the same size and modification time
  kAll,       // also the same change time: nothing has been done to it since
};

// Whether two looks at one name saw the same file, alike as far as m says; two looks that
// both found nothing are alike.
bool SameLook(const Look& a, const Look& b, Match m) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  if (a.st.st_dev != b.st.st_dev || a.st.st_ino != b.st.st_ino ||
      (a.st.st_mode & S_IFMT) != (b.st.st_mode & S_IFMT))
    return false;
  if (m == Match::kFile) return true;
  const FileStamp sa = FileStamp::Of(a.st);
  const FileStamp sb = FileStamp::Of(b.st);
  if (m == Match::kAll) return sa == sb;
  return sa.Size == sb.Size && sa.Modified.tv_sec == sb.Modified.tv_sec &&
         sa.Modified.tv_nsec == sb.Modified.tv_nsec;
}

// Gives the existing file target a hidden second name (a hard link), the way back until its
// replacement is durable; its name goes to made. Kept::kNone where the file system has no
// hard links (there is then no way back once renamed), Kept::kGone where the name lost its
// file in the moment. Raises what else fails.
Kept SecondName(const std::string& target, std::string& made) {
  for (unsigned k = 0; k < kMaxNameAttempts; ++k) {
    std::string candidate = HiddenSibling(target, "old", k);
    if (Calls.Link(target.c_str(), candidate.c_str()) == 0) {
      made = candidate;
      return Kept::kLink;
    }
    if (NoHardLink(errno)) return Kept::kNone;
    if (errno == ENOENT) return Kept::kGone;
    if (errno != EEXIST) Raise(errno, Operation::kSave);
  }
  Raise(EEXIST, Operation::kSave);
}

// What a save has made so far, for Undo.
struct SaveSteps {
  std::string backup;            // the old file's backup name, when one was asked for
  std::string late;              // the backup of a file another program put there while writing
  std::string temp;              // the new contents until they replace the target
  std::string keep;              // a name of the replaced file until the replacement is durable
  bool keepIsStart = false;      // keep names the file the save started from
  bool replaced = false;         // temp has been renamed over the target, or exchanged with it
  bool replacedNothing = false;  // ... where nothing stood
};

// Undoes what the save did, in the reverse order; true when t.path holds what it held
// before. What fails here is left behind for the next save's RemoveLeftovers.
bool Undo(const SaveTarget& t, const SaveSteps& s) {
  if (s.replaced) {
    if (s.keep.empty()) return s.replacedNothing && Calls.Unlink(t.path.c_str()) == 0;
    if (Calls.Rename(s.keep.c_str(), t.path.c_str()) != 0) return false;
    // The file the save started from is back in place: its backup is not needed.
    if (s.keepIsStart && !s.backup.empty() && s.backup != s.keep) Calls.Unlink(s.backup.c_str());
    return true;
  }
  if (!s.keep.empty() && s.keep != s.backup && s.keep != s.late) Calls.Unlink(s.keep.c_str());
  if (!s.temp.empty()) Calls.Unlink(s.temp.c_str());
  if (!s.backup.empty()) Calls.Unlink(s.backup.c_str());
  if (!s.late.empty()) Calls.Unlink(s.late.c_str());
  return true;
}

// Puts the new file (steps.temp, its descriptor out) in place of t.path by an exchange:
// the file that stood there at that instant is then under the temporary name. When that is
// the file the save started from (start), unchanged since (judged by the last look just
// before the exchange, with its change time, which no program can set back, and by the file
// itself after it), it is the way back until the folder is synced and removed afterwards;
// when it is not, another program put it there or changed it, and it is renamed to a backup
// name (steps.late). Where startLinked, the backup is a second name of the start file, and
// whatever has been written into that file since is in it.
//
// Where nothing stands there, the new file takes the name without replacing anything, and
// a file another program makes in that moment is exchanged with all the same. False where
// the file system can do neither (EINVAL, ENOSYS): nothing has then been done, and `last`
// holds the last look. The new file's status, once in place, goes to written.
bool PutInPlaceByExchange(const SaveTarget& t, const Look& start, bool startLinked,
                          SaveSteps& steps, int out, WriteResult& result, Look& last,
                          struct stat& written) {
  const Operation op = Operation::kSave;
  for (unsigned round = 0;; ++round) {
    // Another program that replaces or removes the file in every moment between the look
    // and the exchange, ten thousand times in a row.
    if (round == kMaxNameAttempts) Raise(EBUSY, op);
    last = LookAt(t.path);
    if (last.exists) {
      if (Calls.RenameExchange(steps.temp.c_str(), t.path.c_str()) == 0) break;
      if (errno == ENOENT) continue;  // gone in the moment: look again
    } else {
      if (Calls.RenameNoReplace(steps.temp.c_str(), t.path.c_str()) == 0) {
        steps.replaced = true;
        steps.replacedNothing = true;
        StatOf(out, written);
        return true;
      }
      if (errno == EEXIST) continue;  // made in the moment: look again
    }
    if (errno == EINVAL || errno == ENOSYS) return false;
    Raise(errno, op);
  }
  steps.replaced = true;
  steps.keep = steps.temp;
  // What the last look says, until the file itself is looked at: should that fail, the way
  // back puts it in place again, and its backup is not needed then.
  steps.keepIsStart = SameLook(last, start, startLinked ? Match::kFile : Match::kAll);
  // At once, before the next call: the exchange set its change time.
  StatOf(out, written);
  const Look gone = LookAt(steps.keep);
  if (!gone.exists) {
    // Removed from its new name in the moment, by another program: nothing to keep.
    steps.keep.clear();
    steps.replacedNothing = true;
    return true;
  }
  // The exchange has set the change time of what it moved: the last look tells that part.
  const bool startFile =
      startLinked ? SameLook(gone, start, Match::kFile)
                  : SameLook(last, start, Match::kAll) && SameLook(gone, last, Match::kContents);
  steps.keepIsStart = startFile;
  if (startFile) {
    // Written into after the backup was linked: the backup holds it, and says so.
    if (!SameLook(gone, start, Match::kContents)) result.ChangedByAnother = true;
    return true;
  }
  result.ChangedByAnother = true;
  RenameToBackupName(steps.keep, t.path, steps.late);
  steps.keep = steps.late;
  return true;
}

// Puts the new file in place of t.path by a rename, where the file system cannot exchange:
// the file there is looked at once more (the first look is `last`) immediately before, and
// one that another program has put there or changed since the save started is given a
// backup name (steps.late) first; it is the way back too. Another program's file put there
// between that look and the rename is replaced unseen.
void PutInPlaceByRename(const std::string& name, const SaveTarget& t, const Look& start,
                        bool startLinked, SaveSteps& steps, int out, WriteResult& result, Look last,
                        struct stat& written) {
  const Operation op = Operation::kSave;
  for (unsigned round = 0;; ++round) {
    if (round == kMaxNameAttempts) Raise(EBUSY, op);
    if (round > 0) last = LookAt(t.path);
    const Look& now = last;
    Kept made = Kept::kNone;
    if (now.exists && !SameLook(now, start, startLinked ? Match::kFile : Match::kAll)) {
      result.ChangedByAnother = true;
      made = MakeBackup(name, t.path, now.st.st_mode, steps.late);
      steps.keep = steps.late;
    } else if (now.exists) {
      if (startLinked && !SameLook(now, start, Match::kContents)) result.ChangedByAnother = true;
      if (!steps.backup.empty()) {
        steps.keep = steps.backup;
      } else {
        made = SecondName(t.path, steps.keep);
      }
    } else {
      steps.keep = steps.backup;
    }
    if (made == Kept::kGone) continue;  // renamed away in the moment: look again
    steps.replacedNothing = !now.exists;
    break;
  }
  if (Calls.Rename(steps.temp.c_str(), t.path.c_str()) != 0) Raise(errno, op);
  steps.replaced = true;
  // The new file as it is once renamed (a rename sets its change time).
  StatOf(out, written);
}

}  // namespace

std::string KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "pomenovaná rúra"_ansi;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "zariadenie"_ansi;
  if (S_ISSOCK(mode)) return "soket"_ansi;
  return "zariadenie, rúra alebo soket"_ansi;
}

EInOutError ErrorFor(int err, Operation op) {
  switch (err) {
    case ENOENT:
      if (op == Operation::kLoad) return EInOutError(kFileNotFound, "File not found");
      return EInOutError(kInvalidFilename, "Invalid filename");
    case ENOTDIR:
    case ENAMETOOLONG:
      return EInOutError(kInvalidFilename, "Invalid filename");
    case EMFILE:
    case ENFILE:
      return EInOutError(kTooManyOpenFiles, "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return EInOutError(kAccessDenied, "File access denied");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return EInOutError(kDiskFull, "Disk full");
    default:
      return EInOutError(err, "I/O error " + std::to_string(err));
  }
}

ReadResult ReadWhole(const std::string& name, unsigned char* dest, std::size_t capacity,
                     std::size_t recordSize, Access access) {
  const Operation op = Operation::kLoad;
  struct stat st;
  Descriptor file(
      OpenRegularFile(name, name, access == Access::kToRead ? O_RDONLY : O_RDWR, op, st));
  const auto length = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  if (length > capacity) {
    file.Close(op);
    return ReadResult{0, true, FileStamp::Of(st)};
  }
  // One read as a rule; more only when the system delivers less (a signal, a file that
  // shrinks meanwhile: then its end is where the reads end).
  std::size_t got = 0;
  while (got < length) {
    const ssize_t r = RobustRead(file.Get(), dest + got, length - got);
    if (r < 0) Raise(errno, op);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  file.Close(op);
  if (got % recordSize != 0) throw EInOutError(kReadBeyondEnd, "Read beyond end of file");
  return ReadResult{got, false, FileStamp::Of(st)};
}

FileStamp FileStamp::Of(const struct stat& st) {
  return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileStamp::operator==(const FileStamp& other) const {
  if (!Exists || !other.Exists) return Exists == other.Exists;
  return Device == other.Device && Inode == other.Inode && Size == other.Size &&
         Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
         Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
}

std::string WriteWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                       bool keepOld) {
  const WriteResult r = ReplaceWhole(name, bytes, size, keepOld, nullptr);
  return !r.LateBackup.empty() ? r.LateBackup : r.Backup;
}

WriteResult ReplaceWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                         bool keepOld, const FileStamp* expected) {
  const SaveTarget t = CheckTarget(name);
  Descriptor held(t.held);
  // The file the save starts from, as CheckTarget found it (and held open): every look until
  // the new file is in place is compared with this one, with its change time, so that
  // whatever another program does to the file meanwhile is seen. The save's own steps leave
  // it as it is: a leftover that is a second name of it is removed only at the end; a backup
  // that is one sets its change time, but then holds whatever is written into it.
  const Look start{t.hasOld, t.old};
  const std::vector<std::string> secondNames = RemoveLeftovers(t.path, t.hasOld ? &t.old : nullptr);

  WriteResult result;
  // A file that is gone since is nothing to keep; one that is there and not the expected
  // one is another program's work.
  result.ChangedByAnother = expected && t.hasOld && !(FileStamp::Of(t.old) == *expected);
  keepOld = keepOld || result.ChangedByAnother;
  SaveSteps steps;
  try {
    bool startLinked = false;
    if (keepOld && t.hasOld &&
        MakeBackup(name, t.path, t.old.st_mode, steps.backup) == Kept::kLink) {
      // A second name of what stood there at that moment: the start file, unless another
      // program has put its own there since, which is then what the backup keeps.
      startLinked = SameLook(LookAt(steps.backup), start, Match::kFile);
      if (!startLinked) result.ChangedByAnother = true;
    }
    const int fd = WriteNewFile(t, bytes, size, steps.temp);
    if (fd < 0) {
      // A folder that takes no new file, around a file that takes writing.
      if (t.hasOld && !keepOld) {
        held.Close(Operation::kSave);
        struct stat written {};
        RewriteInPlace(name, t.path, t.old, bytes, size, written);
        result.Written = FileStamp::Of(written);
        for (const std::string& path : secondNames) Calls.Unlink(path.c_str());
        return result;
      }
      Raise(EACCES, Operation::kSave);
    }
    Descriptor out(fd);
    struct stat written {};
    Look last;
    if (!PutInPlaceByExchange(t, start, startLinked, steps, out.Get(), result, last, written))
      PutInPlaceByRename(name, t, start, startLinked, steps, out.Get(), result, last, written);
    // The file it replaced has been told apart: it need not be held any more.
    if (held.Get() >= 0) held.Close(Operation::kSave);
    out.Close(Operation::kSave);
    SyncFolder(FolderOf(t.path));
    result.Written = FileStamp::Of(written);
  } catch (const EInOutError& e) {
    if (Undo(t, steps)) throw;
    // The new contents could not be taken back: say so, and what became of the old file.
    throw EHoldsNewContents(
        e.ErrorCode,
        Explained(e, HoldsNewMessage(name, !steps.late.empty() ? steps.late : steps.backup)));
  } catch (...) {
    Undo(t, steps);
    throw;
  }
  // The new file is in place and durable: the save has succeeded. A name of the old file
  // that cannot be removed now is a leftover the next save removes.
  if (!steps.keep.empty() && steps.keep != steps.backup && steps.keep != steps.late)
    Calls.Unlink(steps.keep.c_str());
  for (const std::string& path : secondNames) Calls.Unlink(path.c_str());
  result.Backup = steps.backup;
  result.LateBackup = steps.late;
  return result;
}

}  // namespace data_file
