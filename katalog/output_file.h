// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny-katalog's pages written whole or not at all: under a temporary name beside the
// page, renamed over it once it is whole and on disk. The temporary's name says who writes it,
// ".<page>.<process number>.<its start time>.<six letters>", so that a later run can remove the
// temporaries of writers that were killed (SIGKILL, the system out of memory) and no longer
// run, and only those: never one of a writer still at work, nor any other file.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The start time of process `pid` (in clock ticks since the system started, as /proc/PID/stat
// gives it): with the process number, it tells a process from a later one of that number.
// nullopt when it cannot be read (the process does not run). Through sys::Calls.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// Of a file name in the output folder: the process number and start time of the writer of the
// temporary `entry` of the page `page`; nullopt when the name is not of that form.
struct TemporaryWriter {
  pid_t Pid = 0;
  unsigned long long StartTime = 0;
};
std::optional<TemporaryWriter> WriterOfTemporary(std::string_view entry, std::string_view page);

// Removes from `folder` the temporaries of the page `page` (their names as WriterOfTemporary
// reads them) whose writers no longer run: no process of that number, or one started at
// another time. A temporary whose writer may still run, a file of any other name and anything
// but a regular file stay. The names removed, in the order found. Through sys::Calls; a call
// that fails leaves that file (or the rest of the folder) as it is.
std::vector<std::string> RemoveAbandonedTemporaries(const std::string& folder,
                                                    std::string_view page);

// The signals that end the command, whose handler removes the pending temporary
// (AtomicFile::PendingTemporary); they wait while a temporary is made and its name noted.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A file written under a temporary name in its folder and renamed over `name` only once it
// is whole and on disk: a reader never sees half of it, and a failure leaves nothing. Before
// it makes its temporary, the temporaries writers that no longer run left are removed
// (Removed() names them). Through sys::Calls.
class AtomicFile {
 public:
  AtomicFile(std::string folder, const std::string& name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Opened() const { return fd_ >= 0; }
  int Error() const { return error_; }
  const std::string& Target() const { return target_; }
  const std::string& Temporary() const { return temp_; }
  const std::vector<std::string>& Removed() const { return removed_; }

  bool Write(std::string_view text);
  // Syncs, gives the file the usual permission bits and renames it into place.
  bool Commit();

  // The name of the temporary being written, for a signal handler that removes it before the
  // command ends: NUL-terminated, empty ("") when there is none.
  static const char* PendingTemporary();

 private:
  static constexpr size_t kFlushAt = size_t{1} << 20;

  bool Flush();
  bool Failed();
  void Abandon();

  std::string folder_, target_, temp_;
  std::vector<std::string> removed_;
  std::string buffer_;
  int fd_ = -1;
  int error_ = 0;
};
