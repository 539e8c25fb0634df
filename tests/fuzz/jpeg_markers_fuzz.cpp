// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of the markers before a JPEG's first scan, on any bytes: the Exif orientation
// and the frame's kind. They read nothing outside the bytes given (each call gets a heap copy
// of exactly its length, so that AddressSanitizer sees one byte too far), the orientation is
// always 1 to 8, and the beginning of a file never says something its whole contradicts: cut
// short, either reader answers as for the whole file or as for no answer (1, nullopt).
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "tests/fuzz/fuzz_support.h"
#include "toolkit/jpeg_decoder.h"

namespace {

struct Read {
  int orientation;
  std::optional<bool> progressive;
};

Read ReadMarkers(const uint8_t* data, size_t size) {
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const Read read{JpegExifOrientation(copy.get(), size), JpegIsProgressive(copy.get(), size)};
  FUZZ_CHECK(read.orientation >= 1 && read.orientation <= 8);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Read whole = ReadMarkers(data, size);
  // A few cuts: the halves and the last bytes, where a bound that is one off shows.
  const size_t cuts[] = {size / 2, size > 0 ? size - 1 : 0, size > 1 ? size - 2 : 0};
  for (const size_t cut : cuts) {
    const Read part = ReadMarkers(data, cut);
    FUZZ_CHECK(part.orientation == 1 || part.orientation == whole.orientation);
    FUZZ_CHECK(!part.progressive || part.progressive == whole.progressive);
  }
  return 0;
}
