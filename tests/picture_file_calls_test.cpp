// SPDX-License-Identifier: GPL-3.0-or-later
// The picture's file through the system-call seam: each call of opening and reading a photo
// failing in turn, interrupted by a signal, or reading short. A failure refuses the photo with
// "Cannot open file …" and keeps the picture before it; anything else is survived, the photo
// then shown as without the fault; and no descriptor is left open either way.
#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_calls.h"
#include "tests/fixtures/jpeg_fixtures.h"
#include "tests/support/open_descriptors.h"
#include "toolkit/picture.h"

namespace {

namespace fs = std::filesystem;
using jpeg_fixtures::MakeJpeg;
using jpeg_fixtures::Quadrants;

enum class Fault {
  kErrno,      // the call fails with EIO and does nothing
  kInterrupt,  // open, read, close: interrupted by a signal before doing anything
  kShortRead,  // a read moves half of what it was asked
};

struct Injector {
  Fault fault = Fault::kErrno;
  int failAt = 0;  // 1-based
  int calls = 0;
  int fstats = 0;          // the fstat calls so far
  std::string failedKind;  // the call failed, "" while none was
  int failedFstat = 0;     // which fstat failed
  int preads = 0;          // the pread calls so far
  int failedPread = 0;     // which pread failed
} inject;

bool Trip(const char* kind, bool applies) {
  if (++inject.calls != inject.failAt || !applies) return false;
  inject.failedKind = kind;
  return true;
}

int FailWith(int err) {
  errno = err;
  return -1;
}

sys::FileCalls Failing() {
  sys::FileCalls c = sys::SystemCalls();
  c.Open = [](const char* p, int f, mode_t m) {
    if (Trip("open", inject.fault != Fault::kShortRead))
      return FailWith(inject.fault == Fault::kErrno ? EIO : EINTR);
    return sys::SystemCalls().Open(p, f, m);
  };
  c.Fstat = [](int fd, struct stat* st) {
    ++inject.fstats;
    if (Trip("fstat", inject.fault == Fault::kErrno)) {
      inject.failedFstat = inject.fstats;
      return FailWith(EIO);
    }
    return sys::SystemCalls().Fstat(fd, st);
  };
  c.Read = [](int fd, void* b, std::size_t n) -> ssize_t {
    if (Trip("read", true)) {
      if (inject.fault == Fault::kShortRead)
        return sys::SystemCalls().Read(fd, b, n > 1 ? n / 2 : n);
      return FailWith(inject.fault == Fault::kErrno ? EIO : EINTR);
    }
    return sys::SystemCalls().Read(fd, b, n);
  };
  c.Pread = [](int fd, void* b, std::size_t n, off_t at) -> ssize_t {
    ++inject.preads;
    if (Trip("pread", true)) {
      inject.failedPread = inject.preads;
      if (inject.fault == Fault::kShortRead)
        return sys::SystemCalls().Pread(fd, b, n > 1 ? n / 2 : n, at);
      return FailWith(inject.fault == Fault::kErrno ? EIO : EINTR);
    }
    return sys::SystemCalls().Pread(fd, b, n, at);
  };
  c.Close = [](int fd) {
    // Linux frees the descriptor whatever close() reports.
    if (Trip("close", inject.fault != Fault::kShortRead)) {
      sys::SystemCalls().Close(fd);
      return FailWith(inject.fault == Fault::kErrno ? EIO : EINTR);
    }
    return sys::SystemCalls().Close(fd);
  };
  return c;
}

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kErrno:
      return "failing";
    case Fault::kInterrupt:
      return "interrupted";
    case Fault::kShortRead:
      return "short";
  }
  return "?";
}

TEST(PictureFileCalls, EveryFailingCallRefusesThePhotoAndKeepsThePictureBefore) {
  TempDir dir;
  const std::string first = dir / "first.jpg";
  // In Windows-1250, as the program names it; opened under its UTF-8 name.
  const AnsiString second = dir.Path().string() + "/druh\xE1.jpg";
  MakeJpeg(Quadrants(64, 48), first, "-quality 90");
  MakeJpeg(Quadrants(80, 60, true), dir / "druhá.jpg", "-quality 90");
  const QSize size(40, 30);
  TPictureLoader reference(0);
  reference.Load(second, size);
  const QImage wanted = reference.Picture();
  ASSERT_FALSE(wanted.isNull());

  for (const Fault fault : {Fault::kErrno, Fault::kInterrupt, Fault::kShortRead}) {
    int failures = 0;
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " call " + std::to_string(failAt));
      TPictureLoader loader(0);
      loader.Load(first, size);
      const QImage before = loader.Picture();
      const uint64_t generation = loader.Generation();
      const int descriptors = OpenDescriptors();

      inject = Injector{fault, failAt, 0, 0, {}, 0, 0, 0};
      sys::Calls = Failing();
      std::string error;
      try {
        loader.Open(second);
      } catch (const EPictureError& e) {
        error = e.what();
      }
      sys::Calls = sys::SystemCalls();

      EXPECT_EQ(OpenDescriptors(), descriptors);
      // The open, the look at the file before it is read and each read refuse the photo; the
      // second look, which only tells whether the file changed while it was read, and the
      // close do not.
      const bool refused =
          fault == Fault::kErrno && (inject.failedKind == "open" || inject.failedKind == "read" ||
                                     (inject.failedKind == "fstat" && inject.failedFstat == 1));
      if (refused) {
        ++failures;
        EXPECT_EQ(error, "Cannot open file " + second) << inject.failedKind;
        EXPECT_EQ(loader.FileName(), first);
        EXPECT_EQ(loader.Generation(), generation);
        EXPECT_EQ(loader.Picture(), before);
      } else {
        EXPECT_EQ(error, "") << inject.failedKind;
        EXPECT_EQ(loader.FileName(), second);
        EXPECT_TRUE(loader.Decode(size));
        EXPECT_EQ(loader.Picture(), wanted);
      }
      if (inject.failedKind.empty() && inject.calls < failAt) break;  // past the last call
    }
    // open, fstat and the two reads (the second one finding the end)
    if (fault == Fault::kErrno) {
      EXPECT_EQ(failures, 4);
    }
  }
}

// A photo larger than the beginning the loader reads when it opens it: the rest is read
// through the descriptor kept, when it is decoded. Opening refuses it as above; a failing read
// of the rest shows what was read before it, and anything else is survived.
TEST(PictureFileCalls, ALargePhotoReadInTwoGoesIsShownAsFarAsItWasRead) {
  TempDir dir;
  const std::string first = dir / "first.jpg";
  const std::string large = dir / "large.jpg";
  MakeJpeg(Quadrants(64, 48), first, "-quality 90");
  MakeJpeg(jpeg_fixtures::PhotoLike(1000, 750), large, "-quality 95");
  ASSERT_GT(fs::file_size(large), TPictureLoader::kBeginningBytes);
  const QSize size(200, 150);
  TPictureLoader reference(0);
  reference.Load(large, size);
  const QImage wanted = reference.Picture();
  ASSERT_FALSE(wanted.isNull());

  for (const Fault fault : {Fault::kErrno, Fault::kInterrupt, Fault::kShortRead}) {
    int refusals = 0, beginningsOnly = 0;
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " call " + std::to_string(failAt));
      const int descriptors = OpenDescriptors();
      {
        TPictureLoader loader(0, JpegCheck::HeaderOnly);
        loader.Load(first, size);
        const QImage before = loader.Picture();

        inject = Injector{fault, failAt, 0, 0, {}, 0, 0, 0};
        sys::Calls = Failing();
        std::string error;
        try {
          loader.Open(large);
          loader.Decode(size);
        } catch (const EPictureError& e) {
          error = e.what();
        }
        sys::Calls = sys::SystemCalls();

        // The open, the look at the file before it is read and the read of its beginning refuse
        // it; the first read of the rest failing leaves the beginning alone to be decoded.
        const bool refused =
            fault == Fault::kErrno && (inject.failedKind == "open" || inject.failedKind == "read" ||
                                       (inject.failedKind == "fstat" && inject.failedFstat == 1));
        if (refused) {
          ++refusals;
          EXPECT_EQ(error, "Cannot open file " + large) << inject.failedKind;
          EXPECT_EQ(loader.FileName(), first);
          EXPECT_EQ(loader.Picture(), before);
        } else if (fault == Fault::kErrno && inject.failedKind == "pread" &&
                   inject.failedPread == 1) {
          ++beginningsOnly;
          EXPECT_EQ(error, "");
          EXPECT_EQ(loader.FileName(), large);
          EXPECT_NE(loader.Picture(), wanted);  // the beginning only, grey below
        } else {
          EXPECT_EQ(error, "") << inject.failedKind;
          EXPECT_EQ(loader.FileName(), large);
          EXPECT_EQ(loader.Picture(), wanted);
        }
      }
      EXPECT_EQ(OpenDescriptors(), descriptors);
      if (inject.failedKind.empty() && inject.calls < failAt) break;  // past the last call
    }
    // open, fstat and the read of the beginning; then the first read of the rest
    if (fault == Fault::kErrno) {
      EXPECT_EQ(refusals, 3);
      EXPECT_EQ(beginningsOnly, 1);
    }
  }
}

}  // namespace
