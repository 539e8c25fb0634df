// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a photo into the 969 x 665 picture of the main window: the toolkit's loader
// (read and check the file, decode at the smallest covering scale, stretch straight into the
// picture) beside a full-size decode plus the same stretch, Qt's read plus a fast scale, and
// Qt's reader asked for the scaled size. The photos are photo-like synthetic pictures
// compressed by cjpeg at quality 90 into a temporary folder when the program starts.
//
//   picture_bench                                   # all cases, side by side
//   picture_bench --benchmark_filter='12MP_baseline/'  # one photo
//
// process_CPU_ms is the processor time of all the process's threads an iteration. Qt's reader
// with setScaledSize hands part of its work to Qt's pool threads, which the CPU column (the
// benchmark's own thread) misses. Under callgrind --separate-threads=yes, with the program's
// start-up (19 M) taken off, its 12 MP loads take 479 M (baseline) and 906 M (progressive)
// instructions summed over the threads: 439 M and 867 M on the benchmark's thread, all that the
// CPU column sees, and 40 M on two pool threads. Ours take 411 M and 868 M, all on the one
// thread (the file read and checked, the decode, the stretch).
//
// Revisit/ loads two photos in turn, as going back and forth between two plants does: the
// pictures kept make each load a read and check of the file without a decode. Memory/ browses
// 50 photos (copies of the two 12 MP ones, baseline and progressive by turns) and reports the
// resident size after the first and after the last.
//
// The Bounds/ cases load the largest photos allowed and hostile files made to keep the decoder
// busy (many scans, a small file declaring a large image); refused=1 says the load failed, as
// the decoder's bounds mean it to. peak_RSS_MB is the process's peak so far: run one case
// alone (--benchmark_filter) to read its own.
//
// With RASTLINY_BENCH_PHOTOS naming a folder the photos are kept there and made only when
// missing, so that repeated runs (e.g. one per case under callgrind) skip making them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/coefficients_floor.h"
#include "tests/fixtures/jpeg_fixtures.h"
#include "toolkit/jpeg_decoder.h"
#include "toolkit/picture.h"

namespace {

const QSize kTarget(969, 665);

// Processor time of all the process's threads, in ms: Qt's reader hands part of its work to
// Qt's pool threads, which the benchmark's own CPU time (of the thread that runs it) misses.
double ProcessCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the loop of `state`, `body` once an iteration, and reports the process's processor
// time an iteration as process_CPU_ms.
template <class Body>
void TimedLoop(benchmark::State& state, Body body) {
  const double start = ProcessCpuMs();
  for (auto _ : state) {
    if (!body()) break;
  }
  state.counters["process_CPU_ms"] =
      benchmark::Counter(ProcessCpuMs() - start, benchmark::Counter::kAvgIterations);
}

// The resident size of this process, from /proc/self/status, in MB.
double ResidentMB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  double kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmRSS: %lf kB", &kb) == 1) break;
  std::fclose(status);
  return kb / 1024;
}

struct Photo {
  const char* name;
  int width, height;
  int noise;  // +- per channel: the finer detail, the more of the time goes to Huffman decoding
  const char* options;
};

const Photo kPhotos[] = {
    {"12MP_baseline", 4000, 3000, 16, "-quality 90"},
    {"12MP_progressive", 4000, 3000, 16, "-quality 90 -progressive"},
    {"12MP_baseline_low_noise", 4000, 3000, 4, "-quality 90"},
    {"1600x1200", 1600, 1200, 16, "-quality 90"},
    {"640x480", 640, 480, 16, "-quality 90"},
};

void OursScaled(benchmark::State& state, std::string path) {
  TPictureLoader loader(0);  // keeps no picture: each load decodes
  TimedLoop(state, [&] {
    loader.Load(path, kTarget);
    benchmark::DoNotOptimize(loader.Picture().constBits());
    return true;
  });
  state.counters["scale_1_of"] = loader.ScaleDenominator();
  // What a smaller scale saves is IDCT, upsampling and colour conversion; the Huffman
  // decoding of every coefficient stays, and the file's size tells how much of that there is.
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// The floor of any decode of the file: libjpeg's entropy decoding of every coefficient into
// its coefficient arrays (jpeg_read_coefficients), with no inverse DCT, upsampling, colour
// conversion or stretch. What a smaller scale cannot save; ours_scaled / this is the part of a
// decode that is ours or the scaled output's. Decoded from memory, the file read once before.
void CoefficientsOnlyFloor(benchmark::State& state, std::string path) {
  const std::vector<uint8_t> bytes = jpeg_fixtures::ReadBytes(path);
  TimedLoop(state, [&] { return ReadCoefficientsOnly(bytes); });
}

// The files of the Bounds/ cases, made in `dir` where missing.
struct BoundsFile {
  const char* name;
  void (*make)(const std::filesystem::path& dir, const std::filesystem::path& file);
};

void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  jpeg_fixtures::WriteBytes(file, bytes.data(), bytes.size());
}
// A 16 x 16 picture of `scans` scans (cjpeg's scan script).
std::vector<uint8_t> TinyScripted(const std::filesystem::path& dir, int scans) {
  const auto script = dir / "scans.txt", jpeg = dir / "tiny_scripted.jpg";
  const std::string text = jpeg_fixtures::ScanScript(scans);
  jpeg_fixtures::WriteBytes(script, text.data(), text.size());
  jpeg_fixtures::MakeJpeg(jpeg_fixtures::Quadrants(16, 16), jpeg,
                          "-quality 90 -sample 1x1 -scans " + script.string());
  return jpeg_fixtures::ReadBytes(jpeg);
}

// A 16 x 16 picture as cjpeg -progressive writes it, 4:4:4.
std::vector<uint8_t> TinyProgressive(const std::filesystem::path& dir) {
  const auto jpeg = dir / "tiny_progressive.jpg";
  jpeg_fixtures::MakeJpeg(jpeg_fixtures::Quadrants(16, 16), jpeg,
                          "-quality 90 -sample 1x1 -progressive");
  return jpeg_fixtures::ReadBytes(jpeg);
}

const BoundsFile kBoundsFiles[] = {
    {"100MP_progressive_444_photo",
     [](const std::filesystem::path&, const std::filesystem::path& file) {
       jpeg_fixtures::MakeJpeg(jpeg_fixtures::PhotoLike(10000, 10000), file,
                               "-quality 92 -sample 1x1 -progressive");
     }},
    {"100MP_baseline_photo",
     [](const std::filesystem::path&, const std::filesystem::path& file) {
       jpeg_fixtures::MakeJpeg(jpeg_fixtures::PhotoLike(10000, 10000), file, "-quality 90");
     }},
    // 1000 scans: before the scan cap, each a pass over the whole image. The files declaring
    // a large image are padded to the least the decoder takes for one of that size.
    {"5200x5200_declared_1000_scans",
     [](const std::filesystem::path& dir, const std::filesystem::path& file) {
       WriteFile(file, jpeg_fixtures::PaddedTo(
                           jpeg_fixtures::WithFrameSize(
                               jpeg_fixtures::WithScansRepeated(TinyScripted(dir, 100), 1000), 5200,
                               5200),
                           80 * 1024));
     }},
    // 100 scans over 6000 x 6000: stopped by the block budget.
    {"6000x6000_declared_100_scans",
     [](const std::filesystem::path& dir, const std::filesystem::path& file) {
       WriteFile(file,
                 jpeg_fixtures::PaddedTo(
                     jpeg_fixtures::WithFrameSize(TinyScripted(dir, 100), 6000, 6000), 106 * 1024));
     }},
    // The usual 10 scans, 4:4:4, the largest image allowed, in a few hundred bytes: refused as
    // too short for its size; padded to the least allowed, within every bound, 600 MB of
    // coefficients.
    {"10000x10000_declared_10_scans",
     [](const std::filesystem::path& dir, const std::filesystem::path& file) {
       WriteFile(file, jpeg_fixtures::WithFrameSize(TinyProgressive(dir), 10000, 10000));
     }},
    {"10000x10000_declared_10_scans_padded",
     [](const std::filesystem::path& dir, const std::filesystem::path& file) {
       WriteFile(file,
                 jpeg_fixtures::PaddedTo(
                     jpeg_fixtures::WithFrameSize(TinyProgressive(dir), 10000, 10000), 287 * 1024));
     }},
};

// A load that may be refused, of a Bounds/ file.
void Bounded(benchmark::State& state, const BoundsFile* bounds, std::filesystem::path dir) {
  // Made when the case runs, so that other cases do not wait for the 100 MP photos.
  const std::filesystem::path file = dir / (std::string(bounds->name) + ".jpg");
  if (!std::filesystem::exists(file)) bounds->make(dir, file);
  const std::string path = file.string();
  TPictureLoader loader(0);
  bool refused = false;
  for (auto _ : state) {
    try {
      loader.Load(path, kTarget);
      refused = false;
    } catch (const EPictureError&) {
      refused = true;
    }
    benchmark::DoNotOptimize(loader.HasPicture());
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["refused"] = refused;
  state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024;
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// The file read into a kept buffer and decoded at full size, then stretched as the loader
// stretches: what the smaller scale saves.
void OursFullSize(benchmark::State& state, std::string path) {
  std::vector<uint8_t> file(std::filesystem::file_size(path));
  QImage picture(kTarget, QImage::Format_RGB32);
  JpegScratch scratch;
  TimedLoop(state, [&] {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    const size_t got = in != nullptr ? std::fread(file.data(), 1, file.size(), in) : 0;
    if (in != nullptr) std::fclose(in);
    JpegOutcome outcome;
    const JpegTarget target{picture.bits(), picture.width(), picture.height(),
                            picture.bytesPerLine()};
    if (got != file.size() ||
        !DecodeJpegStretched(file.data(), got, target, JpegScaling::FullSize, &scratch, &outcome)) {
      state.SkipWithError("the photo could not be read or decoded");
      return false;
    }
    benchmark::DoNotOptimize(picture.constBits());
    return true;
  });
}

void QtReadThenScale(benchmark::State& state, std::string path) {
  const QString file = QString::fromStdString(path);
  TimedLoop(state, [&] {
    QImage image(file);
    if (image.isNull()) {
      state.SkipWithError("Qt could not read the photo");
      return false;
    }
    QImage scaled = image.scaled(kTarget, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
    return true;
  });
}

void QtScaledReader(benchmark::State& state, std::string path) {
  const QString file = QString::fromStdString(path);
  TimedLoop(state, [&] {
    QImageReader reader(file);
    reader.setScaledSize(kTarget);
    QImage image = reader.read();
    if (image.isNull() || image.size() != kTarget) {
      state.SkipWithError("Qt's reader gave no picture of the size asked for");
      return false;
    }
    benchmark::DoNotOptimize(image.constBits());
    return true;
  });
}

// Up after Down: two photos loaded in turn, as the window loads them when the user goes
// back and forth between two plants.
void Revisit(benchmark::State& state, std::string first, std::string second) {
  TPictureLoader loader;
  loader.Load(first, kTarget);
  loader.Load(second, kTarget);
  bool odd = false;
  TimedLoop(state, [&] {
    loader.Load(odd ? second : first, kTarget);
    odd = !odd;
    benchmark::DoNotOptimize(loader.Picture().constBits());
    return true;
  });
}

// Browsing through 50 photos, 12 MP, baseline and progressive by turns (copies of the two,
// each its own file): the resident size after the first and after the last.
void Browse(benchmark::State& state, std::vector<std::string> photos) {
  double first = 0, last = 0;
  for (auto _ : state) {
    TPictureLoader loader;
    for (size_t i = 0; i < photos.size(); ++i) {
      loader.Load(photos[i], kTarget);
      benchmark::DoNotOptimize(loader.Picture().constBits());
      if (i == 0) first = ResidentMB();
    }
    last = ResidentMB();
  }
  state.counters["RSS_after_first_MB"] = first;
  state.counters["RSS_after_last_MB"] = last;
  state.counters["RSS_growth_MB"] = last - first;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt's image plugins
  benchmark::Initialize(&argc, argv);
  jpeg_fixtures::TempDir temporary;
  const char* kept = std::getenv("RASTLINY_BENCH_PHOTOS");
  const std::filesystem::path dir = kept != nullptr ? kept : temporary.Path();
  std::filesystem::create_directories(dir);
  for (const Photo& photo : kPhotos) {
    const std::string path = (dir / (std::string(photo.name) + ".jpg")).string();
    if (!std::filesystem::exists(path))
      jpeg_fixtures::MakeJpeg(jpeg_fixtures::PhotoLike(photo.width, photo.height, photo.noise),
                              path, photo.options);
    const std::string prefix = std::string("Load/") + photo.name + "/";
    benchmark::RegisterBenchmark((prefix + "ours_scaled").c_str(), OursScaled, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "ours_full_size").c_str(), OursFullSize, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "coefficients_only_floor").c_str(),
                                 CoefficientsOnlyFloor, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "qt_read_then_scale").c_str(), QtReadThenScale, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "qt_scaled_reader").c_str(), QtScaledReader, path)
        ->Unit(benchmark::kMillisecond);
  }
  const std::string baseline = (dir / "12MP_baseline.jpg").string();
  const std::string progressive = (dir / "12MP_progressive.jpg").string();
  benchmark::RegisterBenchmark("Revisit/12MP_baseline_and_progressive", Revisit, baseline,
                               progressive)
      ->Unit(benchmark::kMillisecond);
  std::vector<std::string> browsed;
  std::filesystem::create_directories(dir / "browse");
  for (int i = 0; i < 50; ++i) {
    const std::filesystem::path copy = dir / "browse" / ("photo_" + std::to_string(i) + ".jpg");
    if (!std::filesystem::exists(copy))
      std::filesystem::copy_file(i % 2 == 0 ? baseline : progressive, copy);
    browsed.push_back(copy.string());
  }
  benchmark::RegisterBenchmark("Memory/browse_50_photos", Browse, browsed)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (const BoundsFile& bounds : kBoundsFiles) {
    benchmark::RegisterBenchmark((std::string("Bounds/") + bounds.name).c_str(), Bounded, &bounds,
                                 dir)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
