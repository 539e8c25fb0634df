// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/interrupted_call.h"

namespace sys {
namespace {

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
ssize_t SystemPwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  return ::pwrite(fd, buf, n, offset);
}
ssize_t SystemPread(int fd, void* buf, std::size_t n, off_t offset) {
  return ::pread(fd, buf, n, offset);
}
int SystemRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int SystemRenameExchange(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

const FileCalls kSystemCalls = {SystemOpen,
                                SystemRead,
                                SystemWrite,
                                ::fsync,
                                ::close,
                                ::fstat,
                                ::lstat,
                                SystemReadlink,
                                ::fchown,
                                ::fchmod,
                                ::link,
                                ::rename,
                                ::unlink,
                                SystemPwrite,
                                ::ftruncate,
                                ::fallocate,
                                SystemRenameNoReplace,
                                ::opendir,
                                ::readdir,
                                ::closedir,
                                ::kill,
                                ::flock,
                                SystemPread,
                                ::fstatat,
                                ::unlinkat,
                                ::stat,
                                SystemRenameExchange};

// The descriptors of standard input, output and error.
constexpr int kStandardStreams = 3;

}  // namespace

const FileCalls& SystemCalls() {
  return kSystemCalls;
}

FileCalls Calls = kSystemCalls;

int RobustOpen(const char* path, int flags, mode_t mode) {
  // Each round puts /dev/null in one free slot below 3, so the third round at the latest
  // finds them all taken; a fourth is there for a slot closed meanwhile by another thread.
  for (int round = 0; round <= kStandardStreams; ++round) {
    const int fd = RetryInterrupted([&] { return Calls.Open(path, flags, mode); });
    if (fd < 0 || fd >= kStandardStreams) return fd;
    // The file would become a standard stream. A file this call created is removed, so that
    // opening it again creates it again rather than failing because it exists.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) Calls.Unlink(path);
    Calls.Close(fd);
    const int null = RetryInterrupted([&] { return Calls.Open("/dev/null", O_RDONLY, 0); });
    if (null < 0) return -1;
    if (null >= kStandardStreams) {
      // No slot of a stream left free after all: the descriptor is not needed.
      Calls.Close(null);
    }
  }
  errno = EMFILE;
  return -1;
}

ssize_t RobustRead(int fd, void* buf, std::size_t n) {
  return RetryInterrupted([&] { return Calls.Read(fd, buf, n); });
}
ssize_t RobustWrite(int fd, const void* buf, std::size_t n) {
  return RetryInterrupted([&] { return Calls.Write(fd, buf, n); });
}
ssize_t RobustPwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  return RetryInterrupted([&] { return Calls.Pwrite(fd, buf, n, offset); });
}
ssize_t RobustPread(int fd, void* buf, std::size_t n, off_t offset) {
  return RetryInterrupted([&] { return Calls.Pread(fd, buf, n, offset); });
}
int RobustFsync(int fd) {
  return RetryInterrupted([&] { return Calls.Fsync(fd); });
}
int RobustFtruncate(int fd, off_t length) {
  return RetryInterrupted([&] { return Calls.Ftruncate(fd, length); });
}
int RobustFallocate(int fd, int mode, off_t offset, off_t length) {
  return RetryInterrupted([&] { return Calls.Fallocate(fd, mode, offset, length); });
}
int RobustFlock(int fd, int operation) {
  return RetryInterrupted([&] { return Calls.Flock(fd, operation); });
}

int CallClose(int fd) {
  return Calls.Close(fd);
}

}  // namespace sys
