// Loading a photo into the 969 x 665 picture of the main window: the toolkit's loader
// (decode at the smallest covering scale, stretch straight into the picture) beside a
// full-size decode plus the same stretch, Qt's read plus a fast scale, and Qt's reader asked
// for the scaled size. The photos are photo-like synthetic pictures compressed by cjpeg at
// quality 90 into a temporary folder when the program starts.
//
//   picture_bench                                   # all cases, side by side
//   picture_bench --benchmark_filter='12MP_baseline/'  # one photo
//
// With RASTLINY_BENCH_PHOTOS naming a folder the photos are kept there and made only when
// missing, so that repeated runs (e.g. one per case under callgrind) skip making them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/jpeg_fixtures.h"
#include "toolkit/picture.h"

namespace {

const QSize kTarget(969, 665);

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
  TPictureLoader loader;
  for (auto _ : state) {
    loader.Load(path, kTarget);
    benchmark::DoNotOptimize(loader.Picture().constBits());
  }
  state.counters["scale_1_of"] = loader.ScaleDenominator();
  // What a smaller scale saves is IDCT, upsampling and colour conversion; the Huffman
  // decoding of every coefficient stays, and the file's size tells how much of that there is.
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void OursFullSize(benchmark::State& state, std::string path) {
  TPictureLoader loader;
  for (auto _ : state) {
    loader.LoadFullSize(path, kTarget);
    benchmark::DoNotOptimize(loader.Picture().constBits());
  }
}

void QtReadThenScale(benchmark::State& state, std::string path) {
  const QString file = QString::fromStdString(path);
  for (auto _ : state) {
    QImage image(file);
    if (image.isNull()) {
      state.SkipWithError("Qt could not read the photo");
      break;
    }
    QImage scaled = image.scaled(kTarget, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}

void QtScaledReader(benchmark::State& state, std::string path) {
  const QString file = QString::fromStdString(path);
  for (auto _ : state) {
    QImageReader reader(file);
    reader.setScaledSize(kTarget);
    QImage image = reader.read();
    if (image.isNull() || image.size() != kTarget) {
      state.SkipWithError("Qt's reader gave no picture of the size asked for");
      break;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt's image plugins
  benchmark::Initialize(&argc, argv);
  jpeg_fixtures::TempDir temporary;
  const char* kept = std::getenv("RASTLINY_BENCH_PHOTOS");
  const std::filesystem::path dir = kept != nullptr ? kept : temporary.path();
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
    benchmark::RegisterBenchmark((prefix + "qt_read_then_scale").c_str(), QtReadThenScale, path)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "qt_scaled_reader").c_str(), QtScaledReader, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
