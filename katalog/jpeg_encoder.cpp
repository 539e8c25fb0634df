// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the setjmp in EncodeJpeg. Nothing with a destructor lives between the two, and what the
// jump may clobber is kept in the volatile or in the structures libjpeg owns.
#include "katalog/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h wants FILE and size_t declared first
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// libjpeg's error manager, the jump back and the output buffer: all in memory libjpeg has the
// address of, so that nothing of them is clobbered by the jump.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  unsigned char* buffer;
  unsigned long size;  // NOLINT(google-runtime-int): libjpeg's type
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

void NoOutput(j_common_ptr) {}

// The libjpeg part: the file into errors->buffer (malloc'ed by libjpeg), errors->size bytes.
bool Compress(const uint8_t* pixels, int width, int height, ptrdiff_t bytesPerLine, int quality,
              ErrorJump& errors) {
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ErrorExit;
  errors.manager.output_message = NoOutput;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(errors.buffer);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &errors.buffer, &errors.size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;  // smaller files for the page, at little cost for a thumbnail
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(pixels + static_cast<ptrdiff_t>(cinfo.next_scanline) * bytesPerLine);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const uint8_t* pixels, int width, int height, ptrdiff_t bytesPerLine, int quality,
                std::vector<uint8_t>* out) {
  out->clear();
  if (width <= 0 || height <= 0) return false;
  ErrorJump errors{};
  if (!Compress(pixels, width, height, bytesPerLine, quality, errors)) return false;
  bool ok = true;
  try {
    out->assign(errors.buffer, errors.buffer + errors.size);
  } catch (...) {
    ok = false;
  }
  std::free(errors.buffer);
  return ok;
}
