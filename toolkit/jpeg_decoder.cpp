// SPDX-License-Identifier: GPL-3.0-or-later
// The only unit that includes jpeglib.h. libjpeg reports fatal errors through error_exit,
// which here records the message and longjmps back to the setjmp in RunDecode (or RunCheck,
// which reads the header only, under the same rules). So:
// - between setjmp and the last libjpeg call no object with a destructor may live, and
//   nothing is thrown: the caller turns a failed outcome into its own error after the jump
//   has landed;
// - the decompress struct, the error manager and the progress monitor live in
//   DecodeJpegStretched's frame, and RunDecode, the frame that calls setjmp, reaches them
//   by pointer only. The C standard leaves the value of a local of the setjmp frame that
//   was changed after setjmp undefined once longjmp has returned there (it may have been
//   kept in a register that the jump restores), and libjpeg changes the decompress struct
//   all the time; held in the caller's frame, it is memory that the jump does not touch.
//   RunDecode's own locals are set after setjmp and never read after the jump, which
//   -Wclobbered (part of -Wextra) keeps checking.
#include "toolkit/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

// jpeglib.h wants FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

// format_message writes up to JMSG_LENGTH_MAX bytes.
static_assert(JpegOutcome::kMessageLength >= JMSG_LENGTH_MAX);

JpegScratch::~JpegScratch() {
  std::free(rows_);
  std::free(columns_);
}

bool JpegScratch::Reserve(size_t bytes, size_t columns) {
  if (bytes > rowBytes_) {
    void* grown = std::realloc(rows_, bytes);
    if (grown == nullptr) return false;
    rows_ = static_cast<uint8_t*>(grown);
    rowBytes_ = bytes;
  }
  if (columns > columnCount_) {
    if (columns > SIZE_MAX / sizeof(uint32_t)) return false;
    void* grown = std::realloc(columns_, columns * sizeof(uint32_t));
    if (grown == nullptr) return false;
    columns_ = static_cast<uint32_t*>(grown);
    columnCount_ = columns;
  }
  return true;
}

int ChooseJpegScaleDenominator(int imageWidth, int imageHeight, int targetWidth, int targetHeight) {
  const uint64_t width = static_cast<uint64_t>(std::max(imageWidth, 0));
  const uint64_t height = static_cast<uint64_t>(std::max(imageHeight, 0));
  const uint64_t wantedWidth = static_cast<uint64_t>(std::max(targetWidth, 0));
  const uint64_t wantedHeight = static_cast<uint64_t>(std::max(targetHeight, 0));
  for (const uint64_t denominator : {8, 4, 2}) {
    // libjpeg rounds a scaled size up: ceil(size / denominator).
    if ((width + denominator - 1) / denominator >= wantedWidth &&
        (height + denominator - 1) / denominator >= wantedHeight)
      return static_cast<int>(denominator);
  }
  return 1;
}

uint64_t JpegCoefficientBytes(int imageWidth, int imageHeight, int components, const int* hSampling,
                              const int* vSampling) {
  const uint64_t width = static_cast<uint64_t>(std::max(imageWidth, 0));
  const uint64_t height = static_cast<uint64_t>(std::max(imageHeight, 0));
  uint64_t maxH = 1, maxV = 1;
  for (int c = 0; c < components; ++c) {
    maxH = std::max<uint64_t>(maxH, static_cast<uint64_t>(std::max(hSampling[c], 1)));
    maxV = std::max<uint64_t>(maxV, static_cast<uint64_t>(std::max(vSampling[c], 1)));
  }
  auto roundUp = [](uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; };
  uint64_t bytes = 0;
  for (int c = 0; c < components; ++c) {
    const uint64_t h = static_cast<uint64_t>(std::max(hSampling[c], 1)),
                   v = static_cast<uint64_t>(std::max(vSampling[c], 1));
    // As libjpeg sizes a component: ceil(size * factor / (largest factor * 8)) blocks.
    const uint64_t across = (width * h + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
    const uint64_t down = (height * v + maxV * DCTSIZE - 1) / (maxV * DCTSIZE);
    bytes += roundUp(across, h) * roundUp(down, v) * sizeof(JBLOCK);
  }
  return bytes;
}

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is also a pointer to this
  jmp_buf landing;
  JpegOutcome* outcome;
};

// The texts of the decoder's own refusals, found by libjpeg's format_message through the
// error manager's add-on table: codes kJpegTooManyScans and on.
const char* const kRefusalTexts[] = {
    "Progressive JPEG image has more than %d scans",
    "JPEG image's scans would decode more than %d million blocks",
    "JPEG image would need more than %d MiB of decoder memory",
    "Arithmetic-coded JPEG file is larger than %d MiB",
    "JPEG file is too short for the %d-kilobyte coefficients its image declares",
    "JPEG decode cancelled",
};
static_assert(std::size(kRefusalTexts) == kJpegCancelled - kJpegTooManyScans + 1);

// A fatal error: keep libjpeg's code and text, then go back to the landing in RunDecode.
// Only C frames and frames without destructors lie in between.
[[noreturn]] void LeaveOnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  errors->outcome->MessageCode = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, errors->outcome->Message);
  std::longjmp(errors->landing, 1);
}

// Level -1 is a warning: counted and otherwise ignored. Trace messages (0 and up) are
// dropped. Nothing is ever printed.
void CountWarning(j_common_ptr cinfo, int level) {
  if (level < 0) {
    cinfo->err->num_warnings++;
    reinterpret_cast<ErrorManager*>(cinfo->err)->outcome->Warnings++;
  }
}

void PrintNothing(j_common_ptr) {}

// libjpeg calls the monitor before it reads each row of blocks of a scan, and when it has
// read the next start of scan; the scan's layout (cinfo->MCUs_per_row, ...) is set by then.
// Each scan is counted once, before any of its data is decoded.
struct ScanWatch {
  jpeg_progress_mgr pub;  // first, as in ErrorManager
  int scansSeen;
  uint64_t blocks;  // of all scans so far
  const std::atomic<bool>* cancel;
  std::atomic<int>* permille;
  void (*preview)(void* user, int rowsFilled);
  void* previewUser;
};

// Counts one more scan and its blocks, and refuses the image once it has more of either
// than its bound allows: as each scan starts during the decode, and over the whole file before.
void CountScan(jpeg_decompress_struct* cinfo, ScanWatch* watch, uint64_t blocks) {
  if (++watch->scansSeen > kJpegMaxScans) ERREXIT1(cinfo, kJpegTooManyScans, kJpegMaxScans);
  watch->blocks += blocks;
  if (watch->blocks > kJpegMaxScanBlocks)
    ERREXIT1(cinfo, kJpegTooMuchWork, static_cast<int>(kJpegMaxScanBlocks / 1'000'000));
}

void WatchScans(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* watch = reinterpret_cast<ScanWatch*>(cinfo->progress);
  if (watch->cancel != nullptr && watch->cancel->load(std::memory_order_relaxed))
    ERREXIT(cinfo, kJpegCancelled);
  if (watch->permille != nullptr) {
    const jpeg_progress_mgr& p = watch->pub;
    const long passes = std::max(p.total_passes, 1);
    const long inPass =
        p.pass_limit > 0 ? 1000 * std::min(p.pass_counter, p.pass_limit) / p.pass_limit : 0;
    watch->permille->store(
        static_cast<int>(std::min(1000L, (1000L * p.completed_passes + inPass) / passes)),
        std::memory_order_relaxed);
  }
  if (cinfo->input_scan_number <= watch->scansSeen) return;
  watch->scansSeen = cinfo->input_scan_number - 1;
  CountScan(cinfo, watch,
            static_cast<uint64_t>(cinfo->MCUs_per_row) * cinfo->MCU_rows_in_scan *
                static_cast<uint64_t>(cinfo->blocks_in_MCU));
}

// The decoded row a target row (or column) shows: the one under the target pixel's centre.
inline uint32_t SourceIndex(uint64_t targetIndex, uint64_t sourceSize, uint64_t targetSize) {
  return static_cast<uint32_t>(((2 * targetIndex + 1) * sourceSize) / (2 * targetSize));
}

inline void StretchRow(uint32_t* __restrict out, const uint32_t* __restrict in,
                       const uint32_t* __restrict columns, int width) {
  for (int x = 0; x < width; ++x) out[x] = in[columns[x]];
}

// In place, bytes C, M, Y, K -> B, G, R, 0xFF. Files with an Adobe marker store the inks
// inverted (0 = full ink), as Adobe's programs write them.
void CmykToBgrx(uint8_t* pixels, int width, bool inverted) {
  for (int x = 0; x < width; ++x, pixels += 4) {
    unsigned c = pixels[0], m = pixels[1], y = pixels[2], k = pixels[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[0] = static_cast<uint8_t>(y * k / 255);
    pixels[1] = static_cast<uint8_t>(m * k / 255);
    pixels[2] = static_cast<uint8_t>(c * k / 255);
    pixels[3] = 0xFF;
  }
}

// The scan-line loop, after jpeg_start_decompress. A fatal error inside libjpeg jumps
// straight out of this frame to the landing in RunDecode.
void ReadAndStretch(jpeg_decompress_struct* cinfo, const JpegTarget& target, bool cmyk,
                    JpegScratch* scratch, JpegOutcome* outcome) {
  const uint32_t* columns = scratch->Columns();
  const size_t rowBytes = static_cast<size_t>(cinfo->output_width) * 4;
  const size_t targetRowBytes = static_cast<size_t>(target.Width) * 4;
  const int rowsAtOnce = cinfo->rec_outbuf_height;
  JSAMPROW rows[MAX_SAMP_FACTOR];
  for (int r = 0; r < rowsAtOnce; ++r) rows[r] = scratch->Rows() + r * rowBytes;

  int nextY = 0;  // the next target row to fill
  uint32_t nextSource = SourceIndex(0, cinfo->output_height, target.Height);
  uint8_t* filled = nullptr;  // the last target row filled
  while (nextY < target.Height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(rowsAtOnce));
    if (got == 0) ERREXIT(cinfo, JERR_INPUT_EOF);  // a memory source never suspends
    for (JDIMENSION r = 0; r < got && nextY < target.Height; ++r) {
      bool stretched = false;
      while (nextY < target.Height && nextSource == first + r) {
        uint8_t* out = target.Pixels + static_cast<ptrdiff_t>(nextY) * target.BytesPerLine;
        if (!stretched) {
          StretchRow(reinterpret_cast<uint32_t*>(out), reinterpret_cast<uint32_t*>(rows[r]),
                     columns, target.Width);
          if (cmyk) CmykToBgrx(out, target.Width, cinfo->saw_Adobe_marker);
          stretched = true;
        } else {
          std::memcpy(out, filled, targetRowBytes);
        }
        filled = out;
        outcome->RowsFilled = ++nextY;
        if (nextY < target.Height)
          nextSource = SourceIndex(nextY, cinfo->output_height, target.Height);
      }
    }
  }
  // The rows below the last one shown need not be decoded: jpeg_destroy_decompress ends
  // the decode without jpeg_finish_decompress.
}

// A multi-scan image in libjpeg's buffered-image mode (cinfo->buffered_image set before
// jpeg_start_decompress): the target filled once from the first scan and shown through the
// watch's preview, then again from the whole file. Fatal errors jump out as in ReadAndStretch.
void ReadProgressively(jpeg_decompress_struct* cinfo, const JpegTarget& target, bool cmyk,
                       JpegScratch* scratch, JpegOutcome* outcome, const ScanWatch* watch) {
  // jpeg_start_decompress calls the monitor as it reads the input; here the loops do, so that
  // the scans are counted and the cancel flag is seen as then.
  const auto monitor = [cinfo] {
    (*cinfo->progress->progress_monitor)(reinterpret_cast<j_common_ptr>(cinfo));
  };
  int status = JPEG_SUSPENDED;
  do {
    monitor();
    status = jpeg_consume_input(cinfo);
  } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
  if (status == JPEG_SCAN_COMPLETED && !jpeg_input_complete(cinfo)) {
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    ReadAndStretch(cinfo, target, cmyk, scratch, outcome);
    jpeg_finish_output(cinfo);
    watch->preview(watch->previewUser, outcome->RowsFilled);
  }
  while (!jpeg_input_complete(cinfo)) {
    monitor();
    status = jpeg_consume_input(cinfo);
    if (status == JPEG_SUSPENDED) ERREXIT(cinfo, JERR_INPUT_EOF);  // a memory source never does
  }
  jpeg_start_output(cinfo, cinfo->input_scan_number);
  outcome->RowsFilled = 0;
  ReadAndStretch(cinfo, target, cmyk, scratch, outcome);
}

// jpeg_read_header, then the bounds that the header alone decides: the pixels, the
// coefficients and the file's least size of a multi-scan image, an arithmetic-coded file's
// size. A refusal jumps out as libjpeg's own errors do.
// fileSize: the whole file's, of which data[0 .. size) may be the beginning only.
void ReadHeaderWithinBounds(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size,
                            JpegOutcome* outcome, size_t fileSize) {
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  outcome->ImageWidth = static_cast<int>(cinfo->image_width);
  outcome->ImageHeight = static_cast<int>(cinfo->image_height);
  outcome->Components = cinfo->num_components;
  // libjpeg checks each side against 65500; the area is checked here, in 64 bits, before
  // any large allocation.
  if (static_cast<uint64_t>(cinfo->image_width) * cinfo->image_height > kJpegMaxPixels)
    ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, static_cast<int>(kJpegMaxPixels));
  // So are the coefficients of a multi-scan image, which libjpeg allocates (and clears)
  // whole in jpeg_start_decompress.
  if (jpeg_has_multiple_scans(cinfo)) {
    int h[MAX_COMPONENTS], v[MAX_COMPONENTS];
    for (int c = 0; c < cinfo->num_components; ++c) {
      h[c] = cinfo->comp_info[c].h_samp_factor;
      v[c] = cinfo->comp_info[c].v_samp_factor;
    }
    const uint64_t bytes =
        JpegCoefficientBytes(static_cast<int>(cinfo->image_width),
                             static_cast<int>(cinfo->image_height), cinfo->num_components, h, v);
    if (bytes > kJpegMaxCoefficientBytes)
      ERREXIT1(cinfo, kJpegTooMuchMemory, static_cast<int>(kJpegMaxCoefficientBytes >> 20));
    if (!cinfo->arith_code &&
        static_cast<uint64_t>(fileSize) * kJpegBlocksPerFileByte < bytes / sizeof(JBLOCK))
      ERREXIT1(cinfo, kJpegFileTooShort, static_cast<int>(bytes >> 10));
  }

  if (cinfo->arith_code && fileSize > kJpegMaxArithmeticBytes)
    ERREXIT1(cinfo, kJpegArithmeticTooLarge, static_cast<int>(kJpegMaxArithmeticBytes >> 20));
}

// The blocks of 8 x 8 coefficients a scan of these components visits, as libjpeg lays the scan
// out: one component alone in its own blocks, several in whole sampling units (MCUs).
uint64_t ScanBlocks(const jpeg_decompress_struct* cinfo, jpeg_component_info* const* components,
                    int count) {
  if (count == 1)
    return static_cast<uint64_t>(components[0]->width_in_blocks) * components[0]->height_in_blocks;
  const uint64_t unitWidth = static_cast<uint64_t>(cinfo->max_h_samp_factor) * DCTSIZE;
  const uint64_t unitHeight = static_cast<uint64_t>(cinfo->max_v_samp_factor) * DCTSIZE;
  uint64_t blocksInUnit = 0;
  for (int c = 0; c < count; ++c)
    blocksInUnit += static_cast<uint64_t>(components[c]->h_samp_factor) *
                    static_cast<uint64_t>(components[c]->v_samp_factor);
  return ((cinfo->image_width + unitWidth - 1) / unitWidth) *
         ((cinfo->image_height + unitHeight - 1) / unitHeight) * blocksInUnit;
}

// After jpeg_read_header of a multi-scan image: the scans of the whole file, counted without
// decoding them. The first scan is the one the header ended at; the markers after it are
// walked, each segment skipped by its length and the entropy-coded data of a scan by looking
// for the next 0xFF that is neither a stuffed zero nor a restart marker, as libjpeg finds its
// next marker. The walk ends where libjpeg's reading ends: at the end of the image or of the
// data.
void CountScans(jpeg_decompress_struct* cinfo, ScanWatch* watch, const uint8_t* data, size_t size) {
  CountScan(cinfo, watch, ScanBlocks(cinfo, cinfo->cur_comp_info, cinfo->comps_in_scan));
  size_t at = size - cinfo->src->bytes_in_buffer;
  for (;;) {
    const void* found = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
    if (found == nullptr) return;
    at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data) + 1;
    while (at < size && data[at] == 0xFF) ++at;  // fill bytes before a marker
    if (at >= size) return;
    const uint8_t marker = data[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
      continue;  // a stuffed 0xFF in the data, TEM, RST0-7: no segment follows
    if (marker == 0xD8 || marker == 0xD9) return;  // SOI, which libjpeg refuses here; EOI
    if (size - at < 2) return;
    const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
    if (length < 2) return;  // libjpeg refuses the segment
    if (marker == 0xDA) {    // SOS: the components of the next scan
      if (size - at < 3) return;
      const int count = data[at + 2];
      if (count < 1 || count > MAX_COMPS_IN_SCAN || size - at < 3 + 2 * static_cast<size_t>(count))
        return;  // libjpeg refuses the scan
      jpeg_component_info* components[MAX_COMPS_IN_SCAN];
      for (int i = 0; i < count; ++i) {
        const int id = data[at + 3 + 2 * static_cast<size_t>(i)];
        components[i] = nullptr;
        for (int c = 0; c < cinfo->num_components; ++c)
          if (cinfo->comp_info[c].component_id == id) components[i] = &cinfo->comp_info[c];
        if (components[i] == nullptr) ERREXIT1(cinfo, JERR_BAD_COMPONENT_ID, id);
      }
      CountScan(cinfo, watch, ScanBlocks(cinfo, components, count));
    }
    at += length;
  }
}

// The decode itself, in the frame that calls setjmp. Everything libjpeg changes is behind
// the pointers cinfo, errors and watch, in the caller's frame.
[[gnu::noinline]] bool RunDecode(jpeg_decompress_struct* cinfo, ErrorManager* errors,
                                 ScanWatch* watch, const uint8_t* data, size_t size,
                                 const JpegTarget& target, JpegScaling scaling,
                                 JpegScratch* scratch, JpegOutcome* outcome) {
  if (setjmp(errors->landing)) {
    // Landed from LeaveOnError; outcome->MessageCode and ->Message are set.
    jpeg_destroy_decompress(cinfo);
    return false;
  }

  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kJpegMaxDecoderMemory;
  cinfo->progress = &watch->pub;
  ReadHeaderWithinBounds(cinfo, data, size, outcome, size);

  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // Chroma is repeated rather than interpolated: cheaper, and the stretch that follows is
  // nearest-neighbour anyway, so flat areas keep hard edges.
  cinfo->do_fancy_upsampling = FALSE;
  cinfo->scale_num = 1;
  cinfo->scale_denom = scaling == JpegScaling::FullSize
                           ? 1
                           : ChooseJpegScaleDenominator(outcome->ImageWidth, outcome->ImageHeight,
                                                        target.Width, target.Height);
  jpeg_calc_output_dimensions(cinfo);
  outcome->ScaleDenominator = static_cast<int>(cinfo->scale_denom);
  outcome->DecodedWidth = static_cast<int>(cinfo->output_width);
  outcome->DecodedHeight = static_cast<int>(cinfo->output_height);
  if (cinfo->output_components != 4 || cinfo->rec_outbuf_height < 1 ||
      cinfo->rec_outbuf_height > MAX_SAMP_FACTOR)
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);

  if (!scratch->Reserve(static_cast<size_t>(cinfo->output_width) * 4 *
                            static_cast<size_t>(cinfo->rec_outbuf_height),
                        static_cast<size_t>(target.Width)))
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  uint32_t* columns = scratch->Columns();
  for (int x = 0; x < target.Width; ++x)
    columns[x] = SourceIndex(static_cast<uint64_t>(x), cinfo->output_width,
                             static_cast<uint64_t>(target.Width));

  if (watch->preview != nullptr && jpeg_has_multiple_scans(cinfo)) {
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    ReadProgressively(cinfo, target, cmyk, scratch, outcome, watch);
  } else {
    jpeg_start_decompress(cinfo);
    ReadAndStretch(cinfo, target, cmyk, scratch, outcome);
  }
  jpeg_destroy_decompress(cinfo);
  outcome->Ok = true;
  return true;
}

// The check, in the frame that calls setjmp, under the same rules as RunDecode.
[[gnu::noinline]] bool RunCheck(jpeg_decompress_struct* cinfo, ErrorManager* errors,
                                ScanWatch* watch, const uint8_t* data, size_t size,
                                JpegOutcome* outcome, bool countScans, size_t fileSize) {
  if (setjmp(errors->landing)) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  ReadHeaderWithinBounds(cinfo, data, size, outcome, fileSize);
  // Unless counted here, the decode counts the scans as they start.
  if (countScans) {
    if (jpeg_has_multiple_scans(cinfo))
      CountScans(cinfo, watch, data, size);
    else
      watch->scansSeen = 1;  // the decode reads no scan after the first
  }
  jpeg_destroy_decompress(cinfo);
  outcome->Ok = true;
  return true;
}

// The error manager that keeps libjpeg's messages in `outcome` and lands in the caller.
void SetUpErrors(jpeg_decompress_struct* cinfo, ErrorManager* errors, JpegOutcome* outcome) {
  cinfo->err = jpeg_std_error(&errors->pub);
  errors->pub.error_exit = LeaveOnError;
  errors->pub.emit_message = CountWarning;
  errors->pub.output_message = PrintNothing;
  errors->pub.addon_message_table = kRefusalTexts;
  errors->pub.first_addon_message = kJpegTooManyScans;
  errors->pub.last_addon_message = kJpegCancelled;
  errors->outcome = outcome;
}

}  // namespace

bool CheckJpegHeader(const uint8_t* data, size_t size, JpegOutcome* outcome, JpegCheck check,
                     size_t fileSize) {
  *outcome = JpegOutcome{};
  jpeg_decompress_struct cinfo{};
  ErrorManager errors;
  ScanWatch watch{};
  SetUpErrors(&cinfo, &errors, outcome);
  const bool ok = RunCheck(&cinfo, &errors, &watch, data, size, outcome,
                           check == JpegCheck::HeaderAndScans, std::max(fileSize, size));
  outcome->Scans = watch.scansSeen;
  return ok;
}

bool DecodeJpegStretched(const uint8_t* data, size_t size, const JpegTarget& target,
                         JpegScaling scaling, JpegScratch* scratch, JpegOutcome* outcome,
                         const JpegControl& control) {
  *outcome = JpegOutcome{};
  if (target.Width < 1 || target.Height < 1 || target.Pixels == nullptr) {
    std::snprintf(outcome->Message, sizeof outcome->Message, "No picture to decode into");
    return false;
  }
  // Out of the frame that calls setjmp: see the top of this file.
  jpeg_decompress_struct cinfo{};  // cleared: jpeg_destroy_decompress is safe on it at once
  ErrorManager errors;
  ScanWatch watch{};
  SetUpErrors(&cinfo, &errors, outcome);
  watch.pub.progress_monitor = WatchScans;
  watch.cancel = control.Cancel;
  watch.permille = control.Permille;
  watch.preview = control.Preview;
  watch.previewUser = control.PreviewUser;
  const bool ok = RunDecode(&cinfo, &errors, &watch, data, size, target, scaling, scratch, outcome);
  outcome->Scans = watch.scansSeen;
  return ok;
}

namespace {

uint32_t ReadExifNumber(const uint8_t* at, int bytes, bool bigEndian) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t byte = at[bigEndian ? i : bytes - 1 - i];
    value = (value << 8) | byte;
  }
  return value;
}

// The orientation in the TIFF structure of an Exif segment (after "Exif\0\0"); 1 without one.
int OrientationInTiff(const uint8_t* tiff, size_t size) {
  if (size < 8) return 1;
  bool bigEndian = false;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    bigEndian = true;
  else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
    return 1;
  if (ReadExifNumber(tiff + 2, 2, bigEndian) != 42) return 1;
  const size_t directory = ReadExifNumber(tiff + 4, 4, bigEndian);
  if (directory > size - 2 || directory < 8) return 1;
  const size_t entries = ReadExifNumber(tiff + directory, 2, bigEndian);
  for (size_t e = 0; e < entries; ++e) {
    const size_t at = directory + 2 + 12 * e;
    if (at + 12 > size) return 1;  // an entry cut short by the end of the block
    if (ReadExifNumber(tiff + at, 2, bigEndian) != 0x0112) continue;
    // SHORT (3), one of them, held in the first two bytes of the value field.
    if (ReadExifNumber(tiff + at + 2, 2, bigEndian) != 3 ||
        ReadExifNumber(tiff + at + 4, 4, bigEndian) != 1)
      return 1;
    const uint32_t value = ReadExifNumber(tiff + at + 8, 2, bigEndian);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

std::optional<bool> JpegIsProgressive(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return std::nullopt;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    // SOF0 ... SOF15 but DHT (0xC4), JPG (0xC8) and DAC (0xCC); the progressive ones are
    // SOF2, SOF6, SOF10 and SOF14.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return (marker & 0x03) == 0x02;
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // a scan or the end first
    const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

int JpegExifOrientation(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return 1;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the first scan, or the end: no Exif
    const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return 1;
    const uint8_t* segment = data + at + 4;
    const size_t segmentSize = length - 2;
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && segmentSize >= sizeof kExif &&
        std::memcmp(segment, kExif, sizeof kExif) == 0)
      return OrientationInTiff(segment + sizeof kExif, segmentSize - sizeof kExif);
    at += 2 + length;
  }
  return 1;
}
