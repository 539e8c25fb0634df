// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz targets' seed corpora into the folder it is given, one subfolder per
// target: data_file/, picture/, jpeg_markers/, ansi_text/. The JPEG files are made with cjpeg and
// ImageMagick's convert from generated pixels, then some are damaged on purpose; the data
// files are made from records of the program's own layout. All small, so that a run spends
// its time on mutations rather than on a few large inputs.
//
//   fuzz_make_seeds <folder>
//   fuzz_make_seeds --picture-limits    prints the picture run's limits per input
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/plant_record.h"
#include "tests/fixtures/jpeg_fixtures.h"
#include "toolkit/jpeg_decoder.h"
#include "toolkit/picture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using jpeg_fixtures::ReadBytes;
using jpeg_fixtures::WriteBytes;

void Write(const fs::path& path, const Bytes& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------
// Data files

Bytes FileOf(const std::vector<TPlantRecord>& records) {
  Bytes bytes;
  for (const TPlantRecord& rec : records) {
    const auto b = RecordBytes(rec);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

TPlantRecord Plant(int i) {
  TPlantRecord rec{};
  StoreFields(
      rec, TPlantFields{"Rosa canina " + std::to_string(i), "Ruža šípová"_ansi, "Rosaceae",
                        "ružovité"_ansi, "Ker s ostňami.\r\nKvitne v júni."_ansi, "ružová"_ansi});
  return rec;
}

void MakeDataFiles(const fs::path& dir) {
  const Bytes one = FileOf({Plant(1)});
  const Bytes three = FileOf({Plant(1), Plant(2), Plant(3)});
  Write(dir / "empty", {});
  Write(dir / "one_record", one);
  Write(dir / "three_records", three);

  // Length bytes above their fields' capacities, zero, and stale bytes behind a length:
  // all kept as they are by a load and a save.
  Bytes damaged = three;
  damaged[0] = 255;                   // LatinName, 50 at most
  damaged[RecordSize + 51] = 51;      // SlovakName, one too many
  damaged[2 * RecordSize + 164] = 0;  // Characteristics empty, its old text behind
  Write(dir / "damaged_lengths", damaged);
  Write(dir / "all_ff", Bytes(2 * RecordSize, 0xFF));

  // Lengths that are no whole number of records.
  for (size_t length : {size_t{1}, size_t{100}, RecordSize - 1, RecordSize + 1, 3 * RecordSize - 1,
                        3 * RecordSize + 7}) {
    Bytes bytes = FileOf({Plant(1), Plant(2), Plant(3), Plant(4)});
    bytes.resize(length, 0);
    Write(dir / ("length_" + std::to_string(length)), bytes);
  }
}

// ---------------------------------------------------------------------------------------
// JPEG files

// The offset of the first marker FF <code> at or after `from` that starts a segment;
// bytes.size() when there is none.
size_t FindMarker(const Bytes& bytes, uint8_t code, size_t from = 2) {
  for (size_t i = from; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return bytes.size();
}

size_t FindLastMarker(const Bytes& bytes, uint8_t code) {
  size_t last = bytes.size();
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) last = i;
  return last;
}

// The frame header (SOF0 or SOF2) declaring width x height instead.
Bytes WithDeclaredSize(Bytes bytes, int width, int height) {
  size_t sof = FindMarker(bytes, 0xC0);
  if (sof == bytes.size()) sof = FindMarker(bytes, 0xC2);
  if (sof + 9 > bytes.size()) throw std::runtime_error("no frame header");
  bytes[sof + 5] = uint8_t(height >> 8), bytes[sof + 6] = uint8_t(height);
  bytes[sof + 7] = uint8_t(width >> 8), bytes[sof + 8] = uint8_t(width);
  return bytes;
}

// The last scan (its header and data up to the end marker) repeated until the file holds
// `scans` more of them: a valid start, then a flood of scans that add nothing.
Bytes WithRepeatedLastScan(const Bytes& bytes, int scans) {
  const size_t sos = FindLastMarker(bytes, 0xDA);
  const size_t eoi = FindLastMarker(bytes, 0xD9);
  if (sos >= eoi) throw std::runtime_error("no last scan");
  Bytes out(bytes.begin(), bytes.begin() + ptrdiff_t(eoi));
  for (int i = 0; i < scans; ++i)
    out.insert(out.end(), bytes.begin() + ptrdiff_t(sos), bytes.begin() + ptrdiff_t(eoi));
  out.insert(out.end(), bytes.begin() + ptrdiff_t(eoi), bytes.end());
  return out;
}

Bytes Cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(std::min(length, bytes.size())));
}

void MakePictures(const fs::path& dir) {
  using jpeg_fixtures::MakeJpeg;
  using jpeg_fixtures::PhotoLike;
  using jpeg_fixtures::Quadrants;
  jpeg_fixtures::TempDir work;

  struct Made {
    const char* name;
    jpeg_fixtures::Raster raster;
    const char* options;
  };
  const Made made[] = {
      {"baseline_1x1", Quadrants(1, 1), "-quality 75"},
      {"baseline_7x5", PhotoLike(7, 5), "-quality 75"},
      {"baseline_31x17_444", PhotoLike(31, 17), "-quality 90 -sample 1x1"},
      {"baseline_33x19_422", PhotoLike(33, 19), "-quality 60 -sample 2x1"},
      {"baseline_64x48_optimized", PhotoLike(64, 48), "-quality 85 -optimize"},
      {"baseline_40x24_restart_row", PhotoLike(40, 24), "-quality 75 -restart 1"},
      {"baseline_40x24_restart_block", PhotoLike(40, 24), "-quality 75 -restart 1B"},
      {"baseline_24x16_arithmetic", PhotoLike(24, 16), "-quality 75 -arithmetic"},
      {"grey_20x12", Quadrants(20, 12, true), "-quality 75"},
      {"grey_20x12_progressive", Quadrants(20, 12, true), "-quality 75 -progressive"},
      {"progressive_1x1", Quadrants(1, 1), "-progressive"},
      {"progressive_48x32", PhotoLike(48, 32), "-quality 80 -progressive"},
      {"progressive_48x32_444", PhotoLike(48, 32), "-quality 80 -progressive -sample 1x1"},
      {"progressive_40x24_restart", PhotoLike(40, 24), "-progressive -restart 1B"},
      {"progressive_24x16_arithmetic", PhotoLike(24, 16), "-progressive -arithmetic"},
      // Large enough for the decoder to scale it down to 1/2 for the 969 x 665 target.
      {"grey_1940x1332_scaled_half", Quadrants(1940, 1332, true), "-quality 30"},
  };
  for (const Made& m : made) MakeJpeg(m.raster, dir / (std::string(m.name) + ".jpg"), m.options);

  // CMYK, with the Adobe marker as ImageMagick writes it.
  jpeg_fixtures::WritePnm(work / "cmyk.ppm", PhotoLike(24, 16));
  if (!jpeg_fixtures::Run({"convert", (work / "cmyk.ppm").string(), "-colorspace", "CMYK",
                           "-quality", "80", (dir / "cmyk_24x16.jpg").string()}))
    throw std::runtime_error("convert failed for cmyk_24x16.jpg");

  // Damaged on purpose.
  const Bytes baseline = ReadBytes(dir / "baseline_64x48_optimized.jpg");
  const Bytes progressive = ReadBytes(dir / "progressive_48x32.jpg");
  Write(dir / "cut_baseline_half.jpg", Cut(baseline, baseline.size() / 2));
  Write(dir / "cut_progressive_half.jpg", Cut(progressive, progressive.size() / 2));
  Write(dir / "cut_after_first_scan_header.jpg",
        Cut(progressive, FindMarker(progressive, 0xDA) + 14));
  Write(dir / "cut_before_frame.jpg", Cut(baseline, FindMarker(baseline, 0xC0)));
  Bytes trailing = baseline;
  trailing.insert(trailing.end(), {0xFF, 0xD8, 0xFF, 0xD9, 'x', 'y'});
  Write(dir / "bytes_after_end.jpg", trailing);

  // Hostile, in small versions: a scan flood, and small files declaring huge pictures (at
  // the pixel limit, above it, and of an extreme shape).
  Write(dir / "scan_flood_1000.jpg",
        WithRepeatedLastScan(ReadBytes(dir / "grey_20x12_progressive.jpg"), 1000));
  Write(dir / "scan_flood_200_colour.jpg", WithRepeatedLastScan(progressive, 200));
  // Grey 10000 x 10000 with many scans: far beyond any cap, beyond the work of a 100 MP
  // colour photo, and within it.
  const Bytes greyProgressive = ReadBytes(dir / "grey_20x12_progressive.jpg");
  for (int scans : {1000, 90, 20})
    Write(dir / ("scan_flood_" + std::to_string(scans) + "_declares_10000x10000.jpg"),
          WithDeclaredSize(WithRepeatedLastScan(greyProgressive, scans), 10000, 10000));
  Write(dir / "scan_flood_95.jpg", WithRepeatedLastScan(greyProgressive, 95));
  Write(dir / "declares_3880x2664.jpg", WithDeclaredSize(baseline, 3880, 2664));
  Write(dir / "declares_10000x10000_baseline.jpg", WithDeclaredSize(baseline, 10000, 10000));
  Write(dir / "declares_10000x10000_progressive.jpg", WithDeclaredSize(progressive, 10000, 10000));
  // Grey: its whole-picture coefficients (200 MB) just fit the decoder's memory.
  Write(dir / "declares_10000x10000_grey_progressive.jpg",
        WithDeclaredSize(ReadBytes(dir / "grey_20x12_progressive.jpg"), 10000, 10000));
  Write(dir / "declares_65535x65535.jpg", WithDeclaredSize(baseline, 65535, 65535));
  Write(dir / "declares_65535x1.jpg", WithDeclaredSize(progressive, 65535, 1));
  Write(dir / "declares_0x0.jpg", WithDeclaredSize(baseline, 0, 0));

  // No JPEG at all.
  Write(dir / "empty.jpg", {});
  Write(dir / "only_start.jpg", {0xFF, 0xD8});
  Write(dir / "start_and_end.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
  Write(dir / "png_signature.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
}

// ---------------------------------------------------------------------------------------
// Markers

// An APP1 segment of "Exif\0\0" and `tiff`.
Bytes ExifSegment(const Bytes& tiff) {
  Bytes out = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  const size_t length = out.size() - 2;
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
  return out;
}

// The markers' readers look at the first few kilobytes: the beginnings of the picture seeds,
// and the same with Exif segments of either byte order in front.
void MakeMarkers(const fs::path& pictures, const fs::path& dir) {
  constexpr size_t kHead = 4096;
  const Bytes little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                        0,   1,   0,  0, 0, 6, 0, 0, 0, 0, 0,    0,    0};
  const Bytes big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                     3,   0,   0, 0,  1, 0, 8, 0, 0, 0, 0,    0,    0};
  for (const auto& entry : fs::directory_iterator(pictures)) {
    const Bytes file = ReadBytes(entry.path());
    if (file.size() < 2) continue;
    const Bytes head(file.begin(), file.begin() + std::min(file.size(), kHead));
    const std::string stem = entry.path().stem().string();
    Write(dir / stem, head);
    Bytes withExif(head.begin(), head.begin() + 2);
    const Bytes segment = ExifSegment(stem.size() % 2 == 0 ? little : big);
    withExif.insert(withExif.end(), segment.begin(), segment.end());
    withExif.insert(withExif.end(), head.begin() + 2, head.end());
    withExif.resize(std::min(withExif.size(), kHead));
    Write(dir / (stem + "_exif"), withExif);
  }
}

// ---------------------------------------------------------------------------------------
// Texts

void MakeTexts(const fs::path& dir) {
  auto text = [&](const char* name, const std::string& s) {
    Write(dir / name, Bytes(s.begin(), s.end()));
  };
  text("slovak_cp1250", "Ďateľ, čučoriedka, ľalia, rôže, šípky, žihľava"_ansi);
  text("slovak_utf8", "Ďateľ, čučoriedka, ľalia, rôže, šípky, žihľava – „úvodzovky“ €");
  text("line_breaks", "prvý riadok\r\ndruhý\rtretí\n"_ansi);
  text("outside_cp1250_utf8", "ø ñ ß Ж 漢字 😀 \xef\xbf\xbd");
  text("broken_utf8", "\xc3\x28 \xa0\xa1 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf");
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b));
  Write(dir / "all_bytes", all);
  // UTF-16 units, little end first: a surrogate pair, a lone high and a lone low surrogate,
  // the code page's undefined bytes' C1 controls, a euro sign.
  Write(dir / "utf16_units",
        {0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8, 'a', 0, 0x00, 0xDE, 0x81, 0, 0x83, 0, 0xAC, 0x20});
}

// ---------------------------------------------------------------------------------------
// Limits

// libFuzzer's limits for one picture, from the loader's and the decoder's own bounds, so that
// an input the decoder lets through but which takes longer or more memory than they allow
// fails the run.
void PrintPictureLimits() {
  // The decoder's measured worst case of one decode within its bounds already has a margin
  // for slower machines and sanitizers; here libjpeg is the system's own, not instrumented,
  // and runs at its usual speed. The sanitizers hold up to 256 MiB of freed memory back and
  // add shadow memory beside the decoder's peak.
  constexpr int kSeconds = kJpegWorstDecodeSeconds;
  constexpr int kRssMiB = kJpegWorstDecodeMiB + 512;
  // No one allocation may exceed all of libjpeg's memory or the file's buffer.
  constexpr long kMiB = 1024 * 1024;
  constexpr long kLargest =
      std::max(kJpegMaxDecoderMemory, long(TPictureLoader::kMaxFileBytes) + 1);
  constexpr long kMallocMiB = (kLargest + kMiB - 1) / kMiB;
  std::printf("-timeout=%d -rss_limit_mb=%d -malloc_limit_mb=%ld\n", kSeconds, kRssMiB, kMallocMiB);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--picture-limits") {
    PrintPictureLimits();
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder> | --picture-limits\n", argv[0]);
    return 2;
  }
  try {
    const fs::path root = argv[1];
    for (const char* target : {"data_file", "picture", "jpeg_markers", "ansi_text"}) {
      fs::remove_all(root / target);
      fs::create_directories(root / target);
    }
    MakeDataFiles(root / "data_file");
    MakePictures(root / "picture");
    MakeMarkers(root / "picture", root / "jpeg_markers");
    MakeTexts(root / "ansi_text");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
