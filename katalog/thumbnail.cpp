// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "base/file_calls.h"
#include "katalog/file_errors.h"
#include "katalog/jpeg_encoder.h"
#include "toolkit/picture.h"

namespace {

// What the main window says for a photo it refuses when it is loaded.
constexpr const char* kNotice = "program povie „Tento záznam nemá priradenú fotografiu“";
// How much of a file PlanPhoto reads for its header; the picture reads large files' headers
// from as much.
constexpr size_t kBeginningBytes = TPictureLoader::kBeginningBytes;
// Pixels of 32 bits, as the decoder writes them.
constexpr size_t kPixelBytes = 4;
// The thumbnails' JPEG quality: small files, no visible blocks at the size they are shown.
constexpr int kThumbnailQuality = 82;

PhotoVerdict Fault(PhotoFault fault, std::string reason) {
  return {fault, std::move(reason)};
}

std::string ErrorText(int err) {
  return FileErrorText(err, FileAccess::kRead);
}

// The file's kind by its first bytes, for one that is no JPEG.
std::string KindOf(const uint8_t* data, size_t size) {
  auto starts = [&](const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
  };
  if (size == 0) return "prázdny súbor";
  if (starts("\x89PNG")) return "obrázok PNG";
  if (starts("GIF8")) return "obrázok GIF";
  if (starts("RIFF") && starts("WEBP", 8)) return "obrázok WebP";
  if (starts("ftypheic", 4) || starts("ftypheix", 4) || starts("ftypmif1", 4) ||
      starts("ftyphevc", 4))
    return "obrázok HEIC";
  if (starts("ftypavif", 4)) return "obrázok AVIF";
  if (starts("II*") || starts("MM")) return "obrázok TIFF";
  if (starts("BM")) return "obrázok BMP";
  if (starts("%PDF")) return "dokument PDF";
  return "súbor iného druhu";
}

// The frame header (SOFn) of a JPEG file, as far as PlanPhoto needs it.
struct Frame {
  bool Found = false;
  bool MultiScan = false;  // progressive: held whole as coefficients while it decodes
  int Width = 0, Height = 0, Components = 0;
  int HSampling[4] = {}, VSampling[4] = {};
};

// Walks the markers before the first scan; Found false when the frame header is not within
// `size` bytes or the markers are not well formed (the decoder then says what is wrong).
Frame ReadFrame(const uint8_t* data, size_t size) {
  Frame frame;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return frame;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill bytes
      ++at;
      continue;
    }
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2) return frame;
    const bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 2 + length > size || length < 8) return frame;
      const uint8_t* p = data + at + 4;
      frame.Height = p[1] << 8 | p[2];
      frame.Width = p[3] << 8 | p[4];
      frame.Components = p[5];
      if (length < 8 + 3 * static_cast<size_t>(frame.Components)) return frame;
      for (int c = 0; c < std::min(frame.Components, 4); ++c) {
        frame.HSampling[c] = std::clamp(p[6 + 3 * c + 1] >> 4, 1, 4);
        frame.VSampling[c] = std::clamp(p[6 + 3 * c + 1] & 15, 1, 4);
      }
      frame.MultiScan = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      frame.Found = true;
      return frame;
    }
    if (marker == 0xDA) return frame;  // a scan before any frame: damaged
    at += 2 + length;
  }
  return frame;
}

// Reads from `fd` on from file->Size until `wanted` bytes are there or the file ends.
bool ReadUpTo(int fd, PhotoBytes* file, size_t wanted) {
  if (!file->Reserve(wanted)) {
    errno = ENOMEM;
    return false;
  }
  while (file->Size < wanted) {
    const ssize_t n = sys::RobustRead(fd, file->Bytes.get() + file->Size, wanted - file->Size);
    if (n < 0) return false;
    if (n == 0) break;
    file->Size += static_cast<size_t>(n);
  }
  return true;
}

// How Exif orientation 1 to 8 maps a pixel of the upright picture back to the stored one:
// with the sides swapped (5 to 8), then mirrored across, down, or both (as the picture turns
// it).
struct ExifTurn {
  bool transposed, mirroredAcross, mirroredDown;
};
constexpr ExifTurn kExifTurns[9] = {
    {false, false, false}, {false, false, false}, {false, true, false},
    {false, true, true},   {false, false, true},  {true, false, false},
    {true, false, true},   {true, true, true},    {true, true, false},
};

void TurnUpright(const uint8_t* stored, int orientation, int width, int height, uint8_t* out) {
  const ExifTurn turn = kExifTurns[orientation >= 1 && orientation <= 8 ? orientation : 1];
  const int across = turn.transposed ? height : width;  // the stored picture's width
  const int down = turn.transposed ? width : height;
  const auto* from = reinterpret_cast<const uint32_t*>(stored);
  auto* to = reinterpret_cast<uint32_t*>(out);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int u = turn.transposed ? y : x, v = turn.transposed ? x : y;
      const int sx = turn.mirroredAcross ? across - 1 - u : u;
      const int sy = turn.mirroredDown ? down - 1 - v : v;
      to[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          from[static_cast<size_t>(sy) * static_cast<size_t>(across) + static_cast<size_t>(sx)];
    }
  }
}

bool IsRefusedAsTooMuch(int code) {
  return code == kJpegTooManyScans || code == kJpegTooMuchWork || code == kJpegTooMuchMemory ||
         code == kJpegArithmeticTooLarge;
}

// The verdict on a file the decoder's header check refused.
PhotoVerdict Refused(const uint8_t* data, size_t size, const JpegOutcome& outcome) {
  const std::string error = "JPEG error #" + std::to_string(outcome.MessageCode);
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
    return Fault(PhotoFault::kNotJpeg,
                 "nie je to súbor JPEG, ale " + KindOf(data, size) + "; " + kNotice);
  const Frame frame = ReadFrame(data, size);
  const uint64_t pixels = static_cast<uint64_t>(frame.Width) * static_cast<uint64_t>(frame.Height);
  if (frame.Found && (pixels > kJpegMaxPixels || frame.Width > 65500 || frame.Height > 65500))
    return Fault(PhotoFault::kTooLarge, "obrázok má " + std::to_string(frame.Width) + " × " +
                                            std::to_string(frame.Height) +
                                            " bodov, viac ako 100 miliónov, ktoré program " +
                                            "zobrazí (" + error + "); " + kNotice);
  if (IsRefusedAsTooMuch(outcome.MessageCode))
    return Fault(PhotoFault::kTooLarge, std::string("jeho dekódovanie by trvalo priveľmi dlho ") +
                                            "alebo zabralo priveľa pamäte (" + error +
                                            "); program ukáže chybu „" + error + ".“");
  return Fault(PhotoFault::kDamaged,
               "poškodený súbor JPEG (" + error + ": " + outcome.Message + "); " + kNotice);
}

}  // namespace

bool PhotoBytes::Reserve(size_t bytes) {
  if (bytes <= Capacity) return true;
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bytes]);
  if (grown == nullptr) return false;
  if (Size > 0) std::memcpy(grown.get(), Bytes.get(), Size);
  Bytes = std::move(grown);
  Capacity = bytes;
  return true;
}

void FitInBox(int width, int height, ThumbnailBox box, int* fitWidth, int* fitHeight) {
  const double scale = std::min({static_cast<double>(box.Width) / std::max(width, 1),
                                 static_cast<double>(box.Height) / std::max(height, 1), 1.0});
  *fitWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, box.Width);
  *fitHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, box.Height);
}

int PlanPhoto(const AnsiString& fileName, ThumbnailBox box, ThumbnailScratch* scratch,
              PhotoPlan* plan) {
  *plan = PhotoPlan{};
  if (fileName.empty() || fileName.find('\0') != AnsiString::npos) {
    plan->Verdict =
        Fault(PhotoFault::kCannotOpen, std::string("meno súboru sa nedá otvoriť; ") + kNotice);
    return -1;
  }
  // Non-blocking, as the picture opens it: a FIFO without a writer must not hold us here.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const std::string utf8 = AnsiToUtf8(fileName);
  int fd = sys::RobustOpen(utf8, kFlags);
  if (fd < 0 && errno == ENOENT && utf8 != fileName) fd = sys::RobustOpen(fileName, kFlags);
  if (fd < 0) {
    const int err = errno;
    // A device without its hardware, a socket, the terminal of a process that has none.
    if (err == ENXIO || err == ENODEV) {
      plan->Verdict = Fault(PhotoFault::kNotAFile,
                            "nie je to obyčajný súbor (" + ErrorText(err) + "); " + kNotice);
      return -1;
    }
    std::string link = err == ENOENT ? LinkToNowhere(utf8) : std::string();
    if (link.empty() && err == ENOENT && utf8 != fileName) link = LinkToNowhere(fileName);
    plan->Verdict =
        Fault(PhotoFault::kCannotOpen,
              (link.empty() ? "súbor sa nedá otvoriť (" + ErrorText(err) + ")" : "je to " + link) +
                  "; " + kNotice);
    return -1;
  }
  struct stat status {};
  if (sys::Calls.Fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    sys::CallClose(fd);
    plan->Verdict = Fault(
        PhotoFault::kNotAFile,
        std::string(S_ISDIR(status.st_mode) ? "je to priečinok" : "nie je to obyčajný súbor") +
            " (" +
            (S_ISFIFO(status.st_mode)   ? "rúra"
             : S_ISDIR(status.st_mode)  ? "nie súbor"
             : S_ISSOCK(status.st_mode) ? "socket"
                                        : "zariadenie") +
            "); " + kNotice);
    return -1;
  }
  if (status.st_size > TPictureLoader::kMaxFileBytes) {
    sys::CallClose(fd);
    plan->Verdict = Fault(PhotoFault::kTooLarge,
                          "súbor má " + std::to_string(status.st_size >> 20) +
                              " MiB, viac ako 64 MiB, ktoré program prečíta; " + kNotice);
    return -1;
  }
  plan->FileBytes = static_cast<size_t>(status.st_size);
  // A buffer kept from the photo before, when this one fits it; else one of this size.
  scratch->File.Size = 0;
  // Its room is taken now and filled as it is read: its pages count only once they are.
  if (scratch->File.Capacity < plan->FileBytes + 1) scratch->File.Release();
  if (!scratch->File.Reserve(plan->FileBytes + 1)) {
    sys::CallClose(fd);
    plan->Verdict = Fault(PhotoFault::kTooLarge,
                          std::string("na jeho prečítanie teraz nie je dosť pamäte; ") + kNotice);
    return -1;
  }
  if (!ReadUpTo(fd, &scratch->File, std::min(plan->FileBytes, kBeginningBytes))) {
    const int err = errno;
    sys::CallClose(fd);
    plan->Verdict = Fault(PhotoFault::kCannotOpen,
                          "súbor sa nedá prečítať (" + ErrorText(err) + "); " + kNotice);
    return -1;
  }
  const size_t got = scratch->File.Size;
  // The memory its decode takes: the file, the coefficients of a multi-scan image, the decoded
  // rows at the scale that covers the thumbnail, the thumbnail twice (as stored, upright).
  const Frame frame = ReadFrame(scratch->File.Bytes.get(), got);
  uint64_t bytes = plan->FileBytes + uint64_t{2} * 1024 * 1024;  // libjpeg's own buffers
  if (frame.Found) {
    if (frame.MultiScan && frame.Components >= 1 && frame.Components <= 4)
      bytes += JpegCoefficientBytes(frame.Width, frame.Height, frame.Components, frame.HSampling,
                                    frame.VSampling);
    const int d = ChooseJpegScaleDenominator(frame.Width, frame.Height, box.Width, box.Height);
    bytes += (uint64_t(frame.Width) / uint64_t(d) + 1) *
             (uint64_t(frame.Height) / uint64_t(d) + 1) * kPixelBytes;
  }
  plan->DecodeBytes = bytes;
  return fd;
}

Thumbnail MakeThumbnail(int fd, const PhotoPlan& plan, ThumbnailBox box, bool encode,
                        ThumbnailScratch* scratch) {
  Thumbnail thumbnail;
  // The rest of the file, and one byte more to see one that has grown since.
  // The file's bytes are given back once it is decoded, unless they fit the next photos.
  struct GiveBack {
    PhotoBytes* file;
    ~GiveBack() {
      if (file->Capacity > ThumbnailScratch::kKeptFileBytes) file->Release();
    }
  } giveBack{&scratch->File};
  const bool read = ReadUpTo(fd, &scratch->File, plan.FileBytes + 1);
  const int err = errno;
  const size_t got = scratch->File.Size;
  sys::CallClose(fd);
  if (!read) {
    thumbnail.Verdict = Fault(PhotoFault::kCannotOpen,
                              "súbor sa nedá prečítať (" + ErrorText(err) + "); " + kNotice);
    return thumbnail;
  }
  if (got > static_cast<size_t>(TPictureLoader::kMaxFileBytes)) {
    thumbnail.Verdict = Fault(PhotoFault::kTooLarge, std::string("súbor narástol nad 64 MiB, ") +
                                                         "ktoré program prečíta; " + kNotice);
    return thumbnail;
  }
  const uint8_t* data = scratch->File.Bytes.get();
  // As the picture checks a photo it decodes on its own thread: the header and the bounds it
  // decides; the scans are counted by the decode as they start.
  JpegOutcome outcome;
  if (!CheckJpegHeader(data, got, &outcome, JpegCheck::HeaderOnly)) {
    thumbnail.Verdict = Refused(data, got, outcome);
    return thumbnail;
  }
  const int orientation = JpegExifOrientation(data, got);
  const bool across = orientation >= 5;
  int width = 0, height = 0;  // upright
  FitInBox(across ? outcome.ImageHeight : outcome.ImageWidth,
           across ? outcome.ImageWidth : outcome.ImageHeight, box, &width, &height);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  scratch->Stored.resize(pixels * kPixelBytes);
  const int storedWidth = across ? height : width, storedHeight = across ? width : height;
  const JpegTarget target{scratch->Stored.data(), storedWidth, storedHeight,
                          static_cast<ptrdiff_t>(storedWidth) * ptrdiff_t{kPixelBytes}};
  JpegOutcome decoded;
  if (!DecodeJpegStretched(data, got, target, JpegScaling::CoverTarget, &scratch->Decoder,
                           &decoded)) {
    const std::string error = "JPEG error #" + std::to_string(decoded.MessageCode);
    thumbnail.Verdict =
        IsRefusedAsTooMuch(decoded.MessageCode)
            ? Fault(PhotoFault::kTooLarge,
                    "jeho dekódovanie by trvalo priveľmi dlho alebo zabralo "
                    "priveľa pamäte (" +
                        error + "); program ukáže chybu „" + error + ".“")
            : Fault(PhotoFault::kDamaged, "poškodené dáta obrázka (" + error + ": " +
                                              decoded.Message + "); program ukáže chybu „" + error +
                                              ".“ a z obrázka len to, čo sa dalo prečítať");
    return thumbnail;
  }
  if (decoded.Warnings > 0)
    thumbnail.Verdict =
        Fault(PhotoFault::kPartial, "neúplný alebo poškodený súbor JPEG (varovaní dekodéra: " +
                                        std::to_string(decoded.Warnings) +
                                        "); program zobrazí obrázok, kde chýbajú dáta, sivou");
  if (!encode) return thumbnail;
  const uint8_t* upright = scratch->Stored.data();
  if (orientation != 1) {
    scratch->Upright.resize(pixels * kPixelBytes);
    TurnUpright(scratch->Stored.data(), orientation, width, height, scratch->Upright.data());
    upright = scratch->Upright.data();
  }
  if (EncodeJpeg(upright, width, height, static_cast<ptrdiff_t>(width) * ptrdiff_t{kPixelBytes},
                 kThumbnailQuality, &thumbnail.Jpeg)) {
    thumbnail.Width = width;
    thumbnail.Height = height;
  }
  return thumbnail;
}
