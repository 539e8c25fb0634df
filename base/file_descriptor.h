// SPDX-License-Identifier: GPL-3.0-or-later
// An open file descriptor that closes itself, for every unit that opens files.
#pragma once

#include <unistd.h>

#include <cerrno>

// close() once: it is never made again, since Linux has closed the descriptor even when it
// reports EINTR, and a second close could close a descriptor opened meanwhile. EINTR counts
// as success; otherwise what close() returns, with its errno.
inline int CloseOnce(int (*close)(int), int fd) {
  const int r = close(fd);
  return r != 0 && errno == EINTR ? 0 : r;
}

// An open file descriptor (or -1), closed when it goes out of scope, after a failure, when
// what close() says no longer matters. Close() closes it on the way to success and returns
// what close() said. `close` is the call that closes it (::close, or a seam for tests).
class FileDescriptor {
 public:
  using CloseCall = int (*)(int);

  explicit FileDescriptor(int fd, CloseCall close = ::close) : fd_(fd), close_(close) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) CloseOnce(close_, fd_);
  }

  int Get() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it from now on.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // 0, or -1 with errno set.
  int Close() { return CloseOnce(close_, Release()); }

 private:
  int fd_;
  CloseCall close_;
};
