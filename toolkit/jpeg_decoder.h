// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a JPEG file held in memory straight into a picture of a given size, stretched
// nearest-neighbour (proportions not kept). The one unit that talks to libjpeg; nothing here
// throws, a failure is reported in JpegOutcome with libjpeg's own message code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

// The picture the decoder writes: width x height pixels of 32 bits, bytes B, G, R, 0xFF in
// memory (QImage::Format_RGB32 on a little-endian machine), rows bytesPerLine apart.
struct JpegTarget {
  uint8_t* Pixels = nullptr;
  int Width = 0;
  int Height = 0;
  ptrdiff_t BytesPerLine = 0;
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
  FullSize,     // always 1/1 (for comparison, in the benchmark)
};

// What a decode did. A plain C structure: it is filled while libjpeg may still jump out.
struct JpegOutcome {
  // Room for libjpeg's text of a message; jpeg_decoder.cpp checks it against libjpeg's own
  // JMSG_LENGTH_MAX.
  static constexpr size_t kMessageLength = 200;

  bool Ok = false;
  int MessageCode = 0;                // libjpeg's message code of the fatal error; 0 on success
  char Message[kMessageLength] = {};  // libjpeg's text for it
  int Warnings = 0;                   // warnings met and ignored, e.g. data that ends early
  int ImageWidth = 0;                 // as the file declares
  int ImageHeight = 0;
  int ScaleDenominator = 0;  // 1, 2, 4 or 8: the image was decoded at 1 / ScaleDenominator
  int DecodedWidth = 0;      // the size decoded at that scale
  int DecodedHeight = 0;
  int Components = 0;  // colour components in the file: 1 grey, 3 colour, 4 CMYK
  int Scans = 0;       // the scans started (or counted), up to the one refused should one be
  int RowsFilled = 0;  // the target's rows written, from the top; all of them on success
};

// The bounds of one decode. Whichever thread it runs on, a file, however it is made, must not
// keep it busy much longer than the largest photo allowed does (the next photo waits for it
// unless it is cancelled), nor take memory the machine has not got: the worst any file up to
// the 64 MiB the picture reads may take is that of the largest valid progressive photo. The
// measurements behind each constant are in bench/README.md ("The decoder's bounds").
//
// Images declaring more pixels than this are refused on their header alone; libjpeg checks
// each side against 65500 itself.
inline constexpr uint64_t kJpegMaxPixels = 100'000'000;

// A progressive (or any multi-scan) image is held whole in memory as DCT coefficients, two
// bytes a sample: 600 MB for 100 MP of colour with full-resolution chroma, as editors write
// at high quality. Images that would need more (a progressive CMYK one above 75 MP, or a
// header that declares more components than colour has) are refused before anything is
// allocated. A baseline image is decoded a row of blocks at a time and needs none of this.
inline constexpr uint64_t kJpegMaxCoefficientBytes =
    kJpegMaxPixels * 3 * 2 + uint64_t{8} * 1024 * 1024;
// All of libjpeg's memory: the coefficients and its row buffers, which at the full-size
// scale of the widest image allowed take a few MB. Past it libjpeg fails with "Backing store
// not supported".
inline constexpr long kJpegMaxDecoderMemory =
    static_cast<long>(kJpegMaxCoefficientBytes) + 32L * 1024 * 1024;

// Scans a progressive file may have. cjpeg and ImageMagick write 10 (6 for grey), other
// encoders fewer; cjpeg's own scan scripts cannot hold more than 100. Each scan costs a pass
// over the image's coefficients whether or not the file holds data for it, so without a cap
// a 64 MiB file of tiny scans keeps the decoder busy for hours.
inline constexpr int kJpegMaxScans = 100;

// The blocks of 8 x 8 coefficients all scans together may visit, counted over the file's
// scans before the decode (CheckJpegHeader) and again as each scan starts. A 100 MP 4:4:4 photo
// written by cjpeg -progressive visits 14 blocks for every 64 pixels (22 million); twice that is
// allowed, so that a few scans more than usual still show. It is what bounds a large image with
// many scans within kJpegMaxScans.
inline constexpr uint64_t kJpegMaxScanBlocks = uint64_t{2} * 14 * (kJpegMaxPixels / 64);

// A Huffman-coded multi-scan file holds at least one bit for every block of its picture
// (the codes of the DC coefficients in its first scan); one shorter than a byte for every
// kJpegBlocksPerFileByte blocks (half that, for the blocks that pad a picture out to whole
// sampling units) is damaged or made to make a small file cost much, and is refused before
// its coefficients are allocated: a 537-byte file declaring 10000 x 10000 would otherwise
// take 600 MB and a second. Padding a file past this only makes it as large as a real photo.
inline constexpr uint64_t kJpegBlocksPerFileByte = 16;

// Arithmetic-coded files, which no camera or editor writes, take about four times as long a
// byte to decode as Huffman-coded ones (57 MB: 12 s); larger ones than this are refused.
inline constexpr size_t kJpegMaxArithmeticBytes = size_t{16} * 1024 * 1024;

// For fuzz targets (-timeout, -rss_limit_mb) and benchmarks: the most one decode within
// these bounds was measured to take (5 s, 670 MB with the 64 MiB file and the picture),
// with a margin of about two for slower machines and sanitizers.
inline constexpr int kJpegWorstDecodeSeconds = 10;
inline constexpr int kJpegWorstDecodeMiB = 1024;

// The message codes of the decoder's own refusals, beside libjpeg's (which are all below
// 1000). Their texts are in JpegOutcome::Message, like libjpeg's.
enum JpegRefusal : int {
  kJpegTooManyScans = 1000,  // more than kJpegMaxScans scans
  kJpegTooMuchWork,          // the scans would visit more than kJpegMaxScanBlocks blocks
  kJpegTooMuchMemory,        // the coefficients would take more than kJpegMaxCoefficientBytes
  kJpegArithmeticTooLarge,   // arithmetic-coded, larger than kJpegMaxArithmeticBytes
  kJpegFileTooShort,         // fewer bytes than the blocks / kJpegBlocksPerFileByte declared
  kJpegCancelled,            // the caller's cancel flag was raised (JpegControl)
};

// What the caller may do to a decode that is running on another thread: raise Cancel to end
// it at the next row of blocks (it then fails with kJpegCancelled), and read Permille, the part
// of the work done so far in thousandths. Either may be null.
//
// With Preview set, a progressive (multi-scan) file is decoded in two passes: once its first
// scan is in, the target is filled from it and Preview(PreviewUser, rows filled) is called (on
// the decoding thread, from inside the decode: it may copy the target, and must not call the
// decoder); then the rest of the file is read and the target filled again, whole.
struct JpegControl {
  const std::atomic<bool>* Cancel = nullptr;
  std::atomic<int>* Permille = nullptr;
  void (*Preview)(void* user, int rowsFilled) = nullptr;
  void* PreviewUser = nullptr;
};

// The bytes of coefficients libjpeg keeps for the whole image while it decodes a multi-scan
// image of this layout: each component's blocks, rounded up to whole sampling units of that
// component, 128 bytes a block. hSampling and vSampling hold the components' sampling
// factors (1 to 4) as the frame header gives them. In 64 bits: no header overflows it.
uint64_t JpegCoefficientBytes(int imageWidth, int imageHeight, int components, const int* hSampling,
                              const int* vSampling);

// The denominator (8, 4, 2 or 1) of the smallest of the scales 1/8, 1/4, 1/2, 1/1 at which
// an image of imageWidth x imageHeight, rounded up as libjpeg does, still covers
// targetWidth x targetHeight in both directions; 1 when no scale does.
int ChooseJpegScaleDenominator(int imageWidth, int imageHeight, int targetWidth, int targetHeight);

// Decodes the JPEG file data[0 .. size) (baseline or progressive; grey, colour or CMYK) and
// stretches it nearest-neighbour over the whole of `target`. Warnings are counted and
// ignored: a file cut off early still yields what was decoded, the rest as libjpeg fills it.
// A fatal error returns false with outcome->MessageCode and outcome->Message set; the target
// then holds the picture in its first outcome->RowsFilled rows and the rest untouched. An
// empty target fails with MessageCode 0.
bool DecodeJpegStretched(const uint8_t* data, size_t size, const JpegTarget& target,
                         JpegScaling scaling, JpegScratch* scratch, JpegOutcome* outcome,
                         const JpegControl& control = {});

// The orientation the file's Exif data gives (tag 0x0112 of its first image directory): 1 to 8
// as Exif numbers them (1 as stored, 2 mirrored, 3 upside down, 4 flipped, 5 transposed, 6 to
// be turned a quarter clockwise, 7 transversed, 8 to be turned a quarter anticlockwise); 1
// when the file has no Exif data, no such tag or a value outside 1 to 8. Reads the markers
// before the first scan only.
int JpegExifOrientation(const uint8_t* data, size_t size);

// Whether the file's frame is progressive (true) or sequential (false), by its start-of-frame
// marker; nullopt when the markers before it are not all within `size` bytes or not well formed.
std::optional<bool> JpegIsProgressive(const uint8_t* data, size_t size);

// How much CheckJpegHeader looks at.
enum class JpegCheck {
  HeaderAndScans,  // the header and every bound, the scans of the whole file counted
  HeaderOnly,      // the header and the bounds it decides; the scans left to the decode
};

// What can be known of the JPEG file data[0 .. size) without decoding it: its header read by
// libjpeg and every bound above, the scan cap and the block budget included, which the decode
// counts as each scan starts and this counts over the whole file by walking its markers (the
// entropy-coded data skipped, nothing decoded: a few milliseconds for a 64 MiB file); with
// JpegCheck::HeaderOnly, all but the scans. True when the decode may start; otherwise false
// with outcome->MessageCode and ->Message as the decode would give them. Fills ImageWidth,
// ImageHeight, Components and, for a multi-scan image whose scans were counted, Scans. A file
// that passes may still fail during the decode, when its data is damaged in ways that only
// decoding finds.
//
// With JpegCheck::HeaderOnly, data[0 .. size) may be the beginning of a file of fileSize bytes
// (0: size), as long as it holds the whole header: the bounds on the file's size are checked
// against fileSize. A beginning that ends inside the header fails as the file cut there would.
bool CheckJpegHeader(const uint8_t* data, size_t size, JpegOutcome* outcome,
                     JpegCheck check = JpegCheck::HeaderAndScans, size_t fileSize = 0);
