// The data file on disk: read whole in one go, written to a new file that replaces the old
// one only once it is complete and on disk. Plain POSIX; every call's result is checked at
// once and mapped to an input/output error.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// An input/output failure of loading or saving: the operating system's error number (or
// 100 / 101 for a short read / write) and its message, e.g. 2, "File not found".
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int code, const std::string& message);
  int ErrorCode;
};

namespace data_file {

// What a load or a save is doing when an error number arrives: ENOENT means "File not found"
// while loading and "Invalid filename" (a folder of the name is missing) while saving.
enum class Operation { kLoad, kSave };

// The error for the operating system's error number err: ENOENT 2 "File not found" (3,
// "Invalid filename", while saving), ENOTDIR and ENAMETOOLONG 3, EMFILE and ENFILE 4 "Too
// many open files", EACCES, EPERM, EROFS and EISDIR 5 "File access denied", ENOSPC, EDQUOT
// and EFBIG 101 "Disk full", any other n itself with "I/O error n".
EInOutError ErrorFor(int err, Operation op);

// The file-system calls the data file goes through. They start as the system's own; tests
// put in their own to make any one of them fail.
struct FileCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buf, std::size_t n);
  ssize_t (*Write)(int fd, const void* buf, std::size_t n);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Fstat)(int fd, struct stat* st);
  int (*Lstat)(const char* path, struct stat* st);
  ssize_t (*Readlink)(const char* path, char* buf, std::size_t n);
  int (*Fchown)(int fd, uid_t uid, gid_t gid);
  int (*Fchmod)(int fd, mode_t mode);
  int (*Link)(const char* from, const char* to);
  int (*Rename)(const char* from, const char* to);
  int (*Unlink)(const char* path);
};

// The system's calls.
const FileCalls& SystemCalls();

// The calls in use; SystemCalls() unless a test has put in others.
extern FileCalls Calls;

struct ReadResult {
  std::size_t Bytes = 0;  // bytes stored at dest, a multiple of the record size
  bool TooLong = false;   // the file is longer than capacity; nothing was read
};

// Opens the existing file `name` for reading and writing (so that a read-only file fails as
// it would when saved), checks its length against capacity and reads it whole into dest.
// A length that is not a multiple of recordSize raises 100, "Read beyond end of file"; any
// failing call raises its EInOutError. The file is always closed again.
ReadResult ReadWhole(const std::string& name, unsigned char* dest, std::size_t capacity,
                     std::size_t recordSize);

// Replaces the contents of `name` with the size bytes at bytes:
//   1. follows symbolic links to the file they name (the links stay as they are);
//   2. checks that an existing file can be opened for writing, and takes its permission
//      bits, owner and group;
//   3. with keepOld and an existing file, copies it to the first free name of
//      name + ".bak", name + ".bak.1", ... ;
//   4. writes a new file beside the target, syncs it, gives it the old file's permission
//      bits (and owner and group, where the process may set them), and renames it over the
//      target, keeping a second name for the old file until the folder is synced.
// Any failure removes what the save made (the new file, the backup), puts the old file back
// where it had already been replaced, and raises its EInOutError: the old file is then byte
// for byte as it was. Returns the backup's name, empty when none was made.
std::string WriteWhole(const std::string& name, const unsigned char* bytes, std::size_t size,
                       bool keepOld);

}  // namespace data_file
