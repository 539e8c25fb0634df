// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of any decode of a JPEG: libjpeg's entropy decoding of every coefficient into its
// coefficient arrays (jpeg_read_coefficients), with no inverse DCT, upsampling, colour
// conversion or stretch; what no scale can save. For the benchmarks' own, well-formed photos:
// libjpeg's default error handler ends the program on an error.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <vector>

#include <jpeglib.h>

// Whether the coefficients were read.
inline bool ReadCoefficientsOnly(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const bool read = jpeg_read_coefficients(&info) != nullptr;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return read;
}
