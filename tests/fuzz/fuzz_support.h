// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: one private folder per process for the files they load, whole
// file reads and writes, and a check that ends the run with abort() so that libFuzzer keeps
// the input that broke it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fuzz {

using Bytes = std::vector<unsigned char>;

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
  std::abort();
}

// Unlike assert(), never compiled out.
#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))

// A fresh folder, made on first use and removed when the process ends normally. On tmpfs
// (/dev/shm) where there is one, so that the data file's syncs cost nothing; TMPDIR wins.
inline const std::string& PrivateFolder() {
  static const std::string path = [] {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
      base = tmp;
    else if (::access("/dev/shm", W_OK) == 0)
      base = "/dev/shm";
    std::string pattern = base + "/rastliny-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
    return pattern;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    });
    return true;
  }();
  (void)cleanup;
  return path;
}

inline void WriteBytes(const std::string& path, const unsigned char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n > 0);
    done += size_t(n);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

inline Bytes ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  Bytes bytes;
  unsigned char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    FUZZ_CHECK(n >= 0);
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace fuzz
