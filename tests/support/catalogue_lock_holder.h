// SPDX-License-Identifier: GPL-3.0-or-later
// Another running program's side of the catalogue's lock, played by a forked child that
// takes the lock through the program's own function. The child makes only system calls, so
// that it is safe to fork from a test program with threads (Qt's).
//
//   CatalogueLockHolder other(CatalogueFolder("Zoznam"));  // the child holds the lock now
//   EXPECT_EQ(other.State(), CatalogueLock::kTaken);
//   ...                                                     // this process meets it
//   other.Stop();                                           // the child has ended
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "data/catalogue_lock.h"

class CatalogueLockHolder {
 public:
  explicit CatalogueLockHolder(std::string folder, TLockHolderKind as = TLockHolderKind::kProgram)
      : folder_(std::move(folder)) {
    int report[2], stop[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    if (pipe2(stop, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      return;
    }
    const char* const folder_path = folder_.c_str();
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(stop[1]);
      const char state = static_cast<char>(LockCatalogueFolder(folder_path, as));
      if (write(report[1], &state, 1) != 1) _exit(1);
      char byte;
      while (read(stop[0], &byte, 1) > 0) {
      }
      ReleaseCatalogueLock();  // the holder file too, as a program that ends
      _exit(0);
    }
    close(report[1]);
    close(stop[0]);
    stop_ = stop[1];
    char state;
    if (pid_ > 0 && read(report[0], &state, 1) == 1) {
      state_ = static_cast<CatalogueLock>(state);
      known_ = true;
    }
    close(report[0]);
  }
  ~CatalogueLockHolder() { Stop(); }
  CatalogueLockHolder(const CatalogueLockHolder&) = delete;
  CatalogueLockHolder& operator=(const CatalogueLockHolder&) = delete;

  // Whether the child reported at all, and what its attempt gave.
  bool Known() const { return known_; }
  CatalogueLock State() const { return state_; }
  // The child's process number while it runs.
  pid_t Pid() const { return pid_; }

  // Ends the child and waits for it; its lock is gone when this returns.
  void Stop() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stop_ = -1;
  bool known_ = false;
  CatalogueLock state_ = CatalogueLock::kUnavailable;
};

// What another process gets when it tries to take the lock on folder now (it ends at once).
inline CatalogueLock LockSeenByAnotherProcess(const std::string& folder) {
  CatalogueLockHolder other(folder);
  return other.Known() ? other.State() : CatalogueLock::kUnavailable;
}
