// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of rastliny-katalog's thumbnails: each photo's decode at the thumbnail's size by
// the program's decoder, alone on one thread, the file already in memory (what no number of
// threads can make cheaper). bench/katalog_bench.sh multiplies it by the plants using each
// photo and sets the catalogue's time beside it.
//
//   katalog_decodes PHOTO... : one line per photo, "PHOTO decode-ms encode-ms", the medians
//   of the decode and of the thumbnail's encode (which the catalogue adds to it)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "katalog/jpeg_encoder.h"
#include "katalog/thumbnail.h"
#include "toolkit/jpeg_decoder.h"

static double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
  constexpr int kRounds = 7;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    JpegOutcome header;
    if (!CheckJpegHeader(file.data(), file.size(), &header)) {
      std::fprintf(stderr, "%s: refused\n", argv[a]);
      return 1;
    }
    int width = 0, height = 0;
    FitInBox(header.ImageWidth, header.ImageHeight, ThumbnailBox{}, &width, &height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    JpegScratch scratch;
    std::vector<double> took, encoded;
    std::vector<uint8_t> jpeg;
    for (int round = 0; round < kRounds; ++round) {
      const double start = ThreadSeconds();
      JpegOutcome outcome;
      if (!DecodeJpegStretched(file.data(), file.size(),
                               JpegTarget{pixels.data(), width, height, ptrdiff_t{width} * 4},
                               JpegScaling::CoverTarget, &scratch, &outcome)) {
        std::fprintf(stderr, "%s: %s\n", argv[a], outcome.Message);
        return 1;
      }
      took.push_back((ThreadSeconds() - start) * 1000);
      const double encodeStart = ThreadSeconds();
      EncodeJpeg(pixels.data(), width, height, ptrdiff_t{width} * 4, 82, &jpeg);
      encoded.push_back((ThreadSeconds() - encodeStart) * 1000);
    }
    std::sort(took.begin(), took.end());
    std::sort(encoded.begin(), encoded.end());
    std::printf("%s %.3f %.3f\n", argv[a], took[took.size() / 2], encoded[encoded.size() / 2]);
  }
  return 0;
}
