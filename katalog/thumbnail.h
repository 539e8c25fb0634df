// SPDX-License-Identifier: GPL-3.0-or-later
// A plant's photo as the catalogue shows it: read and checked as the main window's picture
// reads and checks it (the same limits, the same decoder), decoded at the thumbnail's size,
// turned upright by its Exif orientation and written as a small JPEG. What the picture would
// refuse, or show only in part, is said in a fault with its reason in Slovak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/ansi_text.h"
#include "toolkit/jpeg_decoder.h"

// Why a photo is not shown, or not whole; kNone when it is.
enum class PhotoFault {
  kNone,
  kCannotOpen,  // it cannot be opened or read
  kNotAFile,    // a folder, a FIFO, a device, a socket
  kTooLarge,    // larger than the picture reads, or more pixels than the decoder takes
  kNotJpeg,     // it does not begin as a JPEG file does
  kDamaged,     // the decoder refuses it, at its header or while decoding
  kPartial,     // decoded with warnings (data cut off or damaged): shown only in part
};

// What the main window does with such a photo: for faults found when it is loaded, the notice
// that the record has no photo; for one found while it is decoded, the error box with the
// decoder's message number; for a partial one nothing (it shows what was decoded).
struct PhotoVerdict {
  PhotoFault Fault = PhotoFault::kNone;
  std::string Reason;  // Slovak, UTF-8: what is wrong and what the program shows instead
};

// The largest thumbnail, in pixels; a photo is shrunk to fit it, its proportions kept.
struct ThumbnailBox {
  int Width = 320;
  int Height = 240;
};

struct Thumbnail {
  PhotoVerdict Verdict;
  int Width = 0;  // of the thumbnail, upright; 0 when there is none
  int Height = 0;
  std::vector<uint8_t> Jpeg;  // the thumbnail as a JPEG file; empty when there is none
};

// A photo's bytes, read into memory that is not cleared first.
struct PhotoBytes {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Capacity = 0;
  size_t Size = 0;
  // Room for `bytes`, keeping the first Size; false when memory is short.
  bool Reserve(size_t bytes);
  void Release() { *this = PhotoBytes{}; }
};

// Memory a thread keeps from one photo to the next. The file's bytes are kept for the next
// photo up to kKeptFileBytes (camera photos), so that its pages are not mapped and cleared
// again for each one.
struct ThumbnailScratch {
  static constexpr size_t kKeptFileBytes = size_t{8} * 1024 * 1024;
  JpegScratch Decoder;
  PhotoBytes File;
  std::vector<uint8_t> Stored;   // the decoded picture, as stored (before it is turned)
  std::vector<uint8_t> Upright;  // the picture turned
};

// What is known of a photo before it is read whole, to decide how much memory its decode takes.
struct PhotoPlan {
  PhotoVerdict Verdict;  // a fault found already (the file cannot be opened, is too large, ...)
  size_t FileBytes = 0;
  uint64_t DecodeBytes = 0;  // the file, the decoder's memory and the pictures, as estimated
};

// Opens `fileName` (Windows-1250; under its UTF-8 name, else its raw bytes, as the picture
// opens it) and reads as much of its beginning as its header needs: the file descriptor, or
// -1 with the fault in plan->Verdict.
int PlanPhoto(const AnsiString& fileName, ThumbnailBox box, ThumbnailScratch* scratch,
              PhotoPlan* plan);

// Reads the rest of the file opened by PlanPhoto (the descriptor is closed), checks it as the
// picture does and, with `encode`, makes its thumbnail within `box`; without, decodes it only
// to find what the decoder finds. The file's bytes are given back before it returns, unless
// they fit in ThumbnailScratch::kKeptFileBytes.
Thumbnail MakeThumbnail(int fd, const PhotoPlan& plan, ThumbnailBox box, bool encode,
                        ThumbnailScratch* scratch);

// The size a width x height picture takes in `box`, its proportions kept, never enlarged.
void FitInBox(int width, int height, ThumbnailBox box, int* fitWidth, int* fitHeight);
