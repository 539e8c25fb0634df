// SPDX-License-Identifier: GPL-3.0-or-later
// The picture loader on any bytes in a file named ".jpg", stretched over the main window's
// picture (969 x 665 device pixels), with one loader kept from input to input as the window
// keeps its own (keeping no decoded picture: the inputs follow one another faster than the file
// system's clock, so that one file of the same length could look unchanged). Opening either
// raises EPictureError and keeps the picture before it untouched, or succeeds; then the decode,
// whether it succeeds or fails part way, gives a picture of exactly that size, every pixel
// opaque; nothing else may come out of it. Time and memory per input are bounded by the run's
// -timeout and -rss_limit_mb (scripts/fuzz.sh), chosen to match the decoder's own bounds.
#include <QImage>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "toolkit/picture.h"

namespace {

const QSize kTarget(969, 665);

// Kept out of the instrumentation: its comparisons tell the fuzzer nothing, it reads only
// the picture's own rows, and instrumented it would take most of each run.
__attribute__((no_sanitize("coverage", "address", "undefined"))) bool AllOpaque(
    const QImage& image) {
  const int width = image.width();
  uint32_t all = 0xFFFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) all &= row[x];
  }
  return (all >> 24) == 0xFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPictureLoader loader(0);
  static const std::string name = fuzz::PrivateFolder() + "/Fotka.jpg";
  fuzz::WriteBytes(name, data, size);

  const bool hadPicture = loader.HasPicture();
  const qint64 before = loader.Picture().cacheKey();
  try {
    loader.Open(name);
  } catch (const EPictureError&) {
    FUZZ_CHECK(loader.HasPicture() == hadPicture);
    FUZZ_CHECK(loader.Picture().cacheKey() == before);
    return 0;
  }
  const bool decoded = loader.Decode(kTarget);
  const QImage& picture = loader.Picture();
  FUZZ_CHECK(picture.size() == kTarget);
  FUZZ_CHECK(picture.format() == QImage::Format_RGB32);
  FUZZ_CHECK(AllOpaque(picture));
  if (decoded) {
    const int scale = loader.ScaleDenominator();
    FUZZ_CHECK(scale == 1 || scale == 2 || scale == 4 || scale == 8);
  }
  return 0;
}
