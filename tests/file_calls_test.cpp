// SPDX-License-Identifier: GPL-3.0-or-later
// The system-call seam's open: a file never takes the number of a closed standard stream. Each
// case runs in a child, which closes the streams it names before it opens; what the child
// finds comes back through a pipe as one line, empty when all was as it should be.
#include "base/file_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool IsDevNull(int fd) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) &&
         a.st_rdev == b.st_rdev;
}

// Runs `body` in a child with the descriptors `closed` closed; what it says ("" when all is
// well), or what became of the child.
std::string InChild(const std::vector<int>& closed, const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(pipeFds[0]);
    for (const int fd : closed) close(fd);
    const std::string said = body();
    const ssize_t written = write(pipeFds[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string said;
  char buf[256];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child did not end well)";
  return said;
}

struct GuardCase {
  const char* what;
  std::vector<int> closed;  // the standard streams closed before the open
  bool create;              // O_CREAT | O_EXCL of a new file, else O_RDONLY of one there
};

class LowDescriptors : public ::testing::TestWithParam<GuardCase> {};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.what;
}

TEST_P(LowDescriptors, TheFileTakesNoStreamsNumberAndNothingLeaks) {
  const GuardCase& c = GetParam();
  TempDir dir;
  const std::string there = dir / "there";
  const std::string made = dir / "made";
  {
    const int fd = open(there.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "obsah", 5), 5);
    close(fd);
  }
  const std::string said = InChild(c.closed, [&]() -> std::string {
    const int before = OpenDescriptors();
    const int fd = c.create ? sys::RobustOpen(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                            : sys::RobustOpen(there, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("the open failed: ") + std::strerror(errno);
    if (fd < 3) return "descriptor " + std::to_string(fd);
    for (const int stream : c.closed)
      if (!IsDevNull(stream)) return "stream " + std::to_string(stream) + " is not /dev/null";
    const int after = OpenDescriptors();
    const int expected = before + static_cast<int>(c.closed.size()) + 1;
    if (after != expected)
      return std::to_string(after) + " descriptors open, not " + std::to_string(expected);
    struct stat byFd {
    }, byName{};
    if (fstat(fd, &byFd) != 0 || stat((c.create ? made : there).c_str(), &byName) != 0 ||
        byFd.st_ino != byName.st_ino)
      return "the descriptor is not the file";
    if (!c.create) {
      char buf[8];
      if (read(fd, buf, sizeof buf) != 5 || std::string(buf, 5) != "obsah") return "wrong bytes";
    }
    return "";
  });
  EXPECT_EQ(said, "");
}

const GuardCase kGuardCases[] = {
    {"all streams open", {}, false},
    {"no standard input", {0}, false},
    {"no standard output", {1}, false},
    {"no stream at all", {0, 1, 2}, false},
    {"a new file, no standard input", {0}, true},
    {"a new file, no stream at all", {0, 1, 2}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LowDescriptors, ::testing::ValuesIn(kGuardCases));

// The open of /dev/null fails: so does the open, with its error, leaving the stream closed
// and no file it created behind.
bool failDevNull = false;
int OpenFailingDevNull(const char* path, int flags, mode_t mode) {
  if (failDevNull && std::strcmp(path, "/dev/null") == 0) {
    errno = EMFILE;
    return -1;
  }
  return sys::SystemCalls().Open(path, flags, mode);
}

TEST(LowDescriptors, WhereTheStreamCannotBeFilledTheOpenFailsAndLeavesNothing) {
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "a new file" : "a file there");
    TempDir dir;
    const std::string there = dir / "there";
    const std::string made = dir / "made";
    close(open(there.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    const std::string said = InChild({0}, [&]() -> std::string {
      sys::Calls.Open = OpenFailingDevNull;
      failDevNull = true;
      const int fd = create ? sys::RobustOpen(made, O_RDWR | O_CREAT | O_EXCL, 0600)
                            : sys::RobustOpen(there, O_RDONLY);
      const int err = errno;
      if (fd != -1) return "descriptor " + std::to_string(fd);
      if (err != EMFILE) return std::string("errno ") + std::strerror(err);
      if (fcntl(0, F_GETFD) != -1) return "standard input is open";
      if (create && access(made.c_str(), F_OK) == 0) return "the new file is left behind";
      return "";
    });
    EXPECT_EQ(said, "");
    EXPECT_TRUE(fs::exists(there));
  }
}

// An interrupted open is made again; a failing one says why.
int interruptions = 0;
int OpenInterrupted(const char* path, int flags, mode_t mode) {
  if (interruptions > 0) {
    --interruptions;
    errno = EINTR;
    return -1;
  }
  return sys::SystemCalls().Open(path, flags, mode);
}

TEST(RobustOpen, GoesOnAfterInterruptionsAndReportsFailures) {
  TempDir dir;
  const std::string there = dir / "there";
  close(open(there.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  sys::Calls.Open = OpenInterrupted;
  interruptions = 3;
  const int fd = sys::RobustOpen(there, O_RDONLY);
  EXPECT_GE(fd, 3);
  EXPECT_EQ(interruptions, 0);
  if (fd >= 0) close(fd);
  errno = 0;
  EXPECT_EQ(sys::RobustOpen(dir / "missing", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  sys::Calls = sys::SystemCalls();
}

// The exchange of two names: afterwards each names the file the other named; where one of
// them names nothing, it fails and changes nothing.
TEST(RenameExchange, SwapsTwoNamesAndRefusesAMissingOne) {
  TempDir dir;
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  for (const auto& [path, text] : {std::pair{a, "A"}, std::pair{b, "BB"}}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    close(fd);
  }
  struct stat sa {
  }, sb{}, after{};
  ASSERT_EQ(stat(a.c_str(), &sa), 0);
  ASSERT_EQ(stat(b.c_str(), &sb), 0);
  if (sys::SystemCalls().RenameExchange(a.c_str(), b.c_str()) != 0 && errno == EINVAL)
    GTEST_SKIP() << "this file system cannot exchange names";
  ASSERT_EQ(stat(a.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, sb.st_ino);
  EXPECT_EQ(after.st_size, 2);
  ASSERT_EQ(stat(b.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, sa.st_ino);
  EXPECT_EQ(after.st_size, 1);

  errno = 0;
  EXPECT_EQ(sys::SystemCalls().RenameExchange(a.c_str(), (dir / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
