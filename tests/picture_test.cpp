// SPDX-License-Identifier: GPL-3.0-or-later
// Loading picture files: the choice by extension, the file name's spelling on disk, files
// that cannot be loaded (the previous picture stays), and the control drawing the picture.
#include "toolkit/picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fixtures/jpeg_fixtures.h"
#include "tests/fixtures/large_jpegs.h"
#include "tests/support/deadline.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/forms.h"
#include "toolkit/jpeg_decoder.h"
#include "toolkit/picture_seam.h"

namespace {

namespace fs = std::filesystem;
using jpeg_fixtures::kQuadrantColours;
using jpeg_fixtures::MakeJpeg;
using jpeg_fixtures::Quadrants;
using jpeg_fixtures::ReadBytes;
using jpeg_fixtures::TempDir;
using jpeg_fixtures::WriteBytes;

constexpr int kWidth = 969, kHeight = 665;  // the main window's picture

bool Near(QRgb seen, jpeg_fixtures::Rgb want, int tolerance = 6) {
  return std::abs(qRed(seen) - want.r) <= tolerance &&
         std::abs(qGreen(seen) - want.g) <= tolerance &&
         std::abs(qBlue(seen) - want.b) <= tolerance;
}

// Points on either side of both midlines and in the corners, as fractions of the size, with
// the quadrant each must show. The pixels right beside the midlines show that the edges are
// hard: a smoothing stretch would blend them.
struct Probe {
  int x, y;  // in a picture of kWidth x kHeight
  int quadrant;
};
const Probe kProbes[] = {
    {0, 0, 0},     {483, 0, 0},   {485, 0, 1},   {968, 0, 1},   {0, 331, 0},
    {483, 331, 0}, {485, 331, 1}, {968, 331, 1}, {0, 333, 2},   {483, 333, 2},
    {485, 333, 3}, {968, 333, 3}, {0, 664, 2},   {483, 664, 2}, {485, 664, 3},
    {968, 664, 3}, {242, 166, 0}, {726, 166, 1}, {242, 498, 2}, {726, 498, 3},
};

// Each probe, at `scale` device pixels per picture pixel, in `image`.
::testing::AssertionResult ShowsQuadrants(const QImage& image, qreal scale = 1) {
  for (const Probe& p : kProbes) {
    // The device pixel under the probe's centre.
    const int x = int((p.x + 0.5) * scale), y = int((p.y + 0.5) * scale);
    const QRgb seen = image.pixel(x, y);
    if (!Near(seen, kQuadrantColours[p.quadrant]))
      return ::testing::AssertionFailure()
             << "(" << x << ", " << y << ") shows " << qRed(seen) << " " << qGreen(seen) << " "
             << qBlue(seen) << ", not quadrant " << p.quadrant;
  }
  return ::testing::AssertionSuccess();
}

// Files made once for the whole program.
class PictureFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    MakeJpeg(Quadrants(640, 480), *dir_ / "four_quadrants.jpg", "-quality 100 -sample 1x1");
    MakeJpeg(jpeg_fixtures::Raster{64, 48, false, std::vector<uint8_t>(64 * 48 * 3, 200)},
             *dir_ / "light_grey.jpg", "-quality 100");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static const TempDir& Dir() { return *dir_; }
  // A file name in the temporary folder, as the program would pass it.
  static AnsiString Path(const std::string& name) { return (*dir_ / name).string(); }
  static std::vector<uint8_t> Quadrants640() { return ReadBytes(*dir_ / "four_quadrants.jpg"); }
  static void Write(const AnsiString& path, const std::vector<uint8_t>& bytes) {
    WriteBytes(path, bytes.data(), bytes.size());
  }

 private:
  static TempDir* dir_;
};
TempDir* PictureFiles::dir_ = nullptr;

// The message of the EPictureError `load` raises; "" when it raises none.
template <class F>
std::string FailureOf(F&& load) {
  try {
    load();
  } catch (const EPictureError& e) {
    return e.what();
  }
  return "";
}

// ---- Loading without a window ---------------------------------------------------------

TEST_F(PictureFiles, FourQuadrantsStretchedToTheWholeArea) {
  TPictureLoader loader;
  EXPECT_FALSE(loader.HasPicture());
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  ASSERT_TRUE(loader.HasPicture());
  EXPECT_EQ(loader.Picture().size(), QSize(kWidth, kHeight));
  EXPECT_EQ(loader.Picture().format(), QImage::Format_RGB32);
  EXPECT_EQ(loader.ScaleDenominator(), 1);  // 640 x 480 is smaller than the area
  EXPECT_EQ(loader.Warnings(), 0);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
}

TEST_F(PictureFiles, AtTwiceTheDevicePixelsTheDecodeScaleFollows) {
  MakeJpeg(Quadrants(4000, 3008), Dir() / "camera.jpg", "-quality 90");
  TPictureLoader loader;
  loader.Load(Path("camera.jpg"), QSize(kWidth, kHeight));
  EXPECT_EQ(loader.ScaleDenominator(), 4);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
  loader.Load(Path("camera.jpg"), QSize(2 * kWidth, 2 * kHeight), 2.0);
  EXPECT_EQ(loader.ScaleDenominator(), 2);
  EXPECT_EQ(loader.Picture().size(), QSize(2 * kWidth, 2 * kHeight));
  EXPECT_EQ(loader.Picture().devicePixelRatio(), 2.0);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture(), 2.0));
  // The full-size decode shows the same.
  const auto file = ReadBytes(Dir() / "camera.jpg");
  QImage full(kWidth, kHeight, QImage::Format_RGB32);
  JpegScratch scratch;
  JpegOutcome outcome;
  ASSERT_TRUE(DecodeJpegStretched(file.data(), file.size(),
                                  {full.bits(), full.width(), full.height(), full.bytesPerLine()},
                                  JpegScaling::FullSize, &scratch, &outcome));
  EXPECT_EQ(outcome.ScaleDenominator, 1);
  EXPECT_TRUE(ShowsQuadrants(full));
}

TEST_F(PictureFiles, CutOffFileShowsWhatWasDecoded) {
  auto bytes = Quadrants640();
  bytes.resize(bytes.size() / 2);
  Write(Path("cut_off.jpg"), bytes);
  TPictureLoader loader;
  loader.Load(Path("cut_off.jpg"), QSize(kWidth, kHeight));
  EXPECT_GT(loader.Warnings(), 0);
  EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), kQuadrantColours[0]));
  EXPECT_TRUE(Near(loader.Picture().pixel(900, 10), kQuadrantColours[1]));
  EXPECT_FALSE(Near(loader.Picture().pixel(900, 660), kQuadrantColours[3], 40));
}

struct ExtensionCase {
  const char* name;
  const char* failure;  // how the message begins; nullptr when the file loads
};

class Extensions : public PictureFiles, public ::testing::WithParamInterface<ExtensionCase> {};

// Every file holds a good JPEG: only its name decides.
TEST_P(Extensions, ChooseTheDecoderWithoutRegardToCase) {
  const ExtensionCase& c = GetParam();
  fs::create_directories(fs::path(Path(c.name)).parent_path());
  Write(Path(c.name), Quadrants640());
  TPictureLoader loader;
  const std::string failure = FailureOf([&] { loader.Load(Path(c.name), QSize(kWidth, kHeight)); });
  if (c.failure == nullptr) {
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
  } else {
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    EXPECT_NE(failure.find(Path(c.name)), std::string::npos) << failure;
    EXPECT_FALSE(loader.HasPicture());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Extensions,
    ::testing::Values(ExtensionCase{"lower.jpg", nullptr}, ExtensionCase{"UPPER.JPG", nullptr},
                      ExtensionCase{"long.jpeg", nullptr}, ExtensionCase{"mixed.JpEg", nullptr},
                      ExtensionCase{"two.dots.jpg", nullptr},
                      ExtensionCase{"picture.png", "Picture format .png is not supported"},
                      ExtensionCase{"picture.bmp", "Picture format .bmp is not supported"},
                      ExtensionCase{"picture.jpg.txt", "Picture format .txt is not supported"},
                      ExtensionCase{"picture.jp", "Picture format .jp is not supported"},
                      ExtensionCase{"trailing_dot.", "Picture file"},
                      ExtensionCase{"no_extension", "Picture file"},
                      ExtensionCase{"folder.jpg/inside", "Picture file"}));

struct FailureCase {
  const char* name;
  void (*make)(const AnsiString& path, const std::vector<uint8_t>& goodJpeg);
  const char* failure;  // the message without the file name; "JPEG error #" is followed by
                        // the decoder's code
};

void MakeNothing(const AnsiString&, const std::vector<uint8_t>&) {}
void MakeText(const AnsiString& path, const std::vector<uint8_t>&) {
  const std::string text = "Ruža šípová: a text file, not a photograph\n";
  WriteBytes(path, text.data(), text.size());
}
void MakeEmpty(const AnsiString& path, const std::vector<uint8_t>&) {
  WriteBytes(path, "", 0);
}
void MakeHeaderOnly(const AnsiString& path, const std::vector<uint8_t>& good) {
  WriteBytes(path, good.data(), 100);
}
void MakeFolder(const AnsiString& path, const std::vector<uint8_t>&) {
  fs::create_directory(path);
}
// Sparse, so that it takes no room: just over the bound, and right at it.
void MakeSized(const AnsiString& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}
void MakeTooLarge(const AnsiString& path, const std::vector<uint8_t>&) {
  MakeSized(path, TPictureLoader::kMaxFileBytes + 1);
}
void MakeLargestAllowed(const AnsiString& path, const std::vector<uint8_t>&) {
  MakeSized(path, TPictureLoader::kMaxFileBytes);
}

// What the refusal cases make their files from.
struct PictureFilesMaker {
  const TempDir& dir;
  std::vector<uint8_t> Quadrants() const { return ReadBytes(dir / "four_quadrants.jpg"); }
  // 16 x 16 quadrants in kJpegMaxScans scans.
  std::vector<uint8_t> HundredScans() const {
    const auto script = dir / "scans.txt", jpeg = dir / "hundred_scans.jpg";
    if (!fs::exists(jpeg)) {
      const std::string text = jpeg_fixtures::ScanScript(kJpegMaxScans);
      WriteBytes(script, text.data(), text.size());
      MakeJpeg(jpeg_fixtures::Quadrants(16, 16), jpeg,
               "-quality 90 -sample 1x1 -scans " + script.string());
    }
    return ReadBytes(jpeg);
  }
  void Write(const AnsiString& path, const std::vector<uint8_t>& bytes) const {
    WriteBytes(path, bytes.data(), bytes.size());
  }
};

class Failures : public PictureFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, RaiseAndKeepThePreviousPicture) {
  const FailureCase& c = GetParam();
  const AnsiString path = Path(std::string(c.name) + ".jpg");
  c.make(path, Quadrants640());
  TPictureLoader loader;
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  const QImage before = loader.Picture().copy();
  const std::string failure = FailureOf([&] { loader.Load(path, QSize(kWidth, kHeight)); });
  const std::string expected = c.failure;
  if (expected == "JPEG error #") {
    // The decoder's own code for this file.
    const auto bytes = ReadBytes(path);
    uint32_t pixel;
    JpegScratch scratch;
    JpegOutcome outcome;
    EXPECT_FALSE(DecodeJpegStretched(bytes.data(), bytes.size(),
                                     JpegTarget{reinterpret_cast<uint8_t*>(&pixel), 1, 1, 4},
                                     JpegScaling::CoverTarget, &scratch, &outcome));
    EXPECT_GT(outcome.MessageCode, 0);
    EXPECT_EQ(failure, expected + std::to_string(outcome.MessageCode));
  } else {
    EXPECT_EQ(failure, expected + path);
  }
  ASSERT_TRUE(loader.HasPicture());
  EXPECT_EQ(loader.Picture(), before);
  // A different load at another size fails the same way and still keeps the picture.
  EXPECT_EQ(FailureOf([&] { loader.Load(path, QSize(50, 40)); }), failure);
  EXPECT_EQ(loader.Picture(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Failures,
    ::testing::Values(FailureCase{"missing", MakeNothing, "Cannot open file "},
                      FailureCase{"folder", MakeFolder, "Cannot open file "},
                      FailureCase{"text", MakeText, "JPEG error #"},
                      FailureCase{"empty", MakeEmpty, "JPEG error #"},
                      FailureCase{"header_cut_short", MakeHeaderOnly, "JPEG error #"},
                      FailureCase{"too_large", MakeTooLarge,
                                  "Picture file is larger than 64 MiB: "},
                      // Read whole, then refused by the decoder (it holds only zeros).
                      FailureCase{"largest_allowed", MakeLargestAllowed, "JPEG error #"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PictureFiles, NameWithANulByteOpensNothing) {
  Write(Path("nul"), Quadrants640());  // what the name would be cut to
  TPictureLoader loader;
  const AnsiString name = Path("nul") + std::string(1, '\0') + ".jpg";
  // The message stops at the NUL, as any C string would.
  EXPECT_EQ(
      FailureOf([&] { loader.Load(name, QSize(kWidth, kHeight)); }).rfind("Cannot open file ", 0),
      0u);
  EXPECT_FALSE(loader.HasPicture());
}

// "Ruža šípová.jpg" in Windows-1250 bytes, and in UTF-8.
const AnsiString kAnsiName =
    "Ru\x9E"
    "a \x9A\xEDpov\xE1.jpg";
const std::string kUtf8Name =
    "Ru\xC5\xBE"
    "a \xC5\xA1\xC3\xADpov\xC3\xA1.jpg";

enum class Opened { Nothing, Utf8File, RawFile };

struct SpellingCase {
  const char* name;
  bool utf8OnDisk, rawOnDisk;
  Opened opened;
};

class Spellings : public PictureFiles, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(Spellings, FileNameWithDiacritics) {
  const SpellingCase& c = GetParam();
  const TempDir dir;
  // The UTF-8 file shows the four quadrants, the raw-bytes one light grey, so it is plain
  // which of the two was opened.
  if (c.utf8OnDisk) fs::copy_file(Dir() / "four_quadrants.jpg", dir / kUtf8Name);
  if (c.rawOnDisk) fs::copy_file(Dir() / "light_grey.jpg", dir / kAnsiName);
  const AnsiString name = (dir.Path() / kAnsiName).string();
  TPictureLoader loader;
  const std::string failure = FailureOf([&] { loader.Load(name, QSize(kWidth, kHeight)); });
  switch (c.opened) {
    case Opened::Nothing:
      EXPECT_EQ(failure, "Cannot open file " + name);
      break;
    case Opened::Utf8File:
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
      break;
    case Opened::RawFile:
      EXPECT_EQ(failure, "");
      EXPECT_TRUE(Near(loader.Picture().pixel(500, 300), {200, 200, 200}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Disk, Spellings,
                         ::testing::Values(SpellingCase{"Utf8", true, false, Opened::Utf8File},
                                           SpellingCase{"RawBytes", false, true, Opened::RawFile},
                                           SpellingCase{"BothUtf8First", true, true,
                                                        Opened::Utf8File},
                                           SpellingCase{"Neither", false, false, Opened::Nothing}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Files that are not plain files -------------------------------------------------------

void MakeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}
void MakeLinkToDevZero(const std::string& path) {
  ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
}
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);  // the socket file stays, with nobody listening
}

struct SpecialCase {
  const char* name;
  void (*make)(const std::string& path);
};

class NotPlainFiles
    : public PictureFiles,
      public ::testing::WithParamInterface<std::tuple<SpecialCase, bool /* raw-bytes name */>> {};

// Refused as a file that cannot be opened, the previous picture kept, without a wait: a
// FIFO nobody writes to would hold a blocking open() for good. The load runs in a child
// process with an alarm, so that such a hang fails the test instead of stopping it (a guard,
// not a measure of speed: an open that blocks never returns at all).
TEST_P(NotPlainFiles, AreRefusedWithoutBlocking) {
  const auto& [special, raw] = GetParam();
  const TempDir dir;
  special.make((dir / (raw ? kAnsiName : kUtf8Name)).string());
  const AnsiString name = (dir.Path() / kAnsiName).string();
  const AnsiString good = Path("four_quadrants.jpg");

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(60);
    TPictureLoader loader;
    loader.Load(good, QSize(kWidth, kHeight));
    const QImage before = loader.Picture().copy();
    std::string report = FailureOf([&] { loader.Load(name, QSize(kWidth, kHeight)); });
    report += loader.HasPicture() && loader.Picture() == before ? "|kept" : "|lost";
    const bool written =
        ::write(channel[1], report.data(), report.size()) == ssize_t(report.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    report.append(buffer, size_t(n));
  }
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the load blocked";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "Cannot open file " + name + "|kept");
}

INSTANTIATE_TEST_SUITE_P(Nodes, NotPlainFiles,
                         ::testing::Combine(::testing::Values(SpecialCase{"Fifo", MakeFifo},
                                                              SpecialCase{"LinkToDevZero",
                                                                          MakeLinkToDevZero},
                                                              SpecialCase{"Socket", MakeSocket}),
                                            ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "_RawBytesName" : "_Utf8Name");
                         });

// ---- Files the decoder's bounds refuse ----------------------------------------------------

// They fail the load as any damaged photo does, with the decoder's own code, so the window
// shows its notice.
TEST_F(PictureFiles, FilesPastTheDecodersBoundsAreRefused) {
  const auto script = Dir() / "scans.txt";
  const std::string text = jpeg_fixtures::ScanScript(kJpegMaxScans);
  WriteBytes(script, text.data(), text.size());
  MakeJpeg(Quadrants(16, 16), Dir() / "hundred_scans.jpg",
           "-quality 90 -sample 1x1 -scans " + script.string());
  const auto hundred = ReadBytes(Dir() / "hundred_scans.jpg");
  Write(Path("thousand_scans.jpg"), jpeg_fixtures::WithScansRepeated(hundred, 1000));
  const auto large = jpeg_fixtures::WithFrameSize(hundred, 6000, 6000);
  Write(Path("small_file_large_image.jpg"), large);
  Write(Path("many_scans_large_image.jpg"), jpeg_fixtures::PaddedTo(large, 256 * 1024));
  const struct {
    const char* file;
    int code;
  } cases[] = {{"thousand_scans.jpg", kJpegTooManyScans},
               {"small_file_large_image.jpg", kJpegFileTooShort},
               {"many_scans_large_image.jpg", kJpegTooMuchWork}};
  for (const auto& c : cases) {
    TPictureLoader loader;
    loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
    EXPECT_EQ(FailureOf([&] { loader.Load(Path(c.file), QSize(kWidth, kHeight)); }),
              "JPEG error #" + std::to_string(c.code))
        << c.file;
    EXPECT_TRUE(ShowsQuadrants(loader.Picture())) << c.file;
  }
}

TEST_F(PictureFiles, AnotherFileAtTheSameSizeReplacesThePicture) {
  TPictureLoader loader;
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  const QImage held = loader.Picture();  // a copy somebody still holds
  loader.Load(Path("light_grey.jpg"), QSize(kWidth, kHeight));
  EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), {200, 200, 200}));
  EXPECT_TRUE(ShowsQuadrants(held));  // untouched by the load that followed
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
  EXPECT_TRUE(ShowsQuadrants(held));
}

// ---- Pictures kept for revisits -------------------------------------------------------

// Sets the file's modification time `seconds` after the epoch, so that a rewrite is seen as
// a change whatever the file system's clock granularity.
void SetModified(const AnsiString& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(PictureFiles, ARevisitIsDrawnWithoutDecodingAndAChangedFileIsDecodedAfresh) {
  // Two photos of the same length, so that only the modification time tells them apart.
  auto quadrants = Quadrants640();
  auto grey = ReadBytes(Dir() / "light_grey.jpg");
  const size_t length = std::max(quadrants.size(), grey.size());
  quadrants = jpeg_fixtures::PaddedTo(quadrants, length);
  grey = jpeg_fixtures::PaddedTo(grey, length);
  const AnsiString photo = Path("rewritten.jpg"), other = Path("other.jpg");
  Write(photo, quadrants);
  SetModified(photo, 1'000'000'000);
  Write(other, grey);

  TPictureLoader loader;
  const QSize size(kWidth, kHeight);
  loader.Load(photo, size);
  loader.Load(other, size);
  EXPECT_EQ(loader.Decodes(), 2);
  loader.Load(photo, size);  // back to the first: kept
  EXPECT_EQ(loader.Decodes(), 2);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
  EXPECT_EQ(loader.ScaleDenominator(), 1);

  // Another size of the same file is another picture.
  loader.Load(photo, QSize(kWidth / 2, kHeight / 2));
  EXPECT_EQ(loader.Decodes(), 3);

  // Rewritten in place with other bytes of the same length: a new modification time.
  Write(photo, grey);
  SetModified(photo, 1'000'000'100);
  loader.Load(photo, size);
  EXPECT_EQ(loader.Decodes(), 4);
  EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), {200, 200, 200}));
  // Touched only: decoded again all the same.
  SetModified(photo, 1'000'000'200);
  loader.Load(photo, size);
  EXPECT_EQ(loader.Decodes(), 5);
  // Replaced by another file under the same name, same length and modification time (and,
  // as file systems reuse them, often the same inode number): its change time differs.
  fs::remove(photo);
  Write(photo, quadrants);
  SetModified(photo, 1'000'000'200);
  loader.Load(photo, size);
  EXPECT_EQ(loader.Decodes(), 6);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
}

TEST_F(PictureFiles, ThePicturesKeptAreBounded) {
  constexpr int kFiles = 6;
  std::vector<AnsiString> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(Path("kept_" + std::to_string(i) + ".jpg"));
    Write(files.back(), Quadrants640());  // each its own file
  }
  TPictureLoader loader;
  const QSize size(kWidth, kHeight);
  const size_t pictureBytes = size_t{kWidth} * kHeight * 4;
  const size_t fit =
      std::min(TPictureLoader::kDefaultKeptPictures, TPictureLoader::kMaxKeptBytes / pictureBytes);
  ASSERT_GE(fit, 2u);  // at least the one shown and the one before
  ASSERT_LT(fit, size_t{kFiles});
  for (const AnsiString& file : files) {
    loader.Load(file, size);
    EXPECT_LE(loader.KeptBytes(), TPictureLoader::kMaxKeptBytes);
  }
  EXPECT_EQ(loader.Decodes(), kFiles);
  EXPECT_EQ(loader.KeptPictures(), fit);
  EXPECT_EQ(loader.KeptBytes(), fit * pictureBytes);
  // The most recent ones come back without a decode, the ones before them are decoded again.
  for (size_t i = kFiles - fit; i < size_t{kFiles}; ++i) loader.Load(files[i], size);
  EXPECT_EQ(loader.Decodes(), kFiles);
  loader.Load(files[0], size);
  EXPECT_EQ(loader.Decodes(), kFiles + 1);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));

  // Large pictures are kept up to the bound in bytes: here one of them only.
  TPictureLoader large;
  const QSize largeSize(3000, 2000);  // 24 MB
  for (const AnsiString& file : files) large.Load(file, largeSize);
  EXPECT_EQ(large.KeptPictures(), 1u);
  EXPECT_LE(large.KeptBytes(), TPictureLoader::kMaxKeptBytes);

  // A loader that keeps nothing decodes every time.
  TPictureLoader keepsNothing(0);
  keepsNothing.Load(files[0], size);
  keepsNothing.Load(files[0], size);
  EXPECT_EQ(keepsNothing.Decodes(), 2);
  EXPECT_EQ(keepsNothing.KeptPictures(), 0u);
}

// Held by somebody else, a kept or shown picture is never decoded into.
TEST_F(PictureFiles, APictureHeldElsewhereIsNotOverwritten) {
  TPictureLoader loader(0);
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  const QImage held = loader.Picture();
  for (int i = 0; i < 3; ++i) {
    loader.Load(Path(i % 2 == 0 ? "light_grey.jpg" : "four_quadrants.jpg"), QSize(kWidth, kHeight));
    EXPECT_TRUE(ShowsQuadrants(held));
  }
}

// A progressive file whose last scan is damaged so that libjpeg gives up there (a bad
// successive-approximation shift): its header passes, only decoding finds the damage. Written
// to `path`; its bytes.
std::vector<uint8_t> MakeDamagedScan(const AnsiString& path) {
  const fs::path made = fs::path(path.c_str()).parent_path() / "progressive.jpg";
  MakeJpeg(Quadrants(640, 480), made, "-quality 90 -progressive");
  auto bytes = ReadBytes(made);
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) lastScan = i;
  if (lastScan == 0) throw std::runtime_error("no scan in " + made.string());
  const size_t components = bytes[lastScan + 4];
  bytes[lastScan + 5 + 2 * components + 2] = 0x0E;  // Ah 0, Al 14: past libjpeg's 13
  WriteBytes(path, bytes.data(), bytes.size());
  return bytes;
}

// ---- The control ----------------------------------------------------------------------

TFormDesign PictureFormDesign() {
  TFormDesign d;
  d.Caption = "Picture";
  d.Bounds = {0, 0, 1280, 690};
  return d;
}

class PictureForm : public TForm {
 public:
  PictureForm() : TForm(PictureFormDesign()) {
    Image1 = new TImage(this, "Image1", {296, 8, kWidth, kHeight});
  }
  TImage* Image1;
};

class ImageControl : public PictureFiles {
 protected:
  static void SetUpTestSuite() {
    PictureFiles::SetUpTestSuite();
    EnsureTestApplication();
  }
  void SetUp() override {
    form_ = new PictureForm;
    form_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget(), Deadline()));
  }
  void TearDown() override { delete form_; }

  TImage* Image() const { return form_->Image1; }
  qreal Ratio() const { return Image()->Widget()->devicePixelRatioF(); }
  // What the control shows, in device pixels, once the picture loaded is decoded.
  QImage Grab() const {
    TPictureSeam::WaitUntilIdle(Image());
    return Image()->Widget()->grab().toImage();
  }

  PictureForm* form_ = nullptr;
};

TEST_F(ImageControl, DrawsThePictureStretchedInDevicePixels) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  ASSERT_TRUE(Image()->HasPicture());
  const QSize device(qRound(kWidth * Ratio()), qRound(kHeight * Ratio()));
  EXPECT_EQ(TPictureSeam::Picture(Image()).size(), device);
  EXPECT_EQ(TPictureSeam::Picture(Image()).devicePixelRatio(), Ratio());
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Image()), Ratio()));
  const QImage shown = Grab();
  ASSERT_EQ(shown.size(), device);
  EXPECT_TRUE(ShowsQuadrants(shown, Ratio()));
  // Drawn 1:1: every pixel as in the picture.
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
            TPictureSeam::Picture(Image()).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ImageControl, WithoutAPictureTheFaceColourShows) {
  EXPECT_FALSE(Image()->HasPicture());
  EXPECT_TRUE(TPictureSeam::Picture(Image()).isNull());
  const QImage shown = Grab();
  const QRgb face = form_->Client()->palette().color(QPalette::Window).rgb();
  for (const Probe& p : kProbes)
    EXPECT_EQ(shown.pixel(int(p.x * Ratio()), int(p.y * Ratio())), face) << p.x << ", " << p.y;
}

TEST_F(ImageControl, TransparentMakesNoDifferenceToAJpeg) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage opaque = Grab();
  Image()->SetTransparent(true);
  EXPECT_TRUE(Image()->Transparent());
  EXPECT_EQ(Grab(), opaque);
}

// A picture that is not drawn soon after its load: meanwhile the area shows no other picture
// (the form's face colour), then the new one once it is in. Its decode is held back until the
// area has gone plain; the wait's limit is only for a busy machine.
TEST_F(ImageControl, APictureLateToBeDrawnLeavesTheAreaPlainNotShowingTheOneBefore) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  ASSERT_TRUE(ShowsQuadrants(Grab(), Ratio()));
  TPictureSeam::HoldDecodes(Image(), true);
  Image()->LoadFromFile(Path("light_grey.jpg"));
  Image()->Widget()->repaint();  // asks for its decode, which waits
  const bool plain = QTest::qWaitFor([&] { return TPictureSeam::Plain(Image()); }, Deadline(20000));
  const QImage meanwhile = Image()->Widget()->grab().toImage();
  TPictureSeam::HoldDecodes(Image(), false);
  ASSERT_TRUE(plain);
  const QRgb face = form_->Client()->palette().color(QPalette::Window).rgb();
  for (const Probe& p : kProbes)
    EXPECT_EQ(meanwhile.pixel(int(p.x * Ratio()), int(p.y * Ratio())), face) << p.x << ", " << p.y;
  const QImage grey = Grab();
  EXPECT_FALSE(TPictureSeam::Plain(Image()));
  for (const Probe& p : kProbes)
    EXPECT_TRUE(Near(grey.pixel(int(p.x * Ratio()), int(p.y * Ratio())), {200, 200, 200}))
        << p.x << ", " << p.y;
  // Going back to a picture kept is drawn at once, and a load that fails changes nothing.
  TPictureSeam::HoldDecodes(Image(), true);
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_TRUE(ShowsQuadrants(Image()->Widget()->grab().toImage(), Ratio()));
  EXPECT_THROW(Image()->LoadFromFile(Path("missing.jpg")), EPictureError);
  QCoreApplication::processEvents();
  EXPECT_FALSE(TPictureSeam::Plain(Image()));
  TPictureSeam::HoldDecodes(Image(), false);
}

TEST_F(ImageControl, FailedLoadKeepsWhatIsShown) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage before = Grab();
  MakeText(Path("not_a_photo.jpg"), {});
  EXPECT_THROW(Image()->LoadFromFile(Path("not_a_photo.jpg")), EPictureError);
  EXPECT_THROW(Image()->LoadFromFile(Path("missing.jpg")), EPictureError);
  EXPECT_TRUE(Image()->HasPicture());
  EXPECT_EQ(Grab(), before);
  // And the next good one is shown.
  Image()->LoadFromFile(Path("light_grey.jpg"));
  EXPECT_TRUE(Near(Grab().pixel(10, 10), {200, 200, 200}));
}

// ---- Decoding when drawn ----------------------------------------------------------------

TEST_F(ImageControl, NothingIsDecodedUntilThePictureIsDrawn) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_TRUE(Image()->HasPicture());
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 0);
  const QImage shown = Grab();  // paints
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  EXPECT_TRUE(ShowsQuadrants(shown, Ratio()));
  // Drawn again, and asked for, without another decode.
  EXPECT_EQ(Grab(), shown);
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Image()), Ratio()));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
}

TEST_F(ImageControl, PictureAskedForBeforeItIsDrawnIsDecodedThen) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  ASSERT_EQ(TPictureSeam::Loader(Image()).Decodes(), 0);
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Image()), Ratio()));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  EXPECT_TRUE(ShowsQuadrants(Grab(), Ratio()));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
}

TEST_F(ImageControl, APictureReplacedBeforeItWasDrawnIsNeverDecoded) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  Image()->LoadFromFile(Path("light_grey.jpg"));
  QCoreApplication::processEvents();  // the paint the loads asked for
  EXPECT_TRUE(Near(Grab().pixel(10, 10), {200, 200, 200}));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  // Nor is the one before it when the load after it fails.
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  MakeText(Path("not_a_photo.jpg"), {});
  EXPECT_THROW(Image()->LoadFromFile(Path("not_a_photo.jpg")), EPictureError);
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  EXPECT_TRUE(ShowsQuadrants(Grab(), Ratio()));  // the last good one, decoded now
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
}

struct RefusalCase {
  const char* name;
  void (*make)(const AnsiString& path, const PictureFilesMaker& files);
  const char* failure;  // how the message begins
};

class Refusals : public ImageControl, public ::testing::WithParamInterface<RefusalCase> {};

// Every file that cannot be shown for what it is or what its header says is refused by the load
// itself, in the caller's hands, before anything is decoded: the window's notice follows from
// it.
TEST_P(Refusals, RaiseInTheLoadWithoutADecode) {
  const RefusalCase& c = GetParam();
  const AnsiString path = Path(std::string(c.name) + ".jpg");
  c.make(path, PictureFilesMaker{Dir()});
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage before = Grab();
  ASSERT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  const std::string failure = FailureOf([&] { Image()->LoadFromFile(path); });
  EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  EXPECT_TRUE(Image()->HasPicture());
  EXPECT_EQ(Grab(), before);
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    ::testing::Values(
        RefusalCase{"missing", [](const AnsiString&, const PictureFilesMaker&) {},
                    "Cannot open file "},
        RefusalCase{
            "folder",
            [](const AnsiString& path, const PictureFilesMaker&) { fs::create_directory(path); },
            "Cannot open file "},
        RefusalCase{"text",
                    [](const AnsiString& path, const PictureFilesMaker&) { MakeText(path, {}); },
                    "JPEG error #"},
        RefusalCase{"header_cut_short",
                    [](const AnsiString& path, const PictureFilesMaker& files) {
                      MakeHeaderOnly(path, files.Quadrants());
                    },
                    "JPEG error #"},
        RefusalCase{
            "too_large",
            [](const AnsiString& path, const PictureFilesMaker&) { MakeTooLarge(path, {}); },
            "Picture file is larger than 64 MiB: "},
        RefusalCase{"small_file_large_image",
                    [](const AnsiString& path, const PictureFilesMaker& files) {
                      files.Write(path,
                                  jpeg_fixtures::WithFrameSize(files.HundredScans(), 6000, 6000));
                    },
                    "JPEG error #1004"}),
    [](const auto& p) { return std::string(p.param.name); });

class BoundsWhenDrawn : public ImageControl, public ::testing::WithParamInterface<RefusalCase> {};

// The scan cap and the block budget, which only a walk over the whole file can check, are
// counted by the decode as each scan starts, on the control's thread, so that no load walks a
// large file: the load passes, and the decode fails with the bound's code in the error box,
// once.
TEST_P(BoundsWhenDrawn, FailTheDecodeWithTheErrorBoxOnce) {
  const RefusalCase& c = GetParam();
  const AnsiString path = Path(std::string(c.name) + ".jpg");
  c.make(path, PictureFilesMaker{Dir()});
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the error
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  Grab();
  Image()->LoadFromFile(path);
  Grab();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Records().empty(); }, Deadline()));
  Grab();
  QCoreApplication::processEvents();  // a second box would be posted by now
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text, QString::fromStdString(std::string(c.failure) + "."));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
  // The loader by itself, as the way of decoding in the load uses it, refuses them in Open.
  TPictureLoader loader;
  const std::string failure = FailureOf([&] { loader.Open(path); });
  EXPECT_EQ(failure, c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BoundsWhenDrawn,
    ::testing::Values(RefusalCase{"thousand_scans",
                                  [](const AnsiString& path, const PictureFilesMaker& files) {
                                    files.Write(path, jpeg_fixtures::WithScansRepeated(
                                                          files.HundredScans(), 1000));
                                  },
                                  "JPEG error #1000"},
                      RefusalCase{"many_scans_large_image",
                                  [](const AnsiString& path, const PictureFilesMaker& files) {
                                    files.Write(path, jpeg_fixtures::PaddedTo(
                                                          jpeg_fixtures::WithFrameSize(
                                                              files.HundredScans(), 6000, 6000),
                                                          256 * 1024));
                                  },
                                  "JPEG error #1001"}),
    [](const auto& p) { return std::string(p.param.name); });

// A file whose header passes but whose data fails: the load succeeds, the paint shows what
// was decoded, with no box and no decode again on the next paint.
TEST_F(ImageControl, CutOffFileShowsWhatWasDecodedWhenDrawn) {
  auto bytes = Quadrants640();
  bytes.resize(bytes.size() / 2);
  Write(Path("cut_off.jpg"), bytes);
  ModalBoxRecorder boxes;
  Image()->LoadFromFile(Path("cut_off.jpg"));
  const QImage shown = Grab();
  EXPECT_TRUE(Near(shown.pixel(int(10 * Ratio()), int(10 * Ratio())), kQuadrantColours[0]));
  EXPECT_FALSE(Near(shown.pixel(int(900 * Ratio()), int(660 * Ratio())), kQuadrantColours[3], 40));
  EXPECT_GT(TPictureSeam::Loader(Image()).Warnings(), 0);
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  EXPECT_TRUE(boxes.Records().empty());
}

// A progressive file whose last scan is damaged so that libjpeg gives up there (a bad
// successive-approximation shift): found only by decoding. The paint shows what the
// decode left, mid-grey, and the error box says so once with the decoder's message number:
// a failed decode is not tried again on every paint, nor said again.
TEST_F(ImageControl, ADecodeThatFailsWhenDrawnShowsWhatItLeftAndTheErrorBoxOnce) {
  const std::vector<uint8_t> bytes = MakeDamagedScan(Path("damaged_scan.jpg"));
  JpegOutcome expected;
  {
    std::vector<uint8_t> pixels(4 * 64 * 64);
    JpegScratch scratch;
    EXPECT_FALSE(DecodeJpegStretched(bytes.data(), bytes.size(),
                                     JpegTarget{pixels.data(), 64, 64, 256},
                                     JpegScaling::CoverTarget, &scratch, &expected));
  }

  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the error
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  Grab();
  Image()->LoadFromFile(Path("damaged_scan.jpg"));  // the header passes
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 1);
  const QImage shown = Grab();
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
  // What was decoded: the picture of the first scans, which shows the quadrants away from the
  // midlines (not the photo before, nor grey).
  for (const Probe& p : kProbes) {
    if (std::abs(p.x - 484) < 100 || std::abs(p.y - 332) < 100) continue;  // away from the midlines
    EXPECT_TRUE(
        Near(shown.pixel(int(p.x * Ratio()), int(p.y * Ratio())), kQuadrantColours[p.quadrant], 12))
        << p.x << ", " << p.y;
  }
  EXPECT_TRUE(Image()->HasPicture());
  for (int i = 0; i < 3; ++i) {
    Image()->Widget()->update();
    QCoreApplication::processEvents();  // the repaint, and any decode or box it would ask for
    EXPECT_EQ(Grab(), shown);
  }
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text,
            QString::fromStdString("JPEG error #" + std::to_string(expected.MessageCode) + "."));
  EXPECT_EQ(boxes.Records()[0].icon, QMessageBox::Critical);
  EXPECT_GT(expected.MessageCode, 0);
  EXPECT_LT(expected.MessageCode, 1000);  // libjpeg's own
}

TEST_F(ImageControl, UpAfterDownIsDrawnWithoutADecode) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage first = Grab();
  Image()->LoadFromFile(Path("light_grey.jpg"));
  Grab();
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_EQ(Grab(), first);
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
}

// The way of decoding in the load, kept for comparison, is chosen when the control is made.
TEST_F(PictureFiles, DecodedInTheLoadKeepsNothingAndTheLoadItselfDecodes) {
  EnsureTestApplication();
  TPictureSeam::DecodeInTheLoad(true);
  PictureForm form;
  TPictureSeam::DecodeInTheLoad(false);
  form.Image1->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_EQ(TPictureSeam::Loader(form.Image1).Decodes(), 1);
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(form.Image1),
                             form.Image1->Widget()->devicePixelRatioF()));
  form.Image1->LoadFromFile(Path("light_grey.jpg"));
  form.Image1->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_EQ(TPictureSeam::Loader(form.Image1).Decodes(), 3);
  EXPECT_EQ(TPictureSeam::Loader(form.Image1).KeptPictures(), 0u);
  // Refusals stay in the load.
  EXPECT_THROW(form.Image1->LoadFromFile(Path("missing.jpg")), EPictureError);
}

// ---- Decoding on the control's thread -------------------------------------------------

// The three steps of a decode taken apart, as the control's thread takes them: whatever
// order the results come back in, only the last file loaded is shown; a result of a file
// loaded before is kept for going back, and a cancelled one is neither.
TEST_F(PictureFiles, OnlyTheLastFileLoadedIsShownWhateverOrderTheDecodesEndIn) {
  const QSize size(kWidth, kHeight);
  for (const bool laterFirst : {false, true}) {
    TPictureLoader loader;
    loader.Load(Path("light_grey.jpg"), QSize(64, 48));  // what is shown before
    loader.Open(Path("four_quadrants.jpg"));
    TPictureLoader::Job earlier = loader.MakeJob(size);
    loader.Open(Path("light_grey.jpg"));
    TPictureLoader::Job later = loader.MakeJob(size);
    JpegScratch scratch;
    TPictureLoader::Result earlierResult = TPictureLoader::RunJob(std::move(earlier), &scratch);
    TPictureLoader::Result laterResult = TPictureLoader::RunJob(std::move(later), &scratch);
    if (laterFirst) {
      EXPECT_EQ(loader.Adopt(std::move(laterResult)), TPictureLoader::Adopted::Shown);
      EXPECT_EQ(loader.Adopt(std::move(earlierResult)), TPictureLoader::Adopted::Kept);
    } else {
      EXPECT_EQ(loader.Adopt(std::move(earlierResult)), TPictureLoader::Adopted::Kept);
      EXPECT_EQ(loader.Picture().size(), QSize(64, 48)) << "the late result was shown";
      EXPECT_EQ(loader.Adopt(std::move(laterResult)), TPictureLoader::Adopted::Shown);
    }
    EXPECT_EQ(loader.Picture().size(), size);
    EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), {200, 200, 200})) << laterFirst;
    EXPECT_EQ(loader.Decodes(), 3);
    // Going back to the earlier file draws it from what was kept.
    loader.Open(Path("four_quadrants.jpg"));
    EXPECT_TRUE(loader.Ready(size));
    EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
    EXPECT_EQ(loader.Decodes(), 3);
  }
}

TEST_F(PictureFiles, ACancelledDecodeIsNeverShownNorKept) {
  const QSize size(kWidth, kHeight);
  TPictureLoader loader;
  loader.Load(Path("light_grey.jpg"), size);
  loader.Open(Path("four_quadrants.jpg"));
  const std::atomic<bool> cancel{true};
  JpegScratch scratch;
  TPictureLoader::Result result =
      TPictureLoader::RunJob(loader.MakeJob(size), &scratch, JpegControl{&cancel, nullptr});
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.MessageCode, 0);
  EXPECT_EQ(loader.Adopt(std::move(result)), TPictureLoader::Adopted::Dropped);
  EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), {200, 200, 200}));
  EXPECT_EQ(loader.Decodes(), 1);
  EXPECT_EQ(loader.KeptPictures(), 1u);
  EXPECT_FALSE(loader.Ready(size));  // still to be decoded
  EXPECT_TRUE(loader.Decode(size));
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
}

// The decoder's own flag: raised before the decode, it ends it at its first row of blocks
// with the decoder's cancel code, for a baseline and a progressive file alike.
TEST_F(PictureFiles, TheCancelFlagEndsTheDecode) {
  MakeJpeg(Quadrants(640, 480), Dir() / "progressive_quadrants.jpg", "-quality 90 -progressive");
  for (const char* name : {"four_quadrants.jpg", "progressive_quadrants.jpg"}) {
    const auto bytes = ReadBytes(Dir() / name);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const JpegTarget target{image.bits(), image.width(), image.height(), image.bytesPerLine()};
    JpegScratch scratch;
    JpegOutcome outcome;
    std::atomic<bool> cancel{true};
    std::atomic<int> permille{-1};
    EXPECT_FALSE(DecodeJpegStretched(bytes.data(), bytes.size(), target, JpegScaling::CoverTarget,
                                     &scratch, &outcome, JpegControl{&cancel, &permille}))
        << name;
    EXPECT_EQ(outcome.MessageCode, kJpegCancelled) << name;
    EXPECT_EQ(outcome.RowsFilled, 0) << name;
    cancel = false;
    EXPECT_TRUE(DecodeJpegStretched(bytes.data(), bytes.size(), target, JpegScaling::CoverTarget,
                                    &scratch, &outcome, JpegControl{&cancel, &permille}))
        << name;
    EXPECT_GT(permille.load(), 0) << name;
    EXPECT_LE(permille.load(), 1000) << name;
  }
}

// A photo slow to decode: 48 MP, progressive, so that its decode is still running when the
// test acts.
class SlowPicture : public ImageControl {
 protected:
  static void SetUpTestSuite() {
    ImageControl::SetUpTestSuite();
    slow_ = new TempDir;
    std::filesystem::copy_file(jpeg_fixtures::LargeJpegPath(jpeg_fixtures::kCjpeg48MP444),
                               *slow_ / "slow.jpg");
  }
  static void TearDownTestSuite() {
    delete slow_;
    slow_ = nullptr;
    ImageControl::TearDownTestSuite();
  }
  static AnsiString Slow() { return (*slow_ / "slow.jpg").string(); }
  // Loads the slow photo and has its decode start.
  void StartSlowDecode() {
    Image()->LoadFromFile(Slow());
    Image()->Widget()->repaint();  // asks for the decode
    ASSERT_FALSE(TPictureSeam::Idle(Image()));
  }

 private:
  static TempDir* slow_;
};
TempDir* SlowPicture::slow_ = nullptr;

TEST_F(SlowPicture, ANewerLoadCancelsTheDecodeAndOnlyItIsShown) {
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage before = Grab();
  StartSlowDecode();
  // Until its picture is decoded the control shows what it showed.
  EXPECT_EQ(Image()->Widget()->grab().toImage(), before);
  Image()->LoadFromFile(Path("light_grey.jpg"));
  const QImage shown = Grab();
  for (const Probe& p : kProbes)
    EXPECT_TRUE(Near(shown.pixel(int(p.x * Ratio()), int(p.y * Ratio())), {200, 200, 200}))
        << p.x << ", " << p.y;
  // Nothing of the slow photo comes later: nothing runs or is on its way.
  EXPECT_TRUE(TPictureSeam::Idle(Image()));
  QCoreApplication::processEvents();
  EXPECT_EQ(Grab(), shown);
}

// Closing while a decode runs: the thread is ended and joined, and nothing it hands back
// reaches the control after it is gone (the sanitizer build checks the memory).
TEST_F(SlowPicture, ClosingDuringADecodeEndsCleanly) {
  StartSlowDecode();
  delete form_;
  form_ = nullptr;
  QCoreApplication::processEvents();  // whatever was queued for the control is dropped
  form_ = new PictureForm;            // for TearDown, and to show a control still works after
  form_->Show();
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_TRUE(ShowsQuadrants(Grab(), Ratio()));
}

TEST_F(ImageControl, APhotoDecodedAheadIsDrawnWithoutADecodeWhenLoaded) {
  Image()->LoadFromFile(Path("light_grey.jpg"));
  Grab();
  Image()->Prefetch(Path("four_quadrants.jpg"));
  TPictureSeam::WaitUntilIdle(Image());
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
  EXPECT_TRUE(Near(Grab().pixel(10, 10), {200, 200, 200}));  // not shown until loaded
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  EXPECT_TRUE(ShowsQuadrants(Grab(), Ratio()));
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
  // Nor is one kept already decoded again.
  Image()->Prefetch(Path("light_grey.jpg"));
  TPictureSeam::WaitUntilIdle(Image());
  EXPECT_EQ(TPictureSeam::Loader(Image()).Decodes(), 2);
}

// A photo decoded ahead that turns out broken says nothing and shows nothing; selected, it
// gives the error box once.
TEST_F(ImageControl, ABrokenPhotoDecodedAheadSaysNothingUntilItIsLoaded) {
  MakeDamagedScan(Path("damaged_ahead.jpg"));
  MakeText(Path("text_ahead.jpg"), {});
  ModalBoxRecorder boxes;
  Image()->LoadFromFile(Path("four_quadrants.jpg"));
  const QImage before = Grab();
  for (const char* name : {"damaged_ahead.jpg", "text_ahead.jpg", "missing_ahead.jpg"}) {
    Image()->Prefetch(Path(name));
    TPictureSeam::WaitUntilIdle(Image());
    QCoreApplication::processEvents();  // a box would be posted by now
    EXPECT_EQ(Grab(), before) << name;
  }
  EXPECT_TRUE(boxes.Records().empty());
  boxes.ExpectBox();  // the error, once the photo is loaded
  Image()->LoadFromFile(Path("damaged_ahead.jpg"));
  Grab();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Records().empty(); }, Deadline()));
  ASSERT_EQ(boxes.Records().size(), 1u);
  EXPECT_EQ(boxes.Records()[0].text.left(12), QString("JPEG error #"));
}

// Loads one right after another, as a key held down in the list gives them: whatever the
// decodes ahead do meanwhile, the picture only ever changes to the file loaded last, and once
// the loads stop it shows that one.
TEST_F(ImageControl, AKeyHeldDownOnlyEverShowsThePhotoLoadedLast) {
  constexpr int kFiles = 24;
  const auto grey = [](int i) { return 16 + 9 * i; };
  std::vector<AnsiString> files;
  for (int i = 0; i < kFiles; ++i) {
    const AnsiString path = Path("held_" + std::to_string(i) + ".jpg");
    if (!fs::exists(path))
      MakeJpeg(jpeg_fixtures::Raster{1600, 1200, false,
                                     std::vector<uint8_t>(1600 * 1200 * 3, uint8_t(grey(i)))},
               fs::path(path), i % 2 == 0 ? "-quality 90" : "-quality 90 -progressive");
    files.push_back(path);
  }
  const auto shownIndex = [&]() -> int {
    if (!TPictureSeam::Loader(Image()).HasPicture()) return -1;
    const int seen = qRed(TPictureSeam::Loader(Image()).Picture().pixel(10, 10));
    for (int i = 0; i < kFiles; ++i)
      if (std::abs(seen - grey(i)) <= 3) return i;
    return -2;
  };
  // Decodes of both kinds first, so that the control knows how long they take.
  for (int i : {0, 1}) {
    Image()->LoadFromFile(files[size_t(i)]);
    TPictureSeam::WaitUntilIdle(Image());
    ASSERT_EQ(shownIndex(), i);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int shown = shownIndex();
    for (int i = 2; i < kFiles; ++i) {
      Image()->LoadFromFile(files[size_t(i)]);
      std::vector<AnsiString> upcoming(files.begin() + i + 1,
                                       files.begin() + std::min(kFiles, i + 9));
      Image()->Prefetch(upcoming);
      // The pace of the keys (1, 2, 3 ms); meanwhile the window's thread handles what the
      // worker hands back, as between two keys.
      QTest::qWait(1 + round);
      const int now = shownIndex();
      if (now != shown) {
        EXPECT_EQ(now, i) << "shown after loading " << i;
      }
      shown = now;
    }
    TPictureSeam::WaitUntilIdle(Image());
    EXPECT_EQ(shownIndex(), kFiles - 1);
    Image()->LoadFromFile(files[1]);
    TPictureSeam::WaitUntilIdle(Image());
  }
}

// ---- Exif orientation ---------------------------------------------------------------------

// The quadrants of the stored picture (0 top left, 1 top right, 2 bottom left, 3 bottom right)
// that the shown picture's top left, top right, bottom left and bottom right show.
struct OrientationCase {
  int orientation;
  int shows[4];
};

class Orientations : public PictureFiles, public ::testing::WithParamInterface<OrientationCase> {};

// An APP1 Exif segment right after the start of `jpeg`, holding only Orientation = value, in
// the byte order given ("II" little-endian, "MM" big-endian).
std::vector<uint8_t> WithOrientation(const std::vector<uint8_t>& jpeg, int value, bool bigEndian) {
  auto number = [bigEndian](std::vector<uint8_t>& out, uint32_t n, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      out.push_back(static_cast<uint8_t>(n >> shift));
    }
  };
  std::vector<uint8_t> tiff = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I')};
  number(tiff, 42, 2);
  number(tiff, 8, 4);       // the first directory
  number(tiff, 1, 2);       // one entry
  number(tiff, 0x0112, 2);  // Orientation
  number(tiff, 3, 2);       // SHORT
  number(tiff, 1, 4);       // one of them
  number(tiff, static_cast<uint32_t>(value), 2);
  number(tiff, 0, 2);  // the rest of the value field
  number(tiff, 0, 4);  // no next directory
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST_P(Orientations, TheShownPictureIsTurnedUpright) {
  const OrientationCase& c = GetParam();
  for (const bool bigEndian : {false, true}) {
    const auto bytes = WithOrientation(Quadrants640(), c.orientation, bigEndian);
    EXPECT_EQ(JpegExifOrientation(bytes.data(), bytes.size()),
              c.orientation >= 1 && c.orientation <= 8 ? c.orientation : 1);
    const AnsiString path = Path("oriented_" + std::to_string(c.orientation) + ".jpg");
    Write(path, bytes);
    TPictureLoader loader;
    loader.Load(path, QSize(kWidth, kHeight));
    ASSERT_EQ(loader.Picture().size(), QSize(kWidth, kHeight));
    // Every probe, the ones beside the midlines included, shows the quadrant turned there.
    for (const Probe& p : kProbes) {
      EXPECT_TRUE(Near(loader.Picture().pixel(p.x, p.y), kQuadrantColours[c.shows[p.quadrant]]))
          << "orientation " << c.orientation << (bigEndian ? " MM" : " II") << " at " << p.x << ", "
          << p.y;
    }
    EXPECT_EQ(loader.Orientation(), c.orientation >= 1 && c.orientation <= 8 ? c.orientation : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exif, Orientations,
    ::testing::Values(OrientationCase{1, {0, 1, 2, 3}}, OrientationCase{2, {1, 0, 3, 2}},
                      OrientationCase{3, {3, 2, 1, 0}}, OrientationCase{4, {2, 3, 0, 1}},
                      OrientationCase{5, {0, 2, 1, 3}}, OrientationCase{6, {2, 0, 3, 1}},
                      OrientationCase{7, {3, 1, 2, 0}}, OrientationCase{8, {1, 3, 0, 2}},
                      // Out of range: as stored.
                      OrientationCase{0, {0, 1, 2, 3}}, OrientationCase{9, {0, 1, 2, 3}}),
    [](const auto& p) { return "Orientation" + std::to_string(p.param.orientation); });

TEST_F(PictureFiles, APhotoWithoutExifIsShownAsStored) {
  const auto bytes = Quadrants640();
  EXPECT_EQ(JpegExifOrientation(bytes.data(), bytes.size()), 1);
  TPictureLoader loader;
  loader.Load(Path("four_quadrants.jpg"), QSize(kWidth, kHeight));
  EXPECT_EQ(loader.Orientation(), 1);
  EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
}

// A progressive file's first scans are handed over before the whole picture, shown only while
// the load they are of is the one opened and not yet decoded whole.
TEST_F(PictureFiles, TheFirstScansOfAProgressivePhotoAreShownUntilTheWholeIsIn) {
  MakeJpeg(Quadrants(640, 480), Dir() / "progressive_preview.jpg", "-quality 90 -progressive");
  const QSize size(kWidth, kHeight);
  for (const char* name : {"four_quadrants.jpg", "progressive_preview.jpg"}) {
    const bool progressive = std::string(name) == "progressive_preview.jpg";
    TPictureLoader loader;
    loader.Load(Path("light_grey.jpg"), size);
    loader.Open(Path(name));
    std::vector<QImage> previews;
    const std::function<void(QImage)> preview = [&](QImage image) {
      previews.push_back(std::move(image));
    };
    JpegScratch scratch;
    TPictureLoader::Result result =
        TPictureLoader::RunJob(loader.MakeJob(size), &scratch, JpegControl{}, &preview);
    ASSERT_EQ(previews.size(), progressive ? 1u : 0u) << name;
    ASSERT_TRUE(result.Ok) << name;
    if (!progressive) continue;
    // The first scan of flat quadrants already shows them away from the midlines (the edges
    // are blurred: no detail is in yet).
    EXPECT_EQ(previews[0].size(), size);
    const auto middles = [](const QImage& image) {
      for (const Probe& p : kProbes) {
        if (std::abs(p.x - 484) < 100 || std::abs(p.y - 332) < 100) continue;
        if (!Near(image.pixel(p.x, p.y), kQuadrantColours[p.quadrant], 12)) return false;
      }
      return true;
    };
    EXPECT_TRUE(middles(previews[0]));
    // Not of another load, nor once the whole picture is there.
    EXPECT_FALSE(loader.AdoptPreview(loader.Generation() - 1, previews[0]));
    EXPECT_TRUE(Near(loader.Picture().pixel(10, 10), {200, 200, 200}));
    EXPECT_TRUE(loader.AdoptPreview(loader.Generation(), previews[0]));
    EXPECT_TRUE(middles(loader.Picture()));
    EXPECT_FALSE(loader.Ready(size)) << "a preview is not the picture";
    EXPECT_EQ(loader.Adopt(std::move(result)), TPictureLoader::Adopted::Shown);
    EXPECT_TRUE(loader.Ready(size));
    EXPECT_TRUE(ShowsQuadrants(loader.Picture()));
    EXPECT_FALSE(loader.AdoptPreview(loader.Generation(), previews[0]));
  }
}

// A file of kBeginningBytes or more: the control's load reads its beginning only, as far as
// its header goes, and the decode the rest. Whatever the header's length, the picture is the
// same as read whole; what the load refuses it still refuses.
struct LargeFileCase {
  const char* name;
  int segments;         // APP15 segments of 60000 bytes before the frame
  size_t trailing;      // bytes after the end of the image
  size_t cutOff;        // bytes cut from the end of the scan data (0: none)
  const char* failure;  // how the load's message begins; nullptr when it loads
};

class LargeFiles : public ImageControl, public ::testing::WithParamInterface<LargeFileCase> {};

TEST_P(LargeFiles, AreShownAsReadWhole) {
  const LargeFileCase& c = GetParam();
  const std::vector<uint8_t> jpeg = Quadrants640();
  std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + 2);
  for (int k = 0; k < c.segments; ++k) {
    const size_t length = 60000;
    bytes.insert(bytes.end(), {0xFF, 0xEF, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    bytes.insert(bytes.end(), length - 2, uint8_t('a' + k));
  }
  bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end() - 2 - static_cast<long>(c.cutOff));
  if (c.cutOff == 0) bytes.insert(bytes.end(), {0xFF, 0xD9});
  bytes.insert(bytes.end(), c.trailing, 0);
  if (c.failure != nullptr) bytes.assign(bytes.size(), 'x');  // a large text, not a JPEG
  ASSERT_GE(bytes.size(), TPictureLoader::kBeginningBytes);
  const AnsiString path = Path(std::string("large_") + c.name + ".jpg");
  Write(path, bytes);

  ModalBoxRecorder boxes;
  Image()->LoadFromFile(Path("light_grey.jpg"));
  Grab();
  if (c.failure != nullptr) {
    const std::string failure = FailureOf([&] { Image()->LoadFromFile(path); });
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    EXPECT_TRUE(Near(Grab().pixel(10, 10), {200, 200, 200}));
    return;
  }
  Image()->LoadFromFile(path);
  const QImage shown = Grab();
  QCoreApplication::processEvents();  // a box would be posted by now
  EXPECT_TRUE(boxes.Records().empty());
  if (c.cutOff == 0) {
    EXPECT_TRUE(ShowsQuadrants(shown, Ratio()));
    EXPECT_EQ(TPictureSeam::Loader(Image()).Warnings(), 0);
  } else {
    EXPECT_TRUE(Near(shown.pixel(int(10 * Ratio()), int(10 * Ratio())), kQuadrantColours[0]));
    EXPECT_GT(TPictureSeam::Loader(Image()).Warnings(), 0);
  }
  // The loader reading the file whole shows the same.
  TPictureLoader whole;
  whole.Open(path);
  whole.Decode(TPictureSeam::Picture(Image()).size(), Ratio());
  EXPECT_EQ(whole.Picture(), TPictureSeam::Picture(Image()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeFiles,
    ::testing::Values(LargeFileCase{"header_past_the_beginning", 6, 0, 0, nullptr},
                      LargeFileCase{"header_far_past_the_beginning", 20, 0, 0, nullptr},
                      LargeFileCase{"data_after_the_image", 0, 1 << 20, 0, nullptr},
                      LargeFileCase{"cut_off", 6, 0, 4000, nullptr},
                      LargeFileCase{"text", 6, 0, 0, "JPEG error #"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
