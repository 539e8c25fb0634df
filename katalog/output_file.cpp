// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>

#include "base/file_calls.h"
#include "base/file_descriptor.h"

namespace {

// The temporary being written, for the ending signals' handler.
char pendingTemp[4096];

// The letters the six random ones of a temporary's name are drawn from. WriterOfTemporary accepts
// only these after the last dot, so a name with any other letter there is never taken for a
// temporary.
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomLetters = 6;

// The number at the start of `text`, moving past it; nullopt without a digit there or when it
// is too large.
std::optional<unsigned long long> TakeNumber(std::string_view& text) {
  size_t digits = 0;
  unsigned long long n = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Stops before n * 10 + digit could pass the largest unsigned long long: any n above (max - 9)
    // / 10 might, so such a run of digits gives nullopt rather than wrapping around.
    if (n > (~0ULL - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  // A text that does not start with a digit gives nullopt and is left unmoved.
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return n;
}

// Whether a process of that number runs: nullopt when that cannot be told.
std::optional<bool> Runs(pid_t pid) {
  // Signal 0 only checks. Success, or EPERM (a process exists that may not be signalled), both
  // mean that number is in use.
  if (sys::Calls.Kill(pid, 0) == 0 || errno == EPERM) return true;
  if (errno == ESRCH) return false;
  return std::nullopt;
}

struct DirCloser {
  void operator()(DIR* dir) const { sys::Calls.Closedir(dir); }
};

}  // namespace

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const FileDescriptor fd(sys::RobustOpen(path, O_RDONLY | O_CLOEXEC), sys::CallClose);
  if (fd.Get() < 0) return std::nullopt;
  char buffer[1024];
  size_t size = 0;
  for (;;) {
    const ssize_t n = sys::RobustRead(fd.Get(), buffer + size, sizeof buffer - size);
    if (n < 0) return std::nullopt;
    // Reading stops when read returns 0 or the buffer is full. A longer line is cut at 1024 bytes
    // and fails only if the start time lies past the cut.
    if (n == 0 || (size += static_cast<size_t>(n)) == sizeof buffer) break;
  }
  // The fields after the command's name, which is in parentheses and may hold anything: the
  // start time is the 20th of them (the 22nd of the line).
  std::string_view line(buffer, size);
  // The last ')' is used because the name itself may hold ')' and spaces: in "123 (a) b) S 1 ...",
  // parsing resumes after "b)".
  const size_t close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  line.remove_prefix(close + 1);
  // Each pass skips the spaces before a field. Field 0 is the state; at field 19 the number is
  // read instead of skipped.
  for (int field = 0; field < 20; ++field) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (field == 19) return TakeNumber(line);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // The space stays in place, and the next pass strips it.
    line.remove_prefix(space);
  }
  return std::nullopt;
}

std::optional<TemporaryWriter> WriterOfTemporary(std::string_view entry, std::string_view page) {
  // Example: page "index.html" and entry ".index.html.1234.56789.Ab3xYz" pass, giving process 1234
  // started at 56789.
  if (entry.size() < page.size() + 2 || entry[0] != '.' || entry.substr(1, page.size()) != page ||
      entry[page.size() + 1] != '.')
    return std::nullopt;
  std::string_view rest = entry.substr(page.size() + 2);
  const std::optional<unsigned long long> pid = TakeNumber(rest);
  // 0 and numbers above 0x7FFFFFFF cannot be a process's pid_t, so such names are not temporaries.
  if (!pid || *pid == 0 || *pid > 0x7FFFFFFF || rest.empty() || rest[0] != '.') return std::nullopt;
  rest.remove_prefix(1);
  const std::optional<unsigned long long> started = TakeNumber(rest);
  // After the start time, exactly a dot and kRandomLetters letters must remain.
  if (!started || rest.size() != kRandomLetters + 1 || rest[0] != '.') return std::nullopt;
  for (const char c : rest.substr(1))
    if (kLetters.find(c) == std::string_view::npos) return std::nullopt;
  return TemporaryWriter{static_cast<pid_t>(*pid), *started};
}

std::vector<std::string> RemoveAbandonedTemporaries(const std::string& folder,
                                                    std::string_view page) {
  std::vector<std::string> removed;
  const std::unique_ptr<DIR, DirCloser> dir(sys::Calls.Opendir(folder.c_str()));
  if (!dir) return removed;
  while (const dirent* entry = sys::Calls.Readdir(dir.get())) {
    const std::optional<TemporaryWriter> writer = WriterOfTemporary(entry->d_name, page);
    if (!writer) continue;
    // Its writer may still run: the process of that number, started at that time, or one
    // whose start cannot be read.
    const std::optional<bool> runs = Runs(writer->Pid);
    // A temporary is removed only when no process has that number, or one has it but with a
    // readable start time that differs.
    if (runs != false) {
      // Here runs is either true or nullopt. Nullopt means it cannot be told, so the file stays.
      if (!runs) continue;
      const std::optional<unsigned long long> started = ProcessStartTime(writer->Pid);
      if (!started || *started == writer->StartTime) continue;
    }
    const std::string path = folder + "/" + entry->d_name;
    struct stat status {};
    // lstat does not follow links, so a link, folder or other non-regular file by that name stays.
    if (sys::Calls.Lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // A failed unlink leaves the name out of the returned list.
    if (sys::Calls.Unlink(path.c_str()) == 0) removed.push_back(entry->d_name);
  }
  return removed;
}

AtomicFile::AtomicFile(std::string folder, const std::string& name)
    : folder_(std::move(folder)), target_(folder_ + "/" + name) {
  // This runs before this object's own temporary exists, so that file is never among those looked
  // at.
  removed_ = RemoveAbandonedTemporaries(folder_, name);
  const pid_t pid = ::getpid();
  const std::optional<unsigned long long> started = ProcessStartTime(pid);
  // Example: folder "out", page "index.html" and process 1234 give "out/.index.html.1234.<start>."
  // before the six letters; 0 stands for a start that cannot be read.
  const std::string stem = folder_ + "/." + name + "." + std::to_string(pid) + "." +
                           std::to_string(started.value_or(0)) + ".";
  std::random_device seed;
  std::mt19937 random(seed());
  // The ending signals wait while the file is made and its name noted for their handler: a
  // signal between the two would leave the file behind, or find half a name.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (const int sig : kEndingSignals) sigaddset(&ending, sig);
  ::sigprocmask(SIG_BLOCK, &ending, &before);
  int made = 0;
  // O_EXCL makes the open fail with EEXIST when the name is taken; new letters are then drawn, up
  // to 100 times. Any other error ends the tries at once.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = stem;
    for (size_t i = 0; i < kRandomLetters; ++i) temp_ += kLetters[random() % kLetters.size()];
    fd_ = sys::RobustOpen(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // errno is taken right after the open, before sigprocmask and later calls run, so error_ gets
    // the open's own code.
    made = errno;
    if (fd_ < 0 && made != EEXIST) break;
  }
  // The name is copied only when it fits with its NUL. A longer name leaves pendingTemp as it was.
  if (fd_ >= 0 && temp_.size() < sizeof pendingTemp)
    std::memcpy(pendingTemp, temp_.c_str(), temp_.size() + 1);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // temp_ is cleared on failure so that Abandon unlinks nothing.
  if (fd_ < 0) {
    error_ = made;
    temp_.clear();
  }
}

AtomicFile::~AtomicFile() {
  // Unless Commit succeeded, an open temporary is closed and unlinked here.
  Abandon();
}

const char* AtomicFile::PendingTemporary() {
  return pendingTemp;
}

bool AtomicFile::Write(std::string_view text) {
  buffer_ += text;
  // Bytes wait in buffer_ until it holds kFlushAt (1 MiB) or more; only then is anything written,
  // and a failed write abandons the file.
  return buffer_.size() < kFlushAt || Flush();
}

bool AtomicFile::Commit() {
  if (!Flush()) return false;
  // umask can only be read by setting it, so the old mask is put back at once. With mask 022 the
  // file gets 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (sys::Calls.Fchmod(fd_, 0666 & ~mask) != 0 || sys::RobustFsync(fd_) != 0) return Failed();
  const int fd = fd_;
  // fd_ is cleared before the close so that Failed's Abandon does not close it again, yet still
  // unlinks the temporary.
  fd_ = -1;
  if (CloseOnce(sys::CallClose, fd) != 0) return Failed();
  // rename replaces the target in one step. Until then a reader sees the old page or none.
  if (sys::Calls.Rename(temp_.c_str(), target_.c_str()) != 0) return Failed();
  // No file has the temporary's name any more, so neither the signal handler nor Abandon may
  // unlink it.
  pendingTemp[0] = '\0';
  temp_.clear();
  const FileDescriptor dir(sys::RobustOpen(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                           sys::CallClose);
  // Syncing the folder puts the rename itself on disk. A failure here is not reported, since the
  // page is already in place.
  if (dir.Get() >= 0) sys::RobustFsync(dir.Get());
  return true;
}

bool AtomicFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    // After a short write, writing resumes where it stopped; an error abandons the whole file.
    const ssize_t n = sys::RobustWrite(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) return Failed();
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool AtomicFile::Failed() {
  // errno is taken before Abandon's close and unlink can change it.
  error_ = errno;
  Abandon();
  return false;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) CloseOnce(sys::CallClose, fd_);
  fd_ = -1;
  if (!temp_.empty()) sys::Calls.Unlink(temp_.c_str());
  temp_.clear();
  pendingTemp[0] = '\0';
}
