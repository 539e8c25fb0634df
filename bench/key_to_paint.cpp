// SPDX-License-Identifier: GPL-3.0-or-later
// From a key to the photo on the screen, in the real program under an X server: keys are sent
// through XTest, the program's paints are watched through XDamage on its main window.
//
//   key_to_paint catalogue <folder>
//       writes into <folder> a catalogue of 47 plants, "Rastlina 01" ... "Rastlina 47", each
//       with a 12-megapixel photo-like JPEG, the odd ones baseline, the even ones progressive,
//       and a flat square of a colour of its own in the middle, by which the picture on the
//       screen tells which photo it is; and in <folder>/big a catalogue of three plants,
//       "Rastlina 00" with a valid 100-megapixel progressive JPEG (10000 x 10000, about 60 MB,
//       within the 64 MiB the picture reads) and two with photos of the first catalogue.
//       Photos already there are kept, so that a second run starts at once.
//   key_to_paint measure [keys]
//       on $DISPLAY, with the program started in such a folder: waits for its main window,
//       selects the first plant, then
//       - single keys: Down, then a wait until the picture has been repainted and has stayed
//         still for 300 ms; `keys` times (default all 46), photo by photo;
//       - a held Down: Home, then 46 presses of Down at 30 a second, as the keyboard's
//         autorepeat sends them, and a wait until the picture shows the last photo and has
//         stayed still for 1 s.
//       Prints what it saw, then "sample" and "result" lines for `compare`.
//   key_to_paint big
//       on $DISPLAY, with the program started in <folder>/big: a click on the last plant (which
//       finds the picture and the list's rows), Home, which selects the 100 MP photo, and 50 ms
//       later Down to the next plant, while that photo decodes. Prints how long each key waited for
//       the list to show it (the first repaint of the list after Home; the first after which
//       the next plant's row is drawn selected), the time from Down to the next plant's photo
//       on the screen, and "result" lines for `compare`.
//       With either, RASTLINY_KEY_TO_PAINT_TRACE=1 adds every damage rectangle and key on the
//       standard error.
//   key_to_paint compare <before>... -- <after>...
//       the output of the runs of two programs (or of one with two settings) side by side,
//       beside the goals: the single keys pooled over the runs of a side, the held Down's
//       worst run.
//
// A repaint of the picture is a set of damage rectangles that together cover the whole
// picture: Qt may send one paint as several rectangles, and the picture is shown only when
// the last of them has arrived. The picture's place is found from the first paint after the
// Home key: the damage rectangles at least 600 pixels wide (nothing else in the window is
// that wide) span it. A key's latency is from the moment the key went out to the last full
// repaint before the picture went still; the colour in the picture's middle then says whether
// the right photo is shown. Beside it stands the CPU time the program's threads took for the
// key (the window's _NET_WM_PID, /proc/<pid>/task/*/schedstat): the time to the screen grows
// with whatever else the machine runs, the program's own work much less.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/coefficients_floor.h"
#include "data/plant_record.h"
#include "tests/fixtures/jpeg_fixtures.h"

namespace {

constexpr int kPlants = 47;
// The keys of the held Down that stops mid-list.
constexpr int kHeldMidKeys = 30;
constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;
// The square of the photo's own colour, on JPEG block boundaries so that it stays flat.
constexpr int kSquareLeft = 1600, kSquareRight = 2400, kSquareTop = 1104, kSquareBottom = 1904;
// The 100-megapixel photo of the second catalogue, with a square of a colour no other photo
// has (that of a 48th plant).
constexpr int kBigPhoto = kPlants + 1;
constexpr int kBigSide = 10000;
constexpr int kBigSquareFirst = 4000, kBigSquareEnd = 6000;
// The second catalogue's plants after the big one: their photos are those of the first's.
constexpr int kBigNext = 2, kBigLast = 3;
// The time from selecting the big photo to the key that leaves it.
constexpr auto kBigKeyDelay = std::chrono::milliseconds(50);
const char* const kWindowName = "Databáza rastlín";

std::string PlantName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "Rastlina %02d", n);
  return name;
}

bool Progressive(int n) {
  return n % 2 == 0;
}

jpeg_fixtures::Rgb PhotoColour(int n) {
  const int i = n - 1;
  return {uint8_t(40 + 60 * (i % 4)), uint8_t(40 + 60 * (i / 4 % 4)), uint8_t(40 + 60 * (i / 16))};
}

// ---- The catalogue -------------------------------------------------------------------------

// The data file `file` with a plant of each number of `plants`, named and described by `name`
// and `characteristics`.
template <typename Name, typename Characteristics>
void WriteRecords(const std::filesystem::path& file, const std::vector<int>& plants, Name name,
                  Characteristics characteristics) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const int n : plants) {
    TPlantRecord r{};
    StoreFields(r, {.LatinName = "Planta numero " + std::to_string(n),
                    .SlovakName = name(n),
                    .LatinFamily = "Rosaceae",
                    .SlovakFamily = "ružovité"_ansi,
                    .Characteristics = characteristics(n),
                    .FlowerColor = "biela"});
    const auto bytes = RecordBytes(r);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The data file `file` with a plant of each number in `plants` (0: the 100 MP photo's).
void WriteList(const std::filesystem::path& file, const std::vector<int>& plants) {
  WriteRecords(file, plants, PlantName, [](int n) {
    const bool progressive = n == 0 || Progressive(n);
    return std::string(progressive ? "Progresívna"_ansi : "Základná"_ansi) +
           (n == 0 ? " fotografia 10000 x 10000." : " fotografia 4000 x 3000.");
  });
}

// Into <folder>/big: the list, the 100 MP photo (made once) and links to two photos of the
// first catalogue.
void MakeBigCatalogue(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path big = folder / "big";
  fs::create_directories(big / "Fotky");
  WriteList(big / "Zoznam", {0, kBigNext, kBigLast});
  for (const int n : {kBigNext, kBigLast}) {
    const fs::path photo = big / "Fotky" / (PlantName(n) + ".jpg");
    if (fs::exists(photo)) continue;
    const fs::path original = folder / "Fotky" / (PlantName(n) + ".jpg");
    std::error_code error;
    fs::create_hard_link(original, photo, error);
    if (error) fs::copy_file(original, photo);
  }
  const fs::path photo = big / "Fotky" / (PlantName(0) + ".jpg");
  if (fs::exists(photo)) return;
  std::printf("making %s\n", photo.c_str());
  std::fflush(stdout);
  const auto rows = jpeg_fixtures::PhotoLikeRows(kBigSide, kBigSide, 16, 100);
  const jpeg_fixtures::Rgb c = PhotoColour(kBigPhoto);
  fs::path partial = photo;
  partial += ".partial";
  jpeg_fixtures::MakeJpegStreamed(
      kBigSide, kBigSide,
      [&](int y, uint8_t* row) {
        rows(y, row);
        if (y < kBigSquareFirst || y >= kBigSquareEnd) return;
        for (uint8_t* p = row + size_t(kBigSquareFirst) * 3; p < row + size_t(kBigSquareEnd) * 3;
             p += 3) {
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
        }
      },
      partial, "-quality 92 -sample 1x1 -progressive");
  // The program reads at most 64 MiB: a larger photo would be refused, not decoded.
  const auto size = fs::file_size(partial);
  if (size > uintmax_t{64} * 1024 * 1024) {
    fs::remove(partial);
    throw std::runtime_error("the 100 MP photo came out at " + std::to_string(size) +
                             " bytes, more than the 64 MiB the program reads");
  }
  fs::rename(partial, photo);
}

// ---- The catalogues at full size: 1000 plants ----------------------------------------------

constexpr int kFullPlants = 1000;
// In "few", the first plants have photos; the folder also holds camera files not yet renamed.
constexpr int kFewPhotos = 10;
constexpr int kCameraFiles = 1000;
// The keys of the held Down in "full".
constexpr int kFullHeldKeys = 200;

std::string FullPlantName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "Rastlina %04d", n);
  return name;
}

// The photo of the first catalogue that plant n of "full" shows: they repeat, each as a file
// of its own.
int FullPhoto(int n) {
  return (n - 1) % kPlants + 1;
}

// The data file `file` of kFullPlants plants, the first `photos` of them with photos.
void WriteFullList(const std::filesystem::path& file, int photos) {
  std::vector<int> plants;
  for (int n = 1; n <= kFullPlants; ++n) plants.push_back(n);
  WriteRecords(file, plants, FullPlantName, [photos](int n) {
    return std::string(n <= photos ? "Fotografia 4000 x 3000." : "Bez fotografie.");
  });
}

// Into <folder>/full: 1000 plants, each with a photo, copies of the first catalogue's (files of
// their own, since the picture keeps its pictures by the file's identity); into <folder>/few:
// 1000 plants of which the first kFewPhotos have photos, beside kCameraFiles camera files
// (IMG_0001.jpg ...) that no plant is named after.
void MakeFullCatalogues(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path full = folder / "full", few = folder / "few";
  fs::create_directories(full / "Fotky");
  fs::create_directories(few / "Fotky");
  WriteFullList(full / "Zoznam", kFullPlants);
  WriteFullList(few / "Zoznam", kFewPhotos);
  bool said = false;
  for (int n = 1; n <= kFullPlants; ++n) {
    const fs::path photo = full / "Fotky" / (FullPlantName(n) + ".jpg");
    if (fs::exists(photo)) continue;
    if (!said) std::printf("copying the photos of %s\n", full.c_str());
    said = true;
    std::fflush(stdout);
    fs::path partial = photo;
    partial += ".partial";
    fs::copy_file(folder / "Fotky" / (PlantName(FullPhoto(n)) + ".jpg"), partial,
                  fs::copy_options::overwrite_existing);
    fs::rename(partial, photo);
  }
  const auto link = [](const fs::path& from, const fs::path& to) {
    if (fs::exists(to)) return;
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) fs::copy_file(from, to);
  };
  for (int n = 1; n <= kFewPhotos; ++n)
    link(folder / "Fotky" / (PlantName(n) + ".jpg"), few / "Fotky" / (FullPlantName(n) + ".jpg"));
  for (int n = 1; n <= kCameraFiles; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", n);
    link(folder / "pozadie.jpg", few / "Fotky" / name);
  }
}

void MakeCatalogue(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "Fotky");
  std::vector<int> plants;
  for (int n = 1; n <= kPlants; ++n) plants.push_back(n);
  WriteList(folder / "Zoznam", plants);
  const fs::path background = folder / "pozadie.jpg";
  if (!fs::exists(background))
    jpeg_fixtures::MakeJpeg(jpeg_fixtures::Quadrants(320, 224), background, "-quality 90");

  for (int n = 1; n <= kPlants; ++n) {
    const fs::path photo = folder / "Fotky" / (PlantName(n) + ".jpg");
    if (fs::exists(photo)) continue;
    std::printf("making %s\n", photo.c_str());
    std::fflush(stdout);
    jpeg_fixtures::Raster raster =
        jpeg_fixtures::PhotoLike(kPhotoWidth, kPhotoHeight, 16, uint32_t(n));
    const jpeg_fixtures::Rgb c = PhotoColour(n);
    for (int y = kSquareTop; y < kSquareBottom; ++y) {
      uint8_t* p = raster.bytes.data() + (size_t(y) * kPhotoWidth + kSquareLeft) * 3;
      for (int x = kSquareLeft; x < kSquareRight; ++x, p += 3) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    }
    // Written under another name first, so that an interrupted run leaves no half photo that
    // the next run would keep.
    fs::path partial = photo;
    partial += ".partial";
    jpeg_fixtures::MakeJpegStreamed(
        kPhotoWidth, kPhotoHeight,
        [&](int y, uint8_t* row) {
          std::memcpy(row, raster.bytes.data() + size_t(y) * kPhotoWidth * 3,
                      size_t(kPhotoWidth) * 3);
        },
        partial, Progressive(n) ? "-quality 90 -progressive" : "-quality 90");
    fs::rename(partial, photo);
  }
  MakeBigCatalogue(folder);
  MakeFullCatalogues(folder);
}

// ---- Watching the window -------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Which pixels of the picture the damage since the last full repaint has covered.
class Coverage {
 public:
  explicit Coverage(Rect area)
      : area_(area), covered_(size_t(area.width) * size_t(area.height)), left_(covered_.size()) {}

  // Marks the part of r inside the picture; true when that completes a repaint of all of it,
  // which starts the next.
  bool Add(const Rect& r) {
    const int x0 = std::max(r.x, area_.x), x1 = std::min(r.x + r.width, area_.x + area_.width);
    const int y0 = std::max(r.y, area_.y), y1 = std::min(r.y + r.height, area_.y + area_.height);
    for (int y = y0; y < y1; ++y) {
      auto* row = covered_.data() + size_t(y - area_.y) * size_t(area_.width);
      for (int x = x0; x < x1; ++x) {
        if (row[x - area_.x] != 0) continue;
        row[x - area_.x] = 1;
        --left_;
      }
    }
    if (left_ != 0) return false;
    std::fill(covered_.begin(), covered_.end(), 0);
    left_ = covered_.size();
    return true;
  }

 private:
  Rect area_;
  std::vector<uint8_t> covered_;
  size_t left_;
};

class Session {
 public:
  Session() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
    int error = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error))
      throw std::runtime_error("the X server has no DAMAGE extension");
    if (!XTestQueryExtension(display_, &error, &error, &major, &minor))
      throw std::runtime_error("the X server has no XTEST extension");
    window_ = FindWindow(std::chrono::seconds(20));
    pid_ = WindowPid();
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    visual_ = *attributes.visual;
    damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
    XSync(display_, False);
    down_ = XKeysymToKeycode(display_, XK_Down);
    up_ = XKeysymToKeycode(display_, XK_Up);
    home_ = XKeysymToKeycode(display_, XK_Home);
    pageDown_ = XKeysymToKeycode(display_, XK_Next);
    end_ = XKeysymToKeycode(display_, XK_End);
    if (down_ == 0 || home_ == 0) throw std::runtime_error("no key code for Down or Home");
  }
  ~Session() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A press and release of `key`; the time the press went out.
  Clock::time_point Key(KeyCode key) {
    XTestFakeKeyEvent(display_, key, True, 0);
    XFlush(display_);
    const Clock::time_point sent = Clock::now();
    if (trace_) std::fprintf(stderr, "key    %9.1f ms\n", Ms(sent - born_));
    XTestFakeKeyEvent(display_, key, False, 0);
    XFlush(display_);
    return sent;
  }
  KeyCode Down() const { return down_; }
  KeyCode Up() const { return up_; }
  KeyCode Home() const { return home_; }

  // A left click at (x, y) of the window.
  void Click(int x, int y) {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }

  struct Painted {
    Clock::time_point at;
    Rect rect;
  };

  // Takes in damage until `until`.
  void Wait(Clock::time_point until) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != damageEvent_ + XDamageNotify) continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (trace_)
          std::fprintf(stderr, "damage %9.1f ms  %dx%d+%d+%d\n", Ms(Clock::now() - born_),
                       notify.area.width, notify.area.height, notify.area.x, notify.area.y);
        damages_.push_back(
            {Clock::now(), {notify.area.x, notify.area.y, notify.area.width, notify.area.height}});
      }
      const auto now = Clock::now();
      if (now >= until) return;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      ::poll(&fd, 1, int(std::min<long long>(left, 1000)));
    }
  }

  // Takes in damage until some that `touches` accepts has come and then none for `quiet`, or
  // until `limit`. With `fromNow` the quiet may begin at once, without such damage first.
  template <typename Touches>
  void WaitQuiet(Clock::duration quiet, Clock::time_point limit, Touches touches,
                 bool fromNow = false) {
    std::optional<Clock::time_point> last;
    if (fromNow) last = Clock::now();
    for (size_t seen = damages_.size();;) {
      const auto now = Clock::now();
      if (now >= limit || (last && *last + quiet <= now)) return;
      Wait(std::min(limit, last ? *last + quiet : now + std::chrono::milliseconds(10)));
      for (; seen < damages_.size(); ++seen)
        if (touches(damages_[seen].rect)) last = damages_[seen].at;
    }
  }

  const std::vector<Painted>& Damages() const { return damages_; }

  // The colour at (x, y) of the window, 0xRRGGBB.
  jpeg_fixtures::Rgb Pixel(int x, int y) { return Region(x, y, 1, 1)[0]; }

  // The colours of the width x height pixels at (x, y) of the window, row by row.
  std::vector<jpeg_fixtures::Rgb> Region(int x, int y, int width, int height) {
    XImage* image =
        XGetImage(display_, window_, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("cannot read the window's pixels");
    std::vector<jpeg_fixtures::Rgb> colours;
    colours.reserve(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        auto channel = [&](unsigned long mask) {
          if (mask == 0) return uint8_t(0);
          int shift = 0;
          while (((mask >> shift) & 1) == 0) ++shift;
          const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
          return uint8_t(value * 255 / top);
        };
        colours.push_back(
            {channel(visual_.red_mask), channel(visual_.green_mask), channel(visual_.blue_mask)});
      }
    }
    XDestroyImage(image);
    return colours;
  }

  // The CPU time the program's threads have had so far, from the kernel's scheduler
  // statistics (nanoseconds, unlike the clock ticks of /proc/<pid>/stat); -1 when the window
  // names no process of this machine.
  double CpuMs() const {
    if (pid_ <= 0) return -1;
    double ns = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream in(task.path() / "schedstat");
      double run = 0;
      if (in >> run) ns += run;
    }
    return error ? -1 : ns / 1e6;
  }

  // The program's resident memory in MB (VmRSS); -1 when the window names no process here.
  double ResidentMb() const {
    if (pid_ <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return -1;
  }

  KeyCode PageDown() const { return pageDown_; }
  KeyCode End() const { return end_; }

  int Width() {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes.width;
  }
  int Height() {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes.height;
  }

 private:
  // The process id the window gives in _NET_WM_PID, when its machine is this one.
  long WindowPid() {
    const Atom netPid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display_, window_, netPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  // The viewable window named kWindowName, searched for until `patience` has passed.
  Window FindWindow(Clock::duration patience) {
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const auto limit = Clock::now() + patience;
    for (;;) {
      if (const std::optional<Window> found = Search(DefaultRootWindow(display_), netName, utf8, 0))
        return *found;
      if (Clock::now() >= limit)
        throw std::runtime_error(std::string("no window \"") + kWindowName + "\" appeared");
      ::poll(nullptr, 0, 100);
    }
  }

  std::optional<Window> Search(Window w, Atom netName, Atom utf8, int depth) {
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* name = nullptr;
    bool match = false;
    if (XGetWindowProperty(display_, w, netName, 0, 256, False, utf8, &type, &format, &count,
                           &after, &name) == Success &&
        name != nullptr) {
      match = std::string(reinterpret_cast<char*>(name), count) == kWindowName;
      XFree(name);
    }
    if (match) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable)
        return w;
    }
    if (depth >= 3) return std::nullopt;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    std::optional<Window> found;
    if (XQueryTree(display_, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i)
        found = Search(children[i], netName, utf8, depth + 1);
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  long pid_ = 0;
  Visual visual_{};
  int damageEvent_ = 0;
  Damage damage_ = 0;
  KeyCode down_ = 0, up_ = 0, home_ = 0, pageDown_ = 0, end_ = 0;
  std::vector<Painted> damages_;
  // RASTLINY_KEY_TO_PAINT_TRACE=1: every damage rectangle on the standard error, timed from
  // the start.
  bool trace_ = std::getenv("RASTLINY_KEY_TO_PAINT_TRACE") != nullptr;
  Clock::time_point born_ = Clock::now();
};

int Distance(jpeg_fixtures::Rgb a, jpeg_fixtures::Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The photo whose colour is nearest to c (kBigPhoto: the 100 MP one); 0 when none is near.
int PhotoOfColour(jpeg_fixtures::Rgb c) {
  int best = 0, bestDistance = 1 << 30;
  for (int n = 1; n <= kBigPhoto; ++n) {
    const int d = Distance(PhotoColour(n), c);
    if (d < bestDistance) {
      best = n;
      bestDistance = d;
    }
  }
  return bestDistance <= 45 ? best : 0;
}

const char* const kKinds[2] = {"baseline", "progressive"};

struct Summary {
  double median = 0, min = 0, max = 0;
  size_t count = 0;
};

Summary Summarise(std::vector<double> v) {
  Summary s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

// The picture's place, from the damage since index `from` of a key (`what`) that repainted
// it: the rectangles at least 600 pixels wide (nothing else in the window is that wide) span
// it. Nothing, after saying so, when there were none.
std::optional<Rect> PictureArea(const Session& x, size_t from, const char* what) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (size_t i = from; i < x.Damages().size(); ++i) {
    const Rect& r = x.Damages()[i].rect;
    if (r.width < 600) continue;
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width);
    y1 = std::max(y1, r.y + r.height);
  }
  if (x1 >= 0) return Rect{x0, y0, x1 - x0, y1 - y0};
  std::fprintf(stderr, "key_to_paint: %s painted no picture; the damage seen:\n", what);
  for (size_t i = from; i < x.Damages().size(); ++i) {
    const Rect& r = x.Damages()[i].rect;
    std::fprintf(stderr, "  %dx%d+%d+%d\n", r.width, r.height, r.x, r.y);
  }
  return std::nullopt;
}

std::optional<Rect> FirstPlantShown(Session& x, int firstPhoto);

int Measure(int keys) {
  Session x;
  const auto settle = [&](Clock::duration quiet) {
    x.WaitQuiet(
        quiet, Clock::now() + std::chrono::seconds(30), [](const Rect&) { return true; }, true);
  };
  const std::optional<Rect> found = FirstPlantShown(x, 1);
  if (!found) return 1;
  const Rect area = *found;
  const int middleX = area.x + area.width / 2, middleY = area.y + area.height / 2;
  std::printf("window %d px wide; picture %dx%d at %d,%d\n", x.Width(), area.width, area.height,
              area.x, area.y);
  size_t from = 0;
  const auto inPicture = [&](const Rect& r) { return Overlap(area, r); };

  // The full repaints of the picture among the damage from index `since` on.
  const auto repaints = [&](size_t since) {
    Coverage coverage(area);
    std::vector<Clock::time_point> times;
    for (size_t i = since; i < x.Damages().size(); ++i)
      if (coverage.Add(x.Damages()[i].rect)) times.push_back(x.Damages()[i].at);
    return times;
  };

  // Single keys.
  std::vector<double> latency[2], cpu[2];
  std::string samples;
  int wrong = 0, missing = 0, extra = 0;
  double residentFirst = -1;
  keys = std::clamp(keys, 0, kPlants - 1);
  for (int k = 1; k <= keys; ++k) {
    from = x.Damages().size();
    const double cpuBefore = x.CpuMs();
    const auto sent = x.Key(x.Down());
    x.WaitQuiet(std::chrono::milliseconds(300), sent + std::chrono::seconds(10), inPicture);
    const double cpuAfter = x.CpuMs();
    const auto times = repaints(from);
    const int shown = PhotoOfColour(x.Pixel(middleX, middleY));
    if (times.empty()) {
      ++missing;
      std::printf("  Down %2d: no repaint of the picture\n", k);
      continue;
    }
    if (shown != k + 1) {
      ++wrong;
      std::printf("  Down %2d: the picture shows photo %d, not %d\n", k, shown, k + 1);
      continue;
    }
    if (times.size() > 1) ++extra;
    if (k == 4) {  // the first few photos seen, and the memory given back when idle
      x.Wait(Clock::now() + std::chrono::seconds(1));
      residentFirst = x.ResidentMb();
    }
    const int kind = Progressive(k + 1) ? 1 : 0;
    latency[kind].push_back(Ms(times.back() - sent));
    const double cpuTaken = cpuBefore >= 0 && cpuAfter >= 0 ? cpuAfter - cpuBefore : -1;
    if (cpuTaken >= 0) cpu[kind].push_back(cpuTaken);
    samples += "sample " + std::string(kKinds[kind]) + " " + std::to_string(latency[kind].back()) +
               " " + std::to_string(cpuTaken) + "\n";
  }
  std::printf("single Down, from the key to the photo's last full repaint:\n");
  for (int kind = 0; kind < 2; ++kind) {
    const Summary s = Summarise(latency[kind]);
    const Summary c = Summarise(cpu[kind]);
    std::printf(
        "  %-11s  %2zu keys  median %7.1f ms  min %7.1f  max %7.1f;"
        "  the program's CPU time per key: median %6.1f ms\n",
        kKinds[kind], s.count, s.median, s.min, s.max, c.median);
  }
  if (wrong + missing + extra > 0)
    std::printf("  %d keys showed a wrong photo, %d no repaint, %d more than one repaint\n", wrong,
                missing, extra);

  // A held Down from the first plant, at 30 keys a second: through the other 46, and one that
  // stops at plant 31, mid-list, where no decode ahead was aimed at the end.
  struct Held {
    int keys = 0, during = 0, shown = 0, wanted = 0;
    double hold = 0, longestGap = 0, toFinal = -1, cpu = 0;
  };
  const auto holdDown = [&](int downKeys) {
    Held h;
    h.keys = downKeys;
    h.wanted = downKeys + 1;
    x.Key(x.Home());
    settle(std::chrono::seconds(1));
    from = x.Damages().size();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / 30;
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    const double cpuBefore = x.CpuMs();
    Clock::time_point firstKey{}, lastKey{};
    for (int k = 0; k < downKeys; ++k) {
      x.Wait(start + k * period);
      lastKey = x.Key(x.Down());
      if (k == 0) firstKey = lastKey;
    }
    // The picture still for a second, and the last photo in it: a program busy with the queued
    // keys may leave the picture still for longer than that before it shows the next.
    const auto limit = lastKey + std::chrono::seconds(120);
    while (h.shown != h.wanted && Clock::now() < limit) {
      x.WaitQuiet(std::chrono::seconds(1), limit, inPicture, true);
      h.shown = PhotoOfColour(x.Pixel(middleX, middleY));
    }
    h.cpu = x.CpuMs() - cpuBefore;
    const auto times = repaints(from);
    Clock::time_point previous = firstKey;
    for (const auto t : times) {
      if (t > lastKey) break;
      ++h.during;
      h.longestGap = std::max(h.longestGap, Ms(t - previous));
      previous = t;
    }
    h.longestGap = std::max(h.longestGap, Ms(lastKey - previous));
    h.hold = Ms(lastKey - firstKey);
    h.toFinal = times.empty() ? -1 : Ms(times.back() - lastKey);
    std::printf(
        "held Down, %d keys in %.0f ms: %d repaints while held (longest wait %.0f ms), %zu "
        "after;\n"
        "  the last photo %.1f ms after the last key; the picture shows photo %d (of %d);\n"
        "  the program's CPU time from the first key to the last photo: %.0f ms\n",
        downKeys, h.hold, h.during, h.longestGap, times.size() - size_t(h.during), h.toFinal,
        h.shown, h.wanted, h.cpu);
    return h;
  };
  const Held held = holdDown(kPlants - 1);
  const Held heldMid = holdDown(kHeldMidKeys);

  // The resident memory after every photo was seen once singly and once held (up to 92).
  x.Wait(Clock::now() + std::chrono::seconds(1));
  const double residentAll = x.ResidentMb();
  std::printf("resident memory: %.1f MB after the first 5 photos, %.1f MB after %d\n",
              residentFirst, residentAll, keys + kPlants - 1);

  // PageDown from the first plant: each to a plant a page further on, which neither the
  // pictures kept nor the one decoded ahead hold.
  x.Key(x.Home());
  settle(std::chrono::seconds(1));
  std::vector<double> far;
  int previousPhoto = PhotoOfColour(x.Pixel(middleX, middleY));
  for (int k = 0; k < 3; ++k) {
    from = x.Damages().size();
    const auto sent = x.Key(x.PageDown());
    x.WaitQuiet(std::chrono::milliseconds(600), sent + std::chrono::seconds(10), inPicture);
    const auto pageTimes = repaints(from);
    const int now = PhotoOfColour(x.Pixel(middleX, middleY));
    if (pageTimes.empty() || now == previousPhoto || now == 0) {
      std::printf("  PageDown %d: the picture did not change to another photo\n", k + 1);
      continue;
    }
    far.push_back(Ms(pageTimes.back() - sent));
    std::printf("  PageDown %d: photo %d after %.1f ms\n", k + 1, now, far.back());
    previousPhoto = now;
  }
  const Summary farSummary = Summarise(far);

  std::fputs(samples.c_str(), stdout);
  std::printf("result resident_first %.1f\nresult resident_all %.1f\n", residentFirst, residentAll);
  std::printf("result far_key_median %.1f\nresult far_key_max %.1f\n", farSummary.median,
              farSummary.max);
  std::printf("result single_wrong %d\n", wrong + missing);
  for (const auto& [prefix, h] : {std::pair{"held", held}, std::pair{"held_mid", heldMid}}) {
    std::printf("result %s_ms %.0f\nresult %s_repaints %d\nresult %s_longest_wait %.0f\n", prefix,
                h.hold, prefix, h.during, prefix, h.longestGap);
    std::printf("result %s_last_key_to_photo %.1f\nresult %s_final_photo %d\n", prefix, h.toFinal,
                prefix, h.shown);
    std::printf("result %s_cpu %.0f\n", prefix, h.cpu);
  }
  return wrong + missing == 0 && held.shown == held.wanted && heldMid.shown == heldMid.wanted ? 0
                                                                                              : 1;
}

// The second catalogue: Home selects the 100 MP photo, Down leaves it kBigKeyDelay later.
int MeasureBig() {
  Session x;
  const auto settle = [&](Clock::duration quiet) {
    x.WaitQuiet(
        quiet, Clock::now() + std::chrono::seconds(30), [](const Rect&) { return true; }, true);
  };
  // The list: the first run of one colour at least 150 pixels long down the window at x = 150,
  // its rows: the bands of dark pixels (the names) at its left. A click on the last plant's
  // name gives the list the keyboard and shows that plant (nothing after it to decode ahead),
  // from which the picture's place is found and, from its row drawn selected, the list's rows.
  // (A key into a list without a current row would select the first.)
  settle(std::chrono::milliseconds(500));
  constexpr int kNear = 40;
  int listTop = -1, listBottom = -1;
  {
    const int windowHeight = std::min(x.Height(), 600);
    const std::vector<jpeg_fixtures::Rgb> column = x.Region(150, 0, 1, windowHeight);
    for (int y = 1, start = 0; y <= windowHeight; ++y) {
      if (y < windowHeight && Distance(column[size_t(y)], column[size_t(start)]) <= 3) continue;
      if (y - start >= 150) {
        listTop = start;
        listBottom = y;
        break;
      }
      start = y;
    }
  }
  std::vector<int> names;  // the middle of each band of dark pixels
  if (listTop >= 0) {
    constexpr int kLeft = 18, kWidth = 100;
    const std::vector<jpeg_fixtures::Rgb> band =
        x.Region(kLeft, listTop, kWidth, listBottom - listTop);
    int start = -1;
    for (int row = 0; row <= listBottom - listTop; ++row) {
      bool dark = false;
      for (int column = 0; row < listBottom - listTop && column < kWidth && !dark; ++column) {
        const jpeg_fixtures::Rgb c = band[size_t(row) * kWidth + size_t(column)];
        dark = c.r + c.g + c.b < 300;
      }
      if (dark && start < 0) start = row;
      if (!dark && start >= 0) {
        names.push_back(listTop + (start + row) / 2);
        start = -1;
      }
    }
  }
  if (names.size() != 3) {
    std::fprintf(stderr, "key_to_paint: found %zu names in a list at %d..%d, not 3\n", names.size(),
                 listTop, listBottom);
    return 1;
  }
  const size_t fromClick = x.Damages().size();
  x.Click(60, names[2]);
  settle(std::chrono::seconds(1));
  const std::optional<Rect> found = PictureArea(x, fromClick, "a click on the last plant");
  if (!found) return 1;
  const Rect area = *found;
  const int middleX = area.x + area.width / 2, middleY = area.y + area.height / 2;
  if (const int shown = PhotoOfColour(x.Pixel(middleX, middleY)); shown != kBigLast) {
    std::fprintf(
        stderr,
        "key_to_paint: after a click on the last plant the picture shows photo %d, not %d\n", shown,
        kBigLast);
    return 1;
  }
  // The list stands left of the picture, as high as it is placed: 273 x 281 pixels at 280 to
  // the left of the picture's 969 pixels wide.
  const double scale = area.width / 969.0;
  const Rect list{area.x - int(std::lround(280 * scale)), area.y, int(std::lround(273 * scale)),
                  int(std::lround(281 * scale))};
  const int columnX = list.x + list.width * 85 / 100;  // right of the names, left of a scrollbar
  const std::vector<jpeg_fixtures::Rgb> column = x.Region(columnX, list.y, 1, list.height);
  const jpeg_fixtures::Rgb base = column[column.size() - 6];  // below the rows
  int top = -1, height = 0;
  for (int i = 3; i + 3 < int(column.size()); ++i) {
    if (Distance(column[size_t(i)], base) <= kNear) {
      if (top >= 0) break;
      continue;
    }
    if (top < 0) top = i;
    height = i - top + 1;
  }
  // The last of three rows: two rows above it.
  if (top < 0 || height < 6 || top + 4 < 2 * height) {
    std::fprintf(stderr,
                 "key_to_paint: no row of the list at %d,%d (%dx%d) is drawn selected after the "
                 "click (%d pixels from %d)\n",
                 list.x, list.y, list.width, list.height, height, top);
    return 1;
  }
  const jpeg_fixtures::Rgb highlight = column[size_t(top) + size_t(height / 2)];
  const Rect nextRow{list.x, list.y + top - height, list.width, height};
  const int nextRowMiddle = nextRow.y + height / 2;
  const auto nextRowSelected = [&] {
    return Distance(x.Pixel(columnX, nextRowMiddle), highlight) <= kNear;
  };
  if (nextRowSelected()) {
    std::fprintf(stderr, "key_to_paint: the list's second row is drawn selected before Down\n");
    return 1;
  }
  std::printf("window %d px wide; picture %dx%d at %d,%d; list rows %d px high from %d\n",
              x.Width(), area.width, area.height, area.x, area.y, height,
              list.y + top - 2 * height);

  // Home: the 100 MP photo; Down while it decodes. The list answers a key when it is repainted
  // at all (Home), or when the next plant's row is drawn selected (Down).
  const double cpuBefore = x.CpuMs();
  const size_t fromHome = x.Damages().size();
  const auto homeSent = x.Key(x.Home());
  x.Wait(homeSent + kBigKeyDelay);
  const size_t fromDown = x.Damages().size();
  const auto downSent = x.Key(x.Down());
  const auto limit = downSent + std::chrono::seconds(120);
  std::optional<Clock::time_point> homeAnswered, downAnswered;
  for (size_t seen = fromHome; !downAnswered && Clock::now() < limit;) {
    for (; seen < x.Damages().size() && !downAnswered; ++seen) {
      const Session::Painted& d = x.Damages()[seen];
      if (!homeAnswered && Overlap(d.rect, list)) homeAnswered = d.at;
      if (seen >= fromDown && Overlap(d.rect, nextRow) && nextRowSelected()) downAnswered = d.at;
    }
    if (!downAnswered) x.Wait(Clock::now() + std::chrono::milliseconds(2));
  }
  // Then the next plant's photo, and the picture still for a second.
  const auto inPicture = [&](const Rect& r) { return Overlap(area, r); };
  int shown = 0;
  do {
    x.WaitQuiet(std::chrono::seconds(1), limit, inPicture, true);
    shown = PhotoOfColour(x.Pixel(middleX, middleY));
  } while (shown != kBigNext && Clock::now() < limit);
  const double cpu = x.CpuMs() - cpuBefore;
  Coverage coverage(area);
  std::optional<Clock::time_point> lastRepaint;
  for (size_t i = fromDown; i < x.Damages().size(); ++i)
    if (coverage.Add(x.Damages()[i].rect)) lastRepaint = x.Damages()[i].at;

  const auto since = [](const std::optional<Clock::time_point>& t, Clock::time_point from) {
    return t ? Ms(*t - from) : -1.0;
  };
  const double homeWait = since(homeAnswered, homeSent), downWait = since(downAnswered, downSent);
  const double toPhoto = shown == kBigNext ? since(lastRepaint, downSent) : -1.0;
  std::printf(
      "the 100 MP progressive photo selected (Home), then Down %.0f ms later:\n"
      "  the list answered Home after %.1f ms, Down after %.1f ms (-1: not at all);\n"
      "  the next plant's photo %.1f ms after Down; the picture shows photo %d (of %d);\n"
      "  the program's CPU time from Home to the next photo: %.0f ms\n",
      Ms(downSent - homeSent), homeWait, downWait, toPhoto, shown, kBigNext, cpu);
  std::printf("result big_home_wait %.1f\nresult big_key_wait %.1f\n", homeWait, downWait);
  std::printf("result big_key_to_photo %.1f\nresult big_cpu %.0f\n", toPhoto, cpu);
  return downAnswered && shown == kBigNext ? 0 : 1;
}

// ---- The catalogues at full size -----------------------------------------------------------

// The program's window with the first plant selected: the window's first paints, a click into
// the list, which gives it the keyboard, and Home. The picture's place, or nothing when Home
// painted none or the picture does not show `firstPhoto`.
std::optional<Rect> FirstPlantShown(Session& x, int firstPhoto) {
  const auto settle = [&](Clock::duration quiet) {
    x.WaitQuiet(
        quiet, Clock::now() + std::chrono::seconds(30), [](const Rect&) { return true; }, true);
  };
  settle(std::chrono::milliseconds(500));
  x.Click(150, 150);
  settle(std::chrono::milliseconds(500));
  const size_t from = x.Damages().size();
  const auto sent = x.Key(x.Home());
  // A program that looks through the whole list in the handler may hold the window for
  // seconds: the picture's first paint waited for.
  const auto painted = [&] {
    for (size_t i = from; i < x.Damages().size(); ++i)
      if (x.Damages()[i].rect.width >= 600) return true;
    return false;
  };
  while (!painted() && Clock::now() < sent + std::chrono::seconds(60))
    x.Wait(Clock::now() + std::chrono::milliseconds(10));
  settle(std::chrono::milliseconds(500));
  const std::optional<Rect> area = PictureArea(x, from, "Home");
  if (!area) return std::nullopt;
  const int shown = PhotoOfColour(x.Pixel(area->x + area->width / 2, area->y + area->height / 2));
  if (shown != firstPhoto) {
    std::fprintf(stderr, "key_to_paint: after Home the picture shows photo %d, not %d\n", shown,
                 firstPhoto);
    return std::nullopt;
  }
  std::printf("window %d px wide; picture %dx%d at %d,%d\n", x.Width(), area->width, area->height,
              area->x, area->y);
  return area;
}

// From `sent` (a key or a click just sent, the damage then from index `from` on) to the last
// full repaint of the picture before it stood still for `quiet`; -1 when there was none or the
// picture then shows another photo than `photo`.
double ToPhoto(Session& x, const Rect& area, size_t from, Clock::time_point sent, int photo,
               Clock::duration quiet = std::chrono::milliseconds(300)) {
  const auto inPicture = [&](const Rect& r) { return Overlap(area, r); };
  x.WaitQuiet(quiet, sent + std::chrono::seconds(20), inPicture);
  Coverage coverage(area);
  std::optional<Clock::time_point> last;
  for (size_t i = from; i < x.Damages().size(); ++i)
    if (coverage.Add(x.Damages()[i].rect)) last = x.Damages()[i].at;
  const int shown = PhotoOfColour(x.Pixel(area.x + area.width / 2, area.y + area.height / 2));
  if (!last || shown != photo) {
    std::printf("  the picture shows photo %d, not %d%s\n", shown, photo,
                last ? "" : " (no repaint)");
    return -1;
  }
  return Ms(*last - sent);
}

// The catalogue "few", 1000 plants of which the first ten have photos, beside 1000 camera files:
// keys and clicks down the list and up it, between plants whose photos are decoded ahead (down)
// or kept (up), so that what differs is the program's work in the handler.
int MeasureFew() {
  Session x;
  const std::optional<Rect> found = FirstPlantShown(x, 1);
  if (!found) return 1;
  const Rect area = *found;
  int failures = 0;
  // Each sample: the photo of plant `to` reached from the plant before, by `send`.
  const auto sample = [&](const char* what, int to, const std::function<void()>& send) {
    const size_t from = x.Damages().size();
    const auto sent = Clock::now();
    send();
    const double ms = ToPhoto(x, area, from, sent, to);
    if (ms < 0) {
      ++failures;
      return;
    }
    std::printf("  %-10s to plant %d: %.1f ms\n", what, to, ms);
    std::printf("result few_%s %.1f\n", what, ms);
  };
  // Keys: from plant 4 down to 7 and up to 4 again, twice.
  for (int k = 0; k < 3; ++k) sample("key_start", k + 2, [&] { x.Key(x.Down()); });
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (int to = 5; to <= 7; ++to) sample("key_down", to, [&] { x.Key(x.Down()); });
    for (int to = 6; to >= 4; --to) sample("key_up", to, [&] { x.Key(x.Up()); });
  }
  // Clicks: the list's rows found from the row drawn selected (plant 4's, the fourth row: the
  // list has not scrolled), right of the names and left of a scrollbar.
  const double scale = area.width / 969.0;
  const Rect list{area.x - int(std::lround(280 * scale)), area.y, int(std::lround(273 * scale)),
                  int(std::lround(281 * scale))};
  const int columnX = list.x + list.width * 85 / 100;
  const std::vector<jpeg_fixtures::Rgb> column = x.Region(columnX, list.y, 1, list.height);
  const jpeg_fixtures::Rgb base = column[column.size() - 6];  // a row not selected
  int top = -1, height = 0;
  for (int i = 3; i + 3 < int(column.size()); ++i) {
    if (Distance(column[size_t(i)], base) <= 40) {
      if (top >= 0) break;
      continue;
    }
    if (top < 0) top = i;
    height = i - top + 1;
  }
  if (top < 0 || height < 6 || top < 3 * height - 4) {
    std::fprintf(stderr, "key_to_paint: no fourth row of the list is drawn selected\n");
    return 1;
  }
  const int firstRow = top - 3 * height;  // the first row's top, from the list's
  const auto click = [&](int plant) {
    x.Click(list.x + list.width / 3, list.y + firstRow + (plant - 1) * height + height / 2);
  };
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (int to = 5; to <= 7; ++to) sample("click_down", to, [&] { click(to); });
    for (int to = 6; to >= 4; --to) sample("click_up", to, [&] { click(to); });
  }
  return failures == 0 ? 0 : 1;
}

// The catalogue "full", 1000 plants each with a photo: a key from a standing start (PageDown,
// to a plant neither decoded ahead nor kept), Down held over 200 plants, and the resident
// memory after `browse` photos seen one after the other and after 10 s idle.
int MeasureFull(int browse) {
  Session x;
  const std::optional<Rect> found = FirstPlantShown(x, FullPhoto(1));
  if (!found) return 1;
  const Rect area = *found;
  const auto inPicture = [&](const Rect& r) { return Overlap(area, r); };
  const auto settle = [&] {
    x.WaitQuiet(
        std::chrono::seconds(1), Clock::now() + std::chrono::seconds(30),
        [](const Rect&) { return true; }, true);
  };
  const auto shown = [&] {
    return PhotoOfColour(x.Pixel(area.x + area.width / 2, area.y + area.height / 2));
  };
  int failures = 0;
  // PageDown three times from the first plant: the list's page, found from the photo shown.
  for (int k = 0, at = 1; k < 3; ++k) {
    const size_t from = x.Damages().size();
    const auto sent = x.Key(x.PageDown());
    x.WaitQuiet(std::chrono::milliseconds(600), sent + std::chrono::seconds(20), inPicture);
    Coverage coverage(area);
    std::optional<Clock::time_point> last;
    for (size_t i = from; i < x.Damages().size(); ++i)
      if (coverage.Add(x.Damages()[i].rect)) last = x.Damages()[i].at;
    const int now = shown();
    if (!last || now == 0 || now == FullPhoto(at)) {
      std::printf("  PageDown %d: the picture did not change to another photo\n", k + 1);
      ++failures;
      continue;
    }
    at += (now - FullPhoto(at) + kPlants) % kPlants;
    std::printf("  PageDown %d: plant %d after %.1f ms\n", k + 1, at, Ms(*last - sent));
    std::printf("result full_far_key %.1f\n", Ms(*last - sent));
  }

  // Down held over 200 plants at 30 keys a second, from the first.
  x.Key(x.Home());
  settle();
  {
    const size_t from = x.Damages().size();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / 30;
    const auto start = Clock::now() + std::chrono::milliseconds(20);
    Clock::time_point lastKey{};
    for (int k = 0; k < kFullHeldKeys; ++k) {
      x.Wait(start + k * period);
      lastKey = x.Key(x.Down());
    }
    const int wanted = FullPhoto(kFullHeldKeys + 1);
    const auto limit = lastKey + std::chrono::seconds(120);
    int now = 0;
    while (now != wanted && Clock::now() < limit) {
      x.WaitQuiet(std::chrono::seconds(1), limit, inPicture, true);
      now = shown();
    }
    Coverage coverage(area);
    std::optional<Clock::time_point> last;
    for (size_t i = from; i < x.Damages().size(); ++i)
      if (coverage.Add(x.Damages()[i].rect)) last = x.Damages()[i].at;
    const double toPhoto = last && now == wanted ? Ms(*last - lastKey) : -1;
    std::printf("held Down, %d keys: the last photo %.1f ms after the last key (photo %d of %d)\n",
                kFullHeldKeys, toPhoto, now, wanted);
    std::printf("result full_held_last_key_to_photo %.1f\n", toPhoto);
    if (toPhoto < 0) ++failures;
  }

  // Every photo seen, one after the other: the next key once the photo is on the screen and
  // the picture has been still for 50 ms.
  x.Key(x.Home());
  settle();
  const auto began = Clock::now();
  int missed = 0;
  for (int n = 2; n <= browse; ++n) {
    const size_t from = x.Damages().size();
    const auto sent = x.Key(x.Down());
    const auto limit = sent + std::chrono::seconds(20);
    while (shown() != FullPhoto(n) && Clock::now() < limit)
      x.Wait(Clock::now() + std::chrono::milliseconds(5));
    x.WaitQuiet(std::chrono::milliseconds(50), limit, inPicture, true);
    if (shown() != FullPhoto(n) || x.Damages().size() == from) ++missed;
  }
  x.Wait(Clock::now() + std::chrono::seconds(1));
  const double residentAll = x.ResidentMb();
  x.Wait(Clock::now() + std::chrono::seconds(10));
  const double residentIdle = x.ResidentMb();
  std::printf(
      "%d photos seen one after the other in %.0f s (%d not shown): resident memory %.1f MB, "
      "%.1f MB after 10 s idle\n",
      browse, Ms(Clock::now() - began) / 1000 - 11, missed, residentAll, residentIdle);
  std::printf("result full_resident_all %.1f\nresult full_resident_idle %.1f\n", residentAll,
              residentIdle);
  std::printf("result full_browsed %d\n", browse);
  return failures + missed == 0 ? 0 : 1;
}

// ---- The floor ----------------------------------------------------------------------------

// The processor time of this thread, in ms.
double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The least any decode of each photo of the catalogue costs: libjpeg's entropy decoding of
// every coefficient (jpeg_read_coefficients), no inverse DCT, upsampling, colour conversion or
// stretch, from memory; the least of three tries a photo, as "result floor_<kind> ms".
int MeasureFloor(const std::filesystem::path& folder) {
  for (int n = 1; n <= kPlants; ++n) {
    const std::vector<uint8_t> bytes =
        jpeg_fixtures::ReadBytes(folder / "Fotky" / (PlantName(n) + ".jpg"));
    double least = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const double start = ThreadCpuMs();
      if (!ReadCoefficientsOnly(bytes)) throw std::runtime_error("no coefficients");
      const double took = ThreadCpuMs() - start;
      if (least < 0 || took < least) least = took;
    }
    std::printf("result floor_%s %.2f\n", kKinds[Progressive(n) ? 1 : 0], least);
  }
  return 0;
}

// ---- Two runs side by side -----------------------------------------------------------------

// What the runs of one side left: the single keys' samples pooled, the held Down's figures
// of each run.
struct Side {
  std::vector<double> wall[2], cpu[2];
  std::map<std::string, std::vector<double>> results;
};

Side Read(const std::vector<std::string>& files) {
  Side side;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string tag, name;
      double value = 0, cpu = 0;
      if (!(words >> tag >> name >> value)) continue;
      if (tag == "result") side.results[name].push_back(value);
      if (tag != "sample") continue;
      const int kind = name == kKinds[1] ? 1 : 0;
      side.wall[kind].push_back(value);
      if (words >> cpu && cpu >= 0) side.cpu[kind].push_back(cpu);
    }
  }
  return side;
}

// The worst of a held Down's figure over the runs: the largest, or with `least` the smallest.
double Worst(const Side& side, const std::string& name, bool least = false) {
  const auto found = side.results.find(name);
  if (found == side.results.end() || found->second.empty()) return -1;
  const auto& v = found->second;
  return least ? *std::min_element(v.begin(), v.end()) : *std::max_element(v.begin(), v.end());
}

int Compare(const std::vector<std::string>& beforeFiles,
            const std::vector<std::string>& afterFiles) {
  const Side before = Read(beforeFiles), after = Read(afterFiles);
  // A row; `goal` empty for a figure without one.
  const auto row = [&](const std::string& what, double was, double is, const char* unit,
                       const std::string& goal, bool met) {
    std::printf("%-44s %10.1f %10.1f %-3s %-24s %s\n", what.c_str(), was, is, unit, goal.c_str(),
                goal.empty() ? ""
                : met        ? "met"
                             : "NOT MET");
  };
  std::printf("%-44s %10s %10s %-3s %-24s\n", "", "decode in", "as built", "", "goal");
  std::printf("%-44s %10s\n", "", "handler");
  // The runs of `measure` (the files of `big` have none of its figures).
  const auto runs = [](const Side& side) {
    const auto found = side.results.find("held_ms");
    return found == side.results.end() ? size_t{0} : found->second.size();
  };
  for (const auto& [prefix, keys] :
       {std::pair{"held", kPlants - 1}, std::pair{"held_mid", kHeldMidKeys}}) {
    const std::string p = prefix;
    std::printf("held Down, %d keys%s, the worst of %zu and %zu runs:\n", keys,
                keys == kPlants - 1 ? " to the last plant" : ", stopping mid-list", runs(before),
                runs(after));
    const double hold = Worst(after, p + "_ms");
    char repaintGoal[64];
    std::snprintf(repaintGoal, sizeof repaintGoal, ">= %.0f (1 per 150 ms)", hold / 150);
    const double toPhoto = Worst(after, p + "_last_key_to_photo");
    row("  last key -> last photo", Worst(before, p + "_last_key_to_photo"), toPhoto, "ms",
        "<= 150 ms", toPhoto >= 0 && toPhoto <= 150);
    const double repaints = Worst(after, p + "_repaints", true);
    row("  repaints while held", Worst(before, p + "_repaints", true), repaints, "", repaintGoal,
        repaints >= hold / 150);
    row("  longest wait for a repaint", Worst(before, p + "_longest_wait"),
        Worst(after, p + "_longest_wait"), "ms", "", true);
    const double shown = Worst(after, p + "_final_photo", true);
    row("  photo shown at the end", Worst(before, p + "_final_photo", true), shown, "",
        std::to_string(keys + 1), shown == keys + 1);
    row("  program CPU, first key -> last photo", Worst(before, p + "_cpu"),
        Worst(after, p + "_cpu"), "ms", "", true);
    const double far = Worst(after, "far_key_median");
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= 0.6x a far key (%.0f)", 0.6 * far);
    row("  last key -> last photo, beside a far key", Worst(before, p + "_last_key_to_photo"),
        toPhoto, "ms", goal, far > 0 && toPhoto >= 0 && toPhoto <= 0.6 * far);
  }
  std::printf("a key to a plant not yet decoded (PageDown), the worst run's:\n");
  row("  to the screen, median", Worst(before, "far_key_median"), Worst(after, "far_key_median"),
      "ms", "", true);
  row("  to the screen, max", Worst(before, "far_key_max"), Worst(after, "far_key_max"), "ms", "",
      true);
  {
    // A key while the 100 MP photo decodes: over the runs of each side, -1 where the list never
    // answered (or the next photo never came).
    const auto summary = [](const Side& side, const std::string& name, int* missing) {
      std::vector<double> values;
      *missing = 0;
      const auto found = side.results.find(name);
      if (found != side.results.end())
        for (const double v : found->second) {
          if (v < 0)
            ++*missing;
          else
            values.push_back(v);
        }
      return Summarise(values);
    };
    int missingWas = 0, missingIs = 0, unused = 0;
    const Summary keyWas = summary(before, "big_key_wait", &missingWas);
    const Summary keyIs = summary(after, "big_key_wait", &missingIs);
    if (keyWas.count + size_t(missingWas) + keyIs.count + size_t(missingIs) > 0) {
      std::printf("a key 50 ms after selecting a 100 MP progressive photo, %zu and %zu runs:\n",
                  keyWas.count + size_t(missingWas), keyIs.count + size_t(missingIs));
      row("  Down -> the list shows it, median", keyWas.median, keyIs.median, "ms", "", true);
      row("  Down -> the list shows it, max", keyWas.max, keyIs.max, "ms", "<= 200 ms",
          keyIs.count > 0 && missingIs == 0 && keyIs.max <= 200);
      if (missingWas + missingIs > 0)
        std::printf("  runs where the list never showed Down: %d and %d\n", missingWas, missingIs);
      const Summary homeWas = summary(before, "big_home_wait", &unused);
      const Summary homeIs = summary(after, "big_home_wait", &unused);
      row("  Home (selects it) -> the list repainted, max", homeWas.max, homeIs.max, "ms",
          "<= 200 ms", homeIs.count > 0 && homeIs.max <= 200);
      const Summary photoWas = summary(before, "big_key_to_photo", &missingWas);
      const Summary photoIs = summary(after, "big_key_to_photo", &missingIs);
      row("  Down -> the next photo, median", photoWas.median, photoIs.median, "ms", "", true);
      row("  Down -> the next photo, max", photoWas.max, photoIs.max, "ms", "", true);
      if (missingWas + missingIs > 0)
        std::printf("  runs where the next photo never came: %d and %d\n", missingWas, missingIs);
      row("  program CPU, Home -> the next photo, median",
          summary(before, "big_cpu", &unused).median, summary(after, "big_cpu", &unused).median,
          "ms", "", true);
    }
  }
  std::printf("resident memory, the worst run's:\n");
  row("  after the first 5 photos", Worst(before, "resident_first"), Worst(after, "resident_first"),
      "MB", "", true);
  const double residentGrowth = Worst(after, "resident_all") - Worst(after, "resident_first");
  row("  after all photos seen", Worst(before, "resident_all"), Worst(after, "resident_all"), "MB",
      "<= 10 MB more", residentGrowth <= 10);
  {
    const double was = Worst(before, "resident_all"), is = Worst(after, "resident_all");
    if (was > 0 && is > 0)
      row("  after all photos seen, as built - in handler", 0, is - was, "MB", "<= 10 MB",
          is - was <= 10);
  }
  // The catalogues at full size, where their runs were made.
  const auto median = [](const Side& side, const std::string& name) {
    const auto found = side.results.find(name);
    if (found == side.results.end()) return -1.0;
    return Summarise(found->second).median;
  };
  if (median(after, "few_key_down") >= 0 || median(before, "few_key_down") >= 0) {
    std::printf("1000 plants, the first %d with photos, %d camera files beside them, medians:\n",
                kFewPhotos, kCameraFiles);
    for (const char* way : {"click", "key"}) {
      const std::string w = way;
      const double up = median(after, "few_" + w + "_up"),
                   down = median(after, "few_" + w + "_down");
      char goal[64];
      std::snprintf(goal, sizeof goal, "<= 2x up + 30 (%.0f)", 2 * up + 30);
      row("  " + w + " down the list -> the photo", median(before, "few_" + w + "_down"), down,
          "ms", goal, down >= 0 && up >= 0 && down <= 2 * up + 30);
      row("  " + w + " up the list -> the photo", median(before, "few_" + w + "_up"), up, "ms", "",
          true);
    }
  }
  if (median(after, "full_far_key") >= 0 || median(before, "full_far_key") >= 0) {
    std::printf("1000 plants, each with a photo:\n");
    const double far = median(after, "full_far_key");
    row("  a key from a standing start (PageDown), median", median(before, "full_far_key"), far,
        "ms", "", true);
    const double held = Worst(after, "full_held_last_key_to_photo");
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= 0.6x a far key (%.0f)", 0.6 * far);
    row("  held Down, 200 keys: last key -> last photo",
        Worst(before, "full_held_last_key_to_photo"), held, "ms", goal,
        held >= 0 && far > 0 && held <= 0.6 * far);
    const double browsed = Worst(after, "full_browsed", true);
    const double was = Worst(before, "full_resident_all"), is = Worst(after, "full_resident_all");
    row("  resident memory after " + std::to_string(int(browsed)) + " photos", was, is, "MB", "",
        true);
    const double wasIdle = Worst(before, "full_resident_idle"),
                 isIdle = Worst(after, "full_resident_idle");
    row("  the same after 10 s idle", wasIdle, isIdle, "MB", "", true);
    if (was > 0 && is > 0)
      row("  after the photos, as built - in handler", 0, is - was, "MB", "<= 10 MB",
          is - was <= 10);
  }
  {
    // Each key decodes one photo: the one selected, or, as built, the one ahead of it, a photo
    // of the other kind. So the CPU per key is judged over both kinds together, by the mean
    // (the median of two kinds this far apart falls anywhere between them).
    std::vector<double> was = before.cpu[0], is = after.cpu[0];
    was.insert(was.end(), before.cpu[1].begin(), before.cpu[1].end());
    is.insert(is.end(), after.cpu[1].begin(), after.cpu[1].end());
    const auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (const double x : v) sum += x;
      return v.empty() ? -1 : sum / double(v.size());
    };
    const double cpuWas = mean(was), cpuIs = mean(is);
    std::printf("single Down, either kind, %zu and %zu keys:\n", was.size(), is.size());
    row("  program CPU per key, mean", cpuWas, cpuIs, "ms",
        "<= 1.15x (" + std::to_string(std::lround(cpuWas * 1.15)) + " ms)",
        !is.empty() && cpuIs <= cpuWas * 1.15);
    // As built, a single Down goes to the photo decoded ahead while the one before was shown.
    std::vector<double> wallWas = before.wall[0], wallIs = after.wall[0];
    wallWas.insert(wallWas.end(), before.wall[1].begin(), before.wall[1].end());
    wallIs.insert(wallIs.end(), after.wall[1].begin(), after.wall[1].end());
    const double prefetched = Summarise(wallIs).median;
    row("  to the screen, median (as built: decoded ahead)", Summarise(wallWas).median, prefetched,
        "ms", "<= 20 ms", !wallIs.empty() && prefetched <= 20);
    // Beside the floor: the photos' coefficients alone, the least any decode of them costs.
    const auto floor = [&](int kind) {
      const auto found = after.results.find(std::string("floor_") + kKinds[kind]);
      return found == after.results.end() ? Summary{} : Summarise(found->second);
    };
    const Summary floorSequential = floor(0), floorProgressive = floor(1);
    if (floorSequential.count > 0 && floorProgressive.count > 0) {
      const double floorMean = (floorSequential.median + floorProgressive.median) / 2;
      // A baseline decode's inverse DCT, scaling and stretch are a third of it: no goal here.
      row("  coefficients-only floor, mean of the kinds", floorMean, floorMean, "ms", "", true);
      // As built, a key to a baseline photo pays for the decode ahead of the progressive one
      // after it: the CPU of those keys is what a progressive photo costs the program.
      const double progressiveIs = Summarise(after.cpu[0]).median;
      std::printf("a progressive photo's CPU (as built: keys to the baseline photo before it):\n");
      row("  program CPU, median", Summarise(before.cpu[1]).median, progressiveIs, "ms", "", true);
      row("  coefficients-only floor, median", floorProgressive.median, floorProgressive.median,
          "ms",
          "as built <= 1.15x (" + std::to_string(std::lround(floorProgressive.median * 1.15)) +
              " ms)",
          progressiveIs <= floorProgressive.median * 1.15);
    }
  }
  // Single keys, by the kind of the photo selected. The time to the screen depends on what else
  // the machine runs; the program's own CPU time per key much less (two runs of one program
  // have differed by 7-12% in the median on a busy machine, by 4% in the least).
  for (int kind = 0; kind < 2; ++kind) {
    const Summary wallWas = Summarise(before.wall[kind]), wallIs = Summarise(after.wall[kind]);
    const Summary cpuWas = Summarise(before.cpu[kind]), cpuIs = Summarise(after.cpu[kind]);
    std::printf("single Down, %s photos, %zu and %zu keys:\n", kKinds[kind], wallWas.count,
                wallIs.count);
    row("  to the screen, median", wallWas.median, wallIs.median, "ms", "", true);
    row("  to the screen, min", wallWas.min, wallIs.min, "ms", "", true);
    row("  to the screen, max", wallWas.max, wallIs.max, "ms", "", true);
    // As built, a key's CPU time is mostly the decode ahead of the next photo, of the other
    // kind: judged above over both kinds.
    row("  program CPU, median", cpuWas.median, cpuIs.median, "ms", "", true);
    row("  program CPU, min", cpuWas.min, cpuIs.min, "ms", "", true);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "catalogue" && argc == 3) {
      MakeCatalogue(argv[2]);
      return 0;
    }
    if (command == "measure" && argc <= 3) return Measure(argc == 3 ? std::atoi(argv[2]) : 46);
    if (command == "big" && argc == 2) return MeasureBig();
    if (command == "few" && argc == 2) return MeasureFew();
    if (command == "full" && argc <= 3)
      return MeasureFull(std::clamp(argc == 3 ? std::atoi(argv[2]) : kFullPlants, 2, kFullPlants));
    if (command == "floor" && argc == 3) return MeasureFloor(argv[2]);
    if (command == "compare") {
      std::vector<std::string> sides[2];
      int side = 0;
      for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && side == 0) {
          side = 1;
          continue;
        }
        sides[side].emplace_back(argv[i]);
      }
      if (!sides[0].empty() && !sides[1].empty()) return Compare(sides[0], sides[1]);
    }
    std::fprintf(
        stderr,
        "usage: %s catalogue <folder>\n"
        "       %s measure [keys]        (on $DISPLAY, the program running)\n"
        "       %s big                   (on $DISPLAY, the program running in <folder>/big)\n"
        "       %s few                   (on $DISPLAY, the program running in <folder>/few)\n"
        "       %s full [photos]         (on $DISPLAY, the program running in <folder>/full)\n"
        "       %s floor <folder>        (the catalogue's photos' coefficients-only floor)\n"
        "       %s compare <before>... -- <after>...\n",
        argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "key_to_paint: %s\n", e.what());
    return 1;
  }
}
