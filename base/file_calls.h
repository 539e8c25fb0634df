// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls of every unit that works with files, through one table. They start as the
// system's own; tests put in their own to make any one of them fail.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sys {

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
  ssize_t (*Pwrite)(int fd, const void* buf, std::size_t n, off_t offset);
  int (*Ftruncate)(int fd, off_t length);
  int (*Fallocate)(int fd, int mode, off_t offset, off_t length);
  // rename() that fails with EEXIST instead of replacing an existing `to`.
  int (*RenameNoReplace)(const char* from, const char* to);
  DIR* (*Opendir)(const char* path);
  struct dirent* (*Readdir)(DIR* dir);
  int (*Closedir)(DIR* dir);
  int (*Kill)(pid_t pid, int sig);
  int (*Flock)(int fd, int operation);
  ssize_t (*Pread)(int fd, void* buf, std::size_t n, off_t offset);
  int (*Fstatat)(int dirfd, const char* path, struct stat* st, int flags);
  int (*Unlinkat)(int dirfd, const char* path, int flags);
  int (*Stat)(const char* path, struct stat* st);
  // rename() that exchanges `from` and `to`, both of which must exist: afterwards `to` names
  // what `from` named and `from` what stood at `to` at that instant. EINVAL (or ENOSYS)
  // where the file system (or the kernel) cannot.
  int (*RenameExchange)(const char* from, const char* to);
};

// The system's calls.
const FileCalls& SystemCalls();

// The calls in use; SystemCalls() unless a test has put in others.
extern FileCalls Calls;

// open() through Calls, made again while a signal interrupts it. Never a descriptor below 3:
// where a standard stream is closed, the file would take its number, and whatever the
// program or a library writes to that stream would land in the file. Such a descriptor is
// closed (a file this very call created, with O_CREAT | O_EXCL, removed again), /dev/null
// put in the stream's place, and the file opened again. The descriptor, or -1 with errno set.
int RobustOpen(const char* path, int flags, mode_t mode = 0);
inline int RobustOpen(const std::string& path, int flags, mode_t mode = 0) {
  return RobustOpen(path.c_str(), flags, mode);
}

// The calls of Calls that a signal can interrupt, each made again until it is not; each
// returns what the call returns, with errno set by the last one.
ssize_t RobustRead(int fd, void* buf, std::size_t n);
ssize_t RobustWrite(int fd, const void* buf, std::size_t n);
ssize_t RobustPwrite(int fd, const void* buf, std::size_t n, off_t offset);
ssize_t RobustPread(int fd, void* buf, std::size_t n, off_t offset);
int RobustFsync(int fd);
int RobustFtruncate(int fd, off_t length);
int RobustFallocate(int fd, int mode, off_t offset, off_t length);
int RobustFlock(int fd, int operation);

// Closes through Calls, looked up when the descriptor is closed: the close call of a
// FileDescriptor.
int CallClose(int fd);

}  // namespace sys
