#include "data/data_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), ErrorCode(code) {}

namespace data_file {
namespace {

constexpr int kReadBeyondEnd = 100;
constexpr int kDiskFull = 101;

int SystemOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t SystemRead(int fd, void* buf, std::size_t n) {
  return ::read(fd, buf, n);
}
ssize_t SystemWrite(int fd, const void* buf, std::size_t n) {
  return ::write(fd, buf, n);
}
ssize_t SystemReadlink(const char* path, char* buf, std::size_t n) {
  return ::readlink(path, buf, n);
}

const FileCalls kSystemCalls = {SystemOpen, SystemRead, SystemWrite,    ::fsync,  ::close,
                                ::fstat,    ::lstat,    SystemReadlink, ::fchown, ::fchmod,
                                ::link,     ::rename,   ::unlink};

[[noreturn]] void Fail(int err, Operation op) {
  throw ErrorFor(err, op);
}

// open(), again when a signal interrupted it.
int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = Calls.Open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// fsync(), again when a signal interrupted it; raises its failure.
void Sync(int fd, Operation op) {
  int r;
  do {
    r = Calls.Fsync(fd);
  } while (r != 0 && errno == EINTR);
  if (r != 0) Fail(errno, op);
}

// Writes all n bytes, going on after short writes and interrupted ones. A write that stores
// nothing although there was something to store is a full disk.
void WriteAll(int fd, const unsigned char* bytes, std::size_t n, Operation op) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = Calls.Write(fd, bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(errno, op);
    }
    if (w == 0) throw EInOutError(kDiskFull, "Disk full");
    done += static_cast<std::size_t>(w);
  }
}

// An open file descriptor, closed when it goes out of scope (after a failure, when what
// close() says no longer matters); Close() closes it on the way to success and raises.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) Calls.Close(fd_);
  }
  int Get() const { return fd_; }
  // Linux has closed the descriptor even when close() reports EINTR.
  void Close(Operation op) {
    const int fd = fd_;
    fd_ = -1;
    if (Calls.Close(fd) != 0 && errno != EINTR) Fail(errno, op);
  }

 private:
  int fd_;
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

// The path at the end of the chain of symbolic links that starts at name: the file a save
// replaces. A name that does not exist (yet) is its own end.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (Calls.Lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      Fail(errno, Operation::kSave);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (hops == 40) Fail(ELOOP, Operation::kSave);
    char buf[PATH_MAX];
    const ssize_t n = Calls.Readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) Fail(errno, Operation::kSave);
    if (static_cast<std::size_t>(n) == sizeof buf) Fail(ENAMETOOLONG, Operation::kSave);
    const std::string link(buf, static_cast<std::size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : FolderPrefix(path) + link;
  }
}

// Creates a file of a name not in use, made by make(k) for k = 0, 1, ...; stores the name
// in made and returns the descriptor.
template <typename MakeName>
int CreateFresh(MakeName make, int flags, mode_t mode, std::string& made) {
  for (unsigned k = 0; k < 10000; ++k) {
    const std::string candidate = make(k);
    const int fd = OpenFile(candidate, flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      made = candidate;
      return fd;
    }
    if (errno != EEXIST) Fail(errno, Operation::kSave);
  }
  Fail(EEXIST, Operation::kSave);
}

// A name beside target for a file of our own: ".Zoznam.new-<pid>-<n>".
std::string HiddenSibling(const std::string& target, const char* what, unsigned k) {
  static unsigned counter = 0;
  return FolderPrefix(target) + "." + BaseName(target) + "." + what + "-" +
         std::to_string(::getpid()) + "-" + std::to_string(counter++ + k);
}

// Copies the file target to the first free one of target.bak, target.bak.1, ...; its name
// goes to made as soon as the copy exists, so that a failure can remove it again.
void CopyToBackup(const std::string& target, mode_t mode, std::string& made) {
  Descriptor in(OpenFile(target, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.Get() < 0) Fail(errno, Operation::kSave);
  Descriptor out(
      CreateFresh([&](unsigned k) { return target + ".bak" + (k ? "." + std::to_string(k) : ""); },
                  O_WRONLY, mode & 0666, made));
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    const ssize_t r = Calls.Read(in.Get(), buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(errno, Operation::kSave);
    }
    if (r == 0) break;
    WriteAll(out.Get(), buf.data(), static_cast<std::size_t>(r), Operation::kSave);
  }
  Sync(out.Get(), Operation::kSave);
  out.Close(Operation::kSave);
  in.Close(Operation::kSave);
}

// Syncs the entries of folder (a rename is durable only then). A file system that cannot
// sync a folder says EINVAL; its renames are as durable as they get.
void SyncFolder(const std::string& folder) {
  Descriptor dir(OpenFile(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) Fail(errno, Operation::kSave);
  int r;
  do {
    r = Calls.Fsync(dir.Get());
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINVAL) Fail(errno, Operation::kSave);
  dir.Close(Operation::kSave);
}

}  // namespace

EInOutError ErrorFor(int err, Operation op) {
  switch (err) {
    case ENOENT:
      if (op == Operation::kLoad) return EInOutError(2, "File not found");
      return EInOutError(3, "Invalid filename");
    case ENOTDIR:
    case ENAMETOOLONG:
      return EInOutError(3, "Invalid filename");
    case EMFILE:
    case ENFILE:
      return EInOutError(4, "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return EInOutError(5, "File access denied");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return EInOutError(kDiskFull, "Disk full");
    default:
      return EInOutError(err, "I/O error " + std::to_string(err));
  }
}

const FileCalls& SystemCalls() {
  return kSystemCalls;
}

FileCalls Calls = kSystemCalls;

ReadResult ReadWhole(const std::string& name, unsigned char* dest, std::size_t capacity,
                     std::size_t recordSize) {
  Descriptor file(OpenFile(name, O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) Fail(errno, Operation::kLoad);
  struct stat st;
  if (Calls.Fstat(file.Get(), &st) != 0) Fail(errno, Operation::kLoad);
  const auto length = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  if (length > capacity) {
    file.Close(Operation::kLoad);
    return ReadResult{0, true};
  }
  // One read as a rule; more only when the system delivers less (a signal, a file that
  // shrinks meanwhile: then its end is where the reads end).
  std::size_t got = 0;
  while (got < length) {
    const ssize_t r = Calls.Read(file.Get(), dest + got, length - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(errno, Operation::kLoad);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  file.Close(Operation::kLoad);
  if (got % recordSize != 0) throw EInOutError(kReadBeyondEnd, "Read beyond end of file");
  return ReadResult{got, false};
}

std::string WriteWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                       bool keepOld) {
  const Operation op = Operation::kSave;
  const std::string target = FollowLinks(name);

  // An existing target must take writing: a rename would replace even a read-only file.
  struct stat old {};
  bool hasOld = false;
  {
    Descriptor check(OpenFile(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (check.Get() >= 0) {
      if (Calls.Fstat(check.Get(), &old) != 0) Fail(errno, op);
      check.Close(op);
      // A device or a pipe under the name is not ours to replace by a file.
      if (!S_ISREG(old.st_mode)) Fail(EPERM, op);
      hasOld = true;
    } else if (errno != ENOENT) {
      Fail(errno, op);
    }
  }

  std::string backup;  // the copy of the old file, made when keepOld asks for one
  std::string temp;    // the new contents until they replace the target
  std::string keep;    // a second name of the old file until the replacement is durable
  bool replaced = false;
  try {
    if (keepOld && hasOld) CopyToBackup(target, old.st_mode, backup);

    Descriptor out(CreateFresh([&](unsigned k) { return HiddenSibling(target, "new", k); },
                               O_WRONLY, hasOld ? 0600 : 0666, temp));
    if (hasOld) {
      // Owner and group first: changing them clears the set-user-ID and set-group-ID bits.
      if (Calls.Fchown(out.Get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) Fail(errno, op);
      if (Calls.Fchmod(out.Get(), old.st_mode & 07777) != 0) Fail(errno, op);
    }
    WriteAll(out.Get(), bytes, size, op);
    Sync(out.Get(), op);
    out.Close(op);

    if (hasOld) {
      // Without hard links on this file system there is no way back once renamed.
      std::string candidate;
      for (unsigned k = 0; keep.empty(); ++k) {
        candidate = HiddenSibling(target, "old", k);
        if (Calls.Link(target.c_str(), candidate.c_str()) == 0) {
          keep = candidate;
        } else if (errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP || errno == EXDEV) {
          break;
        } else if (errno != EEXIST || k == 10000) {
          Fail(errno, op);
        }
      }
    }

    if (Calls.Rename(temp.c_str(), target.c_str()) != 0) Fail(errno, op);
    replaced = true;
    SyncFolder(FolderOf(target));
    if (!keep.empty() && Calls.Unlink(keep.c_str()) != 0) Fail(errno, op);
    return backup;
  } catch (...) {
    // Undo, in the reverse order; what fails here can no longer be helped.
    if (replaced) {
      if (!keep.empty()) {
        Calls.Rename(keep.c_str(), target.c_str());
      } else if (!hasOld) {
        Calls.Unlink(target.c_str());
      }
    } else {
      if (!keep.empty()) Calls.Unlink(keep.c_str());
      if (!temp.empty()) Calls.Unlink(temp.c_str());
    }
    if (!backup.empty()) Calls.Unlink(backup.c_str());
    throw;
  }
}

}  // namespace data_file
