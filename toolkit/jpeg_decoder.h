// Decoding a JPEG file held in memory straight into a picture of a given size, stretched
// nearest-neighbour (proportions not kept). The one unit that talks to libjpeg; nothing here
// throws, a failure is reported in JpegOutcome with libjpeg's own message code.
#pragma once

#include <cstddef>
#include <cstdint>

// The picture the decoder writes: width x height pixels of 32 bits, bytes B, G, R, 0xFF in
// memory (QImage::Format_RGB32 on a little-endian machine), rows bytesPerLine apart.
struct JpegTarget {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t bytesPerLine = 0;
};

// Working memory kept from one decode to the next, so that a warm load allocates nothing
// but libjpeg's own state. Owned by the caller; grown by the decoder as needed.
class JpegScratch {
 public:
  JpegScratch() = default;
  ~JpegScratch();
  JpegScratch(const JpegScratch&) = delete;
  JpegScratch& operator=(const JpegScratch&) = delete;

  // Makes room for `bytes` decoded bytes and `columns` column offsets; false when memory is
  // short (the old buffers are kept). Never throws.
  bool Reserve(size_t bytes, size_t columns);

  uint8_t* Rows() const { return rows_; }
  uint32_t* Columns() const { return columns_; }

 private:
  uint8_t* rows_ = nullptr;
  size_t rowBytes_ = 0;
  uint32_t* columns_ = nullptr;
  size_t columnCount_ = 0;
};

// How large a scale the decoder may use.
enum class JpegScaling {
  CoverTarget,  // the smallest of 1/8, 1/4, 1/2, 1/1 whose output still covers the target
  FullSize,     // always 1/1 (for comparison)
};

// What a decode did. A plain C structure: it is filled while libjpeg may still jump out.
struct JpegOutcome {
  bool ok = false;
  int messageCode = 0;     // libjpeg's message code of the fatal error; 0 on success
  char message[200] = {};  // libjpeg's text for it (JMSG_LENGTH_MAX bytes)
  int warnings = 0;        // warnings met and ignored, e.g. data that ends early
  int imageWidth = 0;      // as the file declares
  int imageHeight = 0;
  int scaleDenominator = 0;  // 1, 2, 4 or 8: the image was decoded at 1 / scaleDenominator
  int decodedWidth = 0;      // the size decoded at that scale
  int decodedHeight = 0;
  int components = 0;  // colour components in the file: 1 grey, 3 colour, 4 CMYK
};

// Images declaring more pixels than this are refused before anything is allocated, and
// libjpeg's own memory is bounded by kJpegMaxDecoderMemory.
inline constexpr uint64_t kJpegMaxPixels = 100'000'000;
inline constexpr long kJpegMaxDecoderMemory = 256L * 1024 * 1024;

// The denominator (8, 4, 2 or 1) of the smallest of the scales 1/8, 1/4, 1/2, 1/1 at which
// an image of imageWidth x imageHeight, rounded up as libjpeg does, still covers
// targetWidth x targetHeight in both directions; 1 when no scale does.
int ChooseJpegScaleDenominator(int imageWidth, int imageHeight, int targetWidth, int targetHeight);

// Decodes the JPEG file data[0 .. size) (baseline or progressive; grey, colour or CMYK) and
// stretches it nearest-neighbour over the whole of `target`. Warnings are counted and
// ignored: a file cut off early still yields what was decoded, the rest as libjpeg fills it.
// A fatal error returns false with outcome->messageCode and outcome->message set; target may
// then hold a part of the picture. An empty target fails with messageCode 0.
bool DecodeJpegStretched(const uint8_t* data, size_t size, const JpegTarget& target,
                         JpegScaling scaling, JpegScratch* scratch, JpegOutcome* outcome);
