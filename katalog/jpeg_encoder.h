// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a picture as a JPEG file in memory: the thumbnails of the illustrated catalogue. The
// one unit of rastliny-katalog that talks to libjpeg's compressor; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes width x height pixels of 32 bits, bytes B, G, R, X in memory (as the decoder's
// JpegTarget holds them), rows bytesPerLine apart, as a baseline JPEG of the given quality
// (1 to 100) with 4:2:0 chroma. False when libjpeg fails or memory is short; `out` is then
// empty.
bool EncodeJpeg(const uint8_t* pixels, int width, int height, ptrdiff_t bytesPerLine, int quality,
                std::vector<uint8_t>* out);
