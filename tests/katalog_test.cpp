// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny-katalog's parts: names folded and matched to the nearest plant (against a search
// of every plant), texts escaped for the page, thumbnails fitted into their box, a thumbnail
// written by the encoder read back by the program's decoder, the photo folder listed to its
// end whatever its links, and the temporaries of writers that no longer run removed; the
// listing's and the removal's system calls failing in turn.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_calls.h"
#include "base/utf8.h"
#include "katalog/catalogue_html.h"
#include "katalog/jpeg_encoder.h"
#include "katalog/output_file.h"
#include "katalog/photo_report.h"
#include "katalog/thumbnail.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_dir.h"
#include "toolkit/jpeg_decoder.h"

namespace {

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) utf8::Append(out, c);
  return out;
}

TEST(KatalogNames, FoldsCaseDiacriticsAndSpaces) {
  const struct {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Ruža šípová", "ruza sipova"},
      {"  RUŽA   ŠÍPOVÁ ", "ruza sipova"},
      {"Ľalia zlatohlavá", "lalia zlatohlava"},
      {"Pŕhľava dvojdomá", "prhlava dvojdoma"},
      {"Ru\xC5\xBE"
       "a\tsi\xCC\x81pova",
       "ruza sipova"},  // a tab, and í decomposed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(FoldName(c.name)), c.folded) << c.name;
}

TEST(KatalogNames, NearestPlant) {
  const std::vector<std::string> plants = {"Ruža šípová", "Mak vlčí", "Ľalia zlatohlavá",
                                           "Tulipán Gesnerov", "Iris"};
  std::vector<std::u32string> folded;
  for (const std::string& p : plants) folded.push_back(FoldName(p));
  const struct {
    const char* file;
    std::optional<size_t> plant;
  } cases[] = {
      {"Ruza sipova.jpg", 0},
      {"ruza  sipova .JPG", 0},
      {"Ruža šípová.png", 0},        // the extension does not count
      {"Ruza sipva.jpg", 0},         // a letter missing
      {"Lalia zlatohlava.jpeg", 2},  // Ľ as L
      {"Tulipan Gesneruv.jpg", 3},   // two letters of sixteen
      {"Mak.jpg", std::nullopt},     // too short for a difference
      {"Iris.jpg", 4},
      {"Irix.jpg", 4},  // one of four letters
      {"IMG_0412.jpg", std::nullopt},
      {"Ruža.jpg", std::nullopt},  // a part of a name is not near
      {".jpg", std::nullopt},
  };
  const TNearestPlants nearest(folded);
  for (const auto& c : cases) EXPECT_EQ(nearest.Nearest(c.file), c.plant) << c.file;
}

// The nearest plant as a search of every plant finds it: the model the index must agree with.
std::optional<size_t> NearestByEveryPlant(std::string_view file,
                                          const std::vector<std::u32string>& folded) {
  std::u32string name = FoldName(file.substr(0, file.rfind('.')));
  const size_t allowed = name.size() < 4 ? 0 : std::min<size_t>(3, name.size() / 4);
  std::optional<size_t> best;
  size_t bestDistance = allowed + 1;
  for (size_t i = 0; i < folded.size(); ++i) {
    if (folded[i].empty()) continue;
    const size_t d = NameDistance(name, folded[i]);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// Random names of few letters, so that many are near one another, and files named after them
// with letters changed, added and dropped: the index finds what a search of every plant finds.
TEST(KatalogNames, TheIndexFindsWhatASearchOfEveryPlantFinds) {
  std::mt19937 random(1250);
  const std::u32string letters = U"abcdeš ";
  const auto randomName = [&](size_t length) {
    std::u32string name;
    for (size_t i = 0; i < length; ++i) name += letters[random() % letters.size()];
    return name;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::u32string> folded;
    for (int i = 0; i < 200; ++i) folded.push_back(FoldName(Utf8(randomName(1 + random() % 16))));
    const TNearestPlants nearest(folded);
    for (int k = 0; k < 300; ++k) {
      std::u32string file = k % 3 == 0 ? randomName(random() % 20) : folded[random() % 200];
      for (int edits = static_cast<int>(random() % 5); edits > 0 && !file.empty(); --edits) {
        const size_t at = random() % file.size();
        switch (random() % 3) {
          case 0:
            file[at] = letters[random() % letters.size()];
            break;
          case 1:
            file.insert(at, 1, letters[random() % letters.size()]);
            break;
          default:
            file.erase(at, 1);
        }
      }
      const std::string name = Utf8(file) + ".jpg";
      ASSERT_EQ(nearest.Nearest(name), NearestByEveryPlant(name, folded))
          << "round " << round << ": " << name;
    }
  }
}

TEST(KatalogNames, DistanceWithinABoundIsTheDistanceUpToIt) {
  std::mt19937 random(471);
  const std::u32string letters = U"abcd";
  for (int k = 0; k < 3000; ++k) {
    std::u32string a, b;
    for (size_t n = random() % 12; n > 0; --n) a += letters[random() % letters.size()];
    for (size_t n = random() % 12; n > 0; --n) b += letters[random() % letters.size()];
    const size_t d = NameDistance(a, b);
    for (size_t bound = 0; bound <= 5; ++bound)
      ASSERT_EQ(NameDistanceWithin(a, b, bound), std::min(d, bound + 1))
          << Utf8(a) << " / " << Utf8(b) << " within " << bound;
  }
}

TEST(KatalogPage, EscapesEveryText) {
  const struct {
    const char* text;
    bool lineBreaks;
    const char* html;
  } cases[] = {
      {"<script>alert(1)</script>", false, "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"A & B \"c\" 'd'", false, "A &amp; B &quot;c&quot; &#39;d&#39;"},
      {"&amp;", false, "&amp;amp;"},
      {"one\r\ntwo\nthree\rfour", true, "one<br>two<br>three<br>four"},
      {"one\r\ntwo", false, "one\xE2\x90\x8D\xE2\x90\x8Atwo"},      // ␍␊ outside a description
      {"a\x01z\x1B[31m", false, "a\xE2\x90\x81z\xE2\x90\x9B[31m"},  // controls as pictures
      // C1 controls, among them Windows-1250's undefined bytes, as the window's box.
      {"Mak\xC2\x81 \xC2\x9B"
       "2J",
       false, "Mak▯ ▯2J"},
      {"<a\xC2\x98>", true, "&lt;a▯&gt;"},
      {"tab\there", false, "tab\there"},
      {"Ruža šípová", false, "Ruža šípová"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.text, c.lineBreaks), c.html) << c.text;
}

TEST(KatalogPage, DateInSlovak) {
  EXPECT_EQ(SlovakDate(2026, 12, 7), "7. 12. 2026");
}

TEST(KatalogThumbnail, FitsInItsBoxKeepingProportions) {
  const struct {
    int width, height, fitWidth, fitHeight;
  } cases[] = {
      {4000, 3000, 320, 240}, {3000, 4000, 180, 240},
      {6000, 1000, 320, 53},  {100, 50, 100, 50},  // never enlarged
      {1, 10000, 1, 240},     {320, 240, 320, 240},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    FitInBox(c.width, c.height, ThumbnailBox{}, &w, &h);
    EXPECT_EQ(w, c.fitWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.fitHeight) << c.width << "x" << c.height;
  }
}

TEST(KatalogThumbnail, EncodedThumbnailDecodesToItsPicture) {
  // Four quarters of four colours, B G R X as the decoder writes them.
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = colours[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)];
      uint8_t* p = &pixels[static_cast<size_t>((y * kWidth + x) * 4)];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0xFF;
    }
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(pixels.data(), kWidth, kHeight, kWidth * 4, 82, &jpeg));
  std::vector<uint8_t> decoded(pixels.size());
  JpegScratch scratch;
  JpegOutcome outcome;
  ASSERT_TRUE(DecodeJpegStretched(jpeg.data(), jpeg.size(),
                                  JpegTarget{decoded.data(), kWidth, kHeight, kWidth * 4},
                                  JpegScaling::FullSize, &scratch, &outcome));
  EXPECT_EQ(outcome.ImageWidth, kWidth);
  EXPECT_EQ(outcome.ImageHeight, kHeight);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * kWidth / 2 + kWidth / 4, y = (q / 2) * kHeight / 2 + kHeight / 4;
    const uint8_t* p = &decoded[static_cast<size_t>((y * kWidth + x) * 4)];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], colours[q][c], 12) << "quarter " << q;
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(EncodeJpeg(pixels.data(), 0, kHeight, kWidth * 4, 82, &none));
  EXPECT_TRUE(none.empty());
}

// ---- The photo folder listed ----------------------------------------------------------------

namespace fs = std::filesystem;

// A photo folder with a file, a folder, a link to a file and to a folder, a link to nowhere
// and one in a circle.
struct PhotoFolder {
  TempDir dir;
  std::string folder = (dir / "Fotky").string();
  PhotoFolder() {
    fs::create_directory(folder);
    fs::create_directory(folder + "/staré");
    std::ofstream(folder + "/Mak.jpg") << "x";
    fs::create_symlink("Mak.jpg", folder + "/link.jpg");
    fs::create_symlink("staré", folder + "/folder link");
    fs::create_symlink("/nonexistent/IMG_1.jpg", folder + "/IMG_1.jpg");
    fs::create_symlink("loop.jpg", folder + "/loop.jpg");
  }
};

const std::vector<FolderEntry> kListed = {
    {"IMG_1.jpg", "odkaz na „/nonexistent/IMG_1.jpg“, ktorý neexistuje"},
    {"Mak.jpg", ""},
    {"link.jpg", ""},
    {"loop.jpg", "symbolický odkaz vedie do kruhu"},
};

TEST(KatalogFolder, ListsEveryEntryToItsEndWithItsProblem) {
  PhotoFolder photos;
  std::vector<FolderEntry> entries;
  errno = ENOENT;  // as a failed call before leaves it
  ASSERT_TRUE(ListFolder(photos.folder, &entries));
  EXPECT_EQ(entries, kListed);
  EXPECT_FALSE(ListFolder((photos.dir / "none").string(), &entries));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(entries.empty());
}

// The calls a listing or a removal makes, the `failAt`-th of them failing with EIO.
struct Seam {
  int failAt = 0, calls = 0;
  std::string failed;
} seam;

bool Trip(const char* call) {
  if (++seam.calls != seam.failAt) return false;
  seam.failed = call;
  errno = EIO;
  return true;
}

sys::FileCalls Failing() {
  sys::FileCalls c = sys::SystemCalls();
  c.Opendir = [](const char* path) -> DIR* {
    return Trip("opendir") ? nullptr : sys::SystemCalls().Opendir(path);
  };
  c.Readdir = [](DIR* dir) -> dirent* {
    return Trip("readdir") ? nullptr : sys::SystemCalls().Readdir(dir);
  };
  c.Closedir = [](DIR* dir) {
    const int result = sys::SystemCalls().Closedir(dir);
    return Trip("closedir") ? -1 : result;
  };
  c.Stat = [](const char* path, struct stat* st) {
    return Trip("stat") ? -1 : sys::SystemCalls().Stat(path, st);
  };
  c.Lstat = [](const char* path, struct stat* st) {
    return Trip("lstat") ? -1 : sys::SystemCalls().Lstat(path, st);
  };
  c.Readlink = [](const char* path, char* buf, size_t n) -> ssize_t {
    return Trip("readlink") ? -1 : sys::SystemCalls().Readlink(path, buf, n);
  };
  c.Open = [](const char* path, int flags, mode_t mode) {
    return Trip("open") ? -1 : sys::SystemCalls().Open(path, flags, mode);
  };
  c.Read = [](int fd, void* buf, size_t n) -> ssize_t {
    return Trip("read") ? -1 : sys::SystemCalls().Read(fd, buf, n);
  };
  c.Kill = [](pid_t pid, int sig) { return Trip("kill") ? -1 : sys::SystemCalls().Kill(pid, sig); };
  c.Unlink = [](const char* path) { return Trip("unlink") ? -1 : sys::SystemCalls().Unlink(path); };
  c.Write = [](int fd, const void* buf, size_t n) -> ssize_t {
    return Trip("write") ? -1 : sys::SystemCalls().Write(fd, buf, n);
  };
  c.Fsync = [](int fd) { return Trip("fsync") ? -1 : sys::SystemCalls().Fsync(fd); };
  c.Fchmod = [](int fd, mode_t mode) {
    return Trip("fchmod") ? -1 : sys::SystemCalls().Fchmod(fd, mode);
  };
  c.Close = [](int fd) {
    const int result = sys::SystemCalls().Close(fd);
    return Trip("close") ? -1 : result;
  };
  c.Rename = [](const char* from, const char* to) {
    return Trip("rename") ? -1 : sys::SystemCalls().Rename(from, to);
  };
  return c;
}

// Runs `step` with each of its calls failing in turn until one run makes no call fail; the
// calls failed, in the order they came. `check` looks at each run, told the call that failed.
std::vector<std::string> EachCallFailing(const std::function<void()>& step,
                                         const std::function<void(const std::string&)>& check) {
  std::vector<std::string> failedCalls;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("call " + std::to_string(failAt));
    const int descriptors = OpenDescriptors();
    seam = Seam{};
    seam.failAt = failAt;
    sys::Calls = Failing();
    step();
    sys::Calls = sys::SystemCalls();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "after the " << seam.failed << " failing";
    check(seam.failed);
    if (seam.failed.empty()) break;
    if (failedCalls.empty() || failedCalls.back() != seam.failed)
      failedCalls.push_back(seam.failed);
  }
  return failedCalls;
}

// A listing whose opendir or readdir fails is refused with the error; a status that cannot be
// had is the entry's problem; a link's target that cannot be read leaves it the error of its
// status. Nothing is left open, and a run without a failure lists the folder whole.
TEST(KatalogFolder, EachFailingCallIsRefusedOrTheEntrysProblem) {
  PhotoFolder photos;
  std::vector<FolderEntry> entries;
  bool listed = false;
  int err = 0;
  const std::vector<std::string> failed = EachCallFailing(
      [&] {
        listed = ListFolder(photos.folder, &entries);
        err = errno;
      },
      [&](const std::string& call) {
        if (call.empty()) {
          EXPECT_TRUE(listed);
          EXPECT_EQ(entries, kListed);
        } else if (call == "opendir" || call == "readdir") {
          EXPECT_FALSE(listed) << call;
          EXPECT_EQ(err, EIO) << call;
          EXPECT_TRUE(entries.empty()) << call;
        } else {
          // One entry's status or its link: every entry is there, that one may say a problem
          // it does not have (a folder among them); a closedir failing changes nothing.
          EXPECT_TRUE(listed) << call;
          size_t differ = 0;
          for (const FolderEntry& e : entries)
            if (std::find(kListed.begin(), kListed.end(), e) == kListed.end()) ++differ;
          EXPECT_LE(differ, 1u) << call;
          EXPECT_TRUE(entries.size() == kListed.size() ||
                      (entries.size() == kListed.size() + 1 && differ == 1))
              << call;
          for (const FolderEntry& e : kListed)
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                    [&](const FolderEntry& f) { return f.Name == e.Name; }))
                << call << ": " << e.Name << " missing";
        }
      });
  for (const char* call : {"opendir", "readdir", "stat", "lstat", "readlink", "closedir"})
    EXPECT_NE(std::find(failed.begin(), failed.end(), call), failed.end()) << call;
}

// ---- The temporaries of writers that no longer run --------------------------------------------

const std::string kPage = "Katalóg rastlín.html";

TEST(KatalogTemporaries, TheNameSaysItsWriter) {
  const struct {
    std::string entry;
    std::optional<std::pair<pid_t, unsigned long long>> writer;
  } cases[] = {
      {"." + kPage + ".1234.5678.AbCd12", std::pair<pid_t, unsigned long long>{1234, 5678}},
      {"." + kPage + ".1.0.000000", std::pair<pid_t, unsigned long long>{1, 0}},
      {"." + kPage + ".AbCd12", std::nullopt},  // the temporaries of earlier versions
      {"." + kPage + ".zaloha", std::nullopt},
      {"." + kPage + ".1234.5678", std::nullopt},
      {"." + kPage + ".1234.5678.AbCd1", std::nullopt},
      {"." + kPage + ".1234.5678.AbCd123", std::nullopt},
      {"." + kPage + ".1234.5678.AbC-12", std::nullopt},
      {"." + kPage + ".x.5678.AbCd12", std::nullopt},
      {"." + kPage + ".0.5678.AbCd12", std::nullopt},
      {"." + kPage + ".99999999999.5678.AbCd12", std::nullopt},
      {kPage + ".1234.5678.AbCd12", std::nullopt},
      {".Kontrola fotografií.html.1234.5678.AbCd12", std::nullopt},
      {"." + kPage + "1234.5678.AbCd12", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<TemporaryWriter> writer = WriterOfTemporary(c.entry, kPage);
    ASSERT_EQ(writer.has_value(), c.writer.has_value()) << c.entry;
    if (!writer) continue;
    EXPECT_EQ(writer->Pid, c.writer->first) << c.entry;
    EXPECT_EQ(writer->StartTime, c.writer->second) << c.entry;
  }
}

// /proc/PID/stat read by hand: the 22nd field, after the command's name in parentheses.
unsigned long long StartTimeByHand(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 22; ++i) fields >> field;
  unsigned long long started = 0;
  fields >> started;
  return started;
}

// A child that has ended: its process number runs no more.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(KatalogTemporaries, StartTimesOfProcesses) {
  EXPECT_EQ(ProcessStartTime(::getpid()), StartTimeByHand(::getpid()));
  EXPECT_EQ(ProcessStartTime(1), StartTimeByHand(1));
  EXPECT_EQ(ProcessStartTime(EndedProcess()), std::nullopt);
}

// A folder with the temporary of a writer that has ended, of one whose number another process
// has now, of this process (a writer at work), and files of like names.
// The same names in every such folder, so that a sweep meets its calls in the same order.
struct TemporaryNames {
  std::string ended = "." + kPage + "." + std::to_string(EndedProcess()) + ".77.AbCd12";
  std::string reused = "." + kPage + ".1." + std::to_string(StartTimeByHand(1) + 1) + ".XyZ789";
  std::string live = "." + kPage + "." + std::to_string(::getpid()) + "." +
                     std::to_string(StartTimeByHand(::getpid())) + ".Live00";
};
const TemporaryNames& Temporaries() {
  static const TemporaryNames names;
  return names;
}

struct OutputFolder {
  TempDir dir;
  std::string folder = dir.Path().string();
  std::string ended = Temporaries().ended;
  std::string reused = Temporaries().reused;
  std::string live = Temporaries().live;
  std::vector<std::string> likes = {"." + kPage + ".zaloha", "." + kPage + ".AbCd12", kPage,
                                    kPage + ".1.2.AbCd12", ".Kontrola fotografií.html.1.2.AbCd12"};
  OutputFolder() {
    for (const std::string& name : {ended, reused, live}) std::ofstream(dir / name) << "half";
    for (const std::string& name : likes) std::ofstream(dir / name) << "the user's";
    // A link of a temporary's name is no temporary of ours.
    fs::create_symlink(kPage, dir / ("." + kPage + ".1.2.Link00"));
  }
  std::vector<std::string> Left() const { return SortedNames(dir.Path()); }
  std::vector<std::string> AllBut(const std::vector<std::string>& removed) const {
    std::vector<std::string> names = {ended, reused, live, "." + kPage + ".1.2.Link00"};
    names.insert(names.end(), likes.begin(), likes.end());
    std::erase_if(names, [&](const std::string& n) {
      return std::find(removed.begin(), removed.end(), n) != removed.end();
    });
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(KatalogTemporaries, OnlyThoseOfWritersThatNoLongerRunAreRemoved) {
  OutputFolder out;
  std::vector<std::string> removed = RemoveAbandonedTemporaries(out.folder, kPage);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = {out.ended, out.reused};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  EXPECT_EQ(out.Left(), out.AllBut(expected));
  EXPECT_TRUE(RemoveAbandonedTemporaries(out.folder, kPage).empty());
}

// Each call of the removal failing in turn: what it removed is named and gone, and never
// anything but the two temporaries of writers that no longer run.
TEST(KatalogTemporaries, EachFailingCallRemovesNothingElse) {
  std::unique_ptr<OutputFolder> out;
  std::vector<std::string> removed;
  const std::vector<std::string> failed = EachCallFailing(
      [&] {
        out = std::make_unique<OutputFolder>();
        removed = RemoveAbandonedTemporaries(out->folder, kPage);
      },
      [&](const std::string& call) {
        for (const std::string& name : removed)
          EXPECT_TRUE(name == out->ended || name == out->reused) << call << ": " << name;
        EXPECT_EQ(out->Left(), out->AllBut(removed)) << call;
        if (call.empty()) {
          EXPECT_EQ(removed.size(), 2u);
        }
      });
  for (const char* call : {"opendir", "readdir", "kill", "open", "read", "lstat", "unlink"})
    EXPECT_NE(std::find(failed.begin(), failed.end(), call), failed.end())
        << call << " never failed; failed: " << ::testing::PrintToString(failed);
}

// The page's writer: the temporaries of writers that ended are gone before its own is made, its
// own is named after it, and once it is renamed into place nothing else is left.
TEST(KatalogTemporaries, TheWriterRemovesThemAndNamesItsOwn) {
  OutputFolder out;
  {
    AtomicFile page(out.folder, kPage);
    ASSERT_TRUE(page.Opened());
    EXPECT_EQ(page.Removed().size(), 2u);
    const std::string own = fs::path(page.Temporary()).filename().string();
    const std::optional<TemporaryWriter> writer = WriterOfTemporary(own, kPage);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Pid, ::getpid());
    EXPECT_EQ(writer->StartTime, StartTimeByHand(::getpid()));
    EXPECT_STREQ(AtomicFile::PendingTemporary(), page.Temporary().c_str());
    ASSERT_TRUE(page.Write("<p>new</p>") && page.Commit());
    EXPECT_STREQ(AtomicFile::PendingTemporary(), "");
  }
  std::ifstream written(out.dir / kPage);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "<p>new</p>");
  EXPECT_EQ(out.Left(), out.AllBut({out.ended, out.reused}));
}

// The page's writer with each of its calls failing in turn: the old page stays and nothing
// else is left where it fails (a failing sync of the folder after the rename aside, which
// comes when the new page is in place), the new page is there where it does not.
TEST(KatalogTemporaries, EachFailingCallOfTheWriterLeavesTheOldPageAlone) {
  std::unique_ptr<TempDir> dir;
  bool written = false;
  int error = 0;
  const std::string page(3 << 20, 'p');  // several writes
  const std::vector<std::string> failed = EachCallFailing(
      [&] {
        dir = std::make_unique<TempDir>();
        std::ofstream(*dir / kPage) << "the old page";
        AtomicFile out(dir->Path().string(), kPage);
        written = out.Opened() && out.Write(page) && out.Commit();
        error = out.Error();
      },
      [&](const std::string& call) {
        std::ifstream now(*dir / kPage);
        const std::string text(std::istreambuf_iterator<char>(now), {});
        EXPECT_EQ(SortedNames(dir->Path()), std::vector<std::string>{kPage}) << call;
        if (written) {
          EXPECT_EQ(text, page) << call;
        } else {
          EXPECT_EQ(text, "the old page") << call;
          EXPECT_EQ(error, EIO) << call;
        }
      });
  for (const char* call : {"opendir", "open", "write", "fchmod", "fsync", "close", "rename"})
    EXPECT_NE(std::find(failed.begin(), failed.end(), call), failed.end())
        << call << " never failed; failed: " << ::testing::PrintToString(failed);
}

}  // namespace
