// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on files made by cjpeg at test time: scale choice, colour spaces, the stretch
// (hard edges, every pixel where it belongs), damaged and hostile files.
#include "toolkit/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/jpeg_fixtures.h"
#include "tests/fixtures/large_jpegs.h"

namespace {

using jpeg_fixtures::kQuadrantColours;
using jpeg_fixtures::kQuadrantGreys;
using jpeg_fixtures::MakeJpeg;
using jpeg_fixtures::Quadrants;
using jpeg_fixtures::ReadBytes;
using jpeg_fixtures::Rgb;
using jpeg_fixtures::TempDir;

// A decoded picture: 0xAARRGGBB words as the decoder stores B, G, R, X bytes.
struct Decoded {
  JpegOutcome outcome;
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Decoded Decode(const std::vector<uint8_t>& file, int width, int height,
               JpegScaling scaling = JpegScaling::CoverTarget) {
  static JpegScratch scratch;  // shared, as a loader shares it between loads
  Decoded d;
  d.width = width;
  d.height = height;
  d.pixels.assign(size_t(width) * height, 0);
  JpegTarget target{reinterpret_cast<uint8_t*>(d.pixels.data()), width, height,
                    ptrdiff_t(width) * 4};
  d.ok = DecodeJpegStretched(file.data(), file.size(), target, scaling, &scratch, &d.outcome);
  return d;
}

Rgb ToRgb(uint32_t pixel) {
  return {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

Rgb QuadrantColour(int quadrant, bool grey) {
  if (!grey) return kQuadrantColours[quadrant];
  const uint8_t v = kQuadrantGreys[quadrant];
  return {v, v, v};
}

// Which half a target pixel's centre falls in, along one axis: 0 or 1, or -1 for the pixel
// the midline passes through (it may show either side).
int Half(int index, int size) {
  const int twice = 2 * index + 1;  // the centre, doubled
  if (twice + 2 <= size) return 0;
  if (twice - 2 >= size) return 1;
  return -1;
}

// Every pixel of a stretched Quadrants() picture shows the colour of its own quadrant (those
// on a midline: of either side), within JPEG's rounding: no blended colours anywhere.
::testing::AssertionResult ShowsQuadrants(const Decoded& d, bool grey, int tolerance = 6) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < d.height; ++y) {
    const int row = Half(y, d.height);
    for (int x = 0; x < d.width; ++x) {
      const int column = Half(x, d.width);
      const Rgb seen = ToRgb(d.at(x, y));
      bool fits = false;
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
          if ((row < 0 || row == r) && (column < 0 || column == c))
            fits = fits || Near(seen, QuadrantColour(2 * r + c, grey), tolerance);
      if (!fits && wrong++ == 0)
        first = std::string("(").append(std::to_string(x)) + ", " + std::to_string(y) + ") is " +
                std::to_string(seen.r) + " " + std::to_string(seen.g) + " " +
                std::to_string(seen.b);
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels out of place, first " << first;
}

class JpegFiles : public ::testing::Test {
 public:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Quadrants of width x height, compressed with `options`; made once per test program.
  static std::vector<uint8_t> QuadrantFile(int width, int height, bool grey,
                                           const std::string& options) {
    const std::string name = std::to_string(width) + "x" + std::to_string(height) +
                             (grey ? "g" : "c") +
                             std::to_string(std::hash<std::string>{}(options)) + ".jpg";
    const auto path = *dir_ / name;
    if (!std::filesystem::exists(path)) MakeJpeg(Quadrants(width, height, grey), path, options);
    return ReadBytes(path);
  }
  // Quadrants of width x height with `scans` scans written by cjpeg's -scans.
  static std::vector<uint8_t> ScriptedFile(int width, int height, int scans) {
    const auto script = *dir_ / ("scans" + std::to_string(scans) + ".txt");
    const std::string text = jpeg_fixtures::ScanScript(scans);
    jpeg_fixtures::WriteBytes(script, text.data(), text.size());
    return QuadrantFile(width, height, false, "-quality 90 -sample 1x1 -scans " + script.string());
  }
  // Quadrants of width x height written by ImageMagick's convert with `options`.
  static std::vector<uint8_t> ConvertedFile(int width, int height, const std::string& options) {
    const auto ppm = *dir_ / "convert-source.ppm";
    const auto jpeg =
        *dir_ / ("convert" + std::to_string(std::hash<std::string>{}(options)) + ".jpg");
    {
      std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
      out << "P6\n" << width << " " << height << "\n255\n";
      const auto rows = jpeg_fixtures::QuadrantRows(width, height);
      std::vector<uint8_t> row(size_t(width) * 3);
      for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
      }
      if (!out) throw std::runtime_error("cannot write " + ppm.string());
    }
    std::vector<std::string> command = jpeg_fixtures::Words(options);
    command.insert(command.begin(), {"convert", ppm.string()});
    command.push_back(jpeg.string());
    if (!jpeg_fixtures::Run(command)) throw std::runtime_error("failed: convert " + options);
    return ReadBytes(jpeg);
  }
  static const TempDir& Dir() { return *dir_; }

 private:
  static TempDir* dir_;
};
TempDir* JpegFiles::dir_ = nullptr;

// ---- Scale choice ---------------------------------------------------------------------

struct ScaleCase {
  int imageWidth, imageHeight, targetWidth, targetHeight;
  int denominator;
};

TEST(ChooseJpegScaleDenominator, TheSmallestScaleThatCoversTheTarget) {
  const ScaleCase cases[] = {
      {4000, 3000, 969, 665, 4},    // 12 MP: 1000 x 750
      {4000, 3000, 1938, 1330, 2},  // the same at device pixel ratio 2
      {7752, 5320, 969, 665, 8},    // exactly 8 times the target
      {7751, 5320, 969, 665, 8},    // ceil(7751 / 8) = 969 still covers
      {7744, 5320, 969, 665, 4},    // 968 wide at 1/8: one column short
      {1600, 1200, 969, 665, 1},    // 800 x 600 at 1/2 is too small
      {1938, 1330, 969, 665, 2},
      {1937, 1330, 969, 665, 2},  // ceil(1937 / 2) = 969
      {640, 480, 969, 665, 1},    // smaller than the target: full size, stretched up
      {3876, 1000, 969, 665, 1},  // wide enough at 1/4, too low even at 1/2
      {1000, 5320, 969, 665, 1},  // the other way round
      {8, 8, 1, 1, 8},
      {1, 1, 1, 1, 8},  // ceil(1 / 8) = 1
      {65500, 65500, 969, 665, 8},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(
        ChooseJpegScaleDenominator(c.imageWidth, c.imageHeight, c.targetWidth, c.targetHeight),
        c.denominator)
        << c.imageWidth << "x" << c.imageHeight << " into " << c.targetWidth << "x"
        << c.targetHeight;
  }
}

// ---- Decoding and stretching ----------------------------------------------------------

struct QuadrantCase {
  const char* name;
  int imageWidth, imageHeight;
  bool grey;
  const char* options;  // cjpeg's
  int targetWidth, targetHeight;
  int denominator;  // the scale expected
};

class QuadrantsStretched : public JpegFiles, public ::testing::WithParamInterface<QuadrantCase> {};

TEST_P(QuadrantsStretched, EachQuadrantInPlaceWithHardEdges) {
  const QuadrantCase& c = GetParam();
  const Decoded d = Decode(QuadrantFile(c.imageWidth, c.imageHeight, c.grey, c.options),
                           c.targetWidth, c.targetHeight);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_EQ(d.outcome.MessageCode, 0);
  EXPECT_EQ(d.outcome.Warnings, 0);
  EXPECT_EQ(d.outcome.ImageWidth, c.imageWidth);
  EXPECT_EQ(d.outcome.ImageHeight, c.imageHeight);
  EXPECT_EQ(d.outcome.Components, c.grey ? 1 : 3);
  EXPECT_EQ(d.outcome.ScaleDenominator, c.denominator);
  EXPECT_EQ(d.outcome.DecodedWidth, (c.imageWidth + c.denominator - 1) / c.denominator);
  EXPECT_EQ(d.outcome.DecodedHeight, (c.imageHeight + c.denominator - 1) / c.denominator);
  EXPECT_TRUE(ShowsQuadrants(d, c.grey));
}

INSTANTIATE_TEST_SUITE_P(
    Files, QuadrantsStretched,
    ::testing::Values(
        QuadrantCase{"Baseline", 320, 240, false, "-quality 100 -sample 1x1", 969, 665, 1},
        QuadrantCase{"Progressive", 320, 240, false, "-quality 100 -sample 1x1 -progressive", 969,
                     665, 1},
        QuadrantCase{"Grey", 320, 240, true, "-quality 100", 969, 665, 1},
        QuadrantCase{"GreyProgressive", 320, 240, true, "-quality 100 -progressive", 969, 665, 1},
        QuadrantCase{"RgbColourSpace", 320, 240, false, "-quality 100 -rgb", 969, 665, 1},
        QuadrantCase{"Subsampled420", 320, 240, false, "-quality 95 -sample 2x2", 969, 665, 1},
        QuadrantCase{"HalfScale", 2560, 1920, false, "-quality 100 -sample 1x1", 969, 665, 2},
        QuadrantCase{"QuarterScaleProgressive420", 4000, 3008, false,
                     "-quality 90 -sample 2x2 -progressive", 969, 665, 4},
        QuadrantCase{"EighthScale", 1280, 960, false, "-quality 100 -sample 1x1", 160, 120, 8},
        QuadrantCase{"Shrunk", 320, 240, false, "-quality 100 -sample 1x1", 97, 61, 2},
        QuadrantCase{"OnePixelHigh", 320, 240, false, "-quality 100 -sample 1x1", 64, 1, 4}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(JpegFiles, FullSizeDecodeShowsTheSamePicture) {
  const auto file = QuadrantFile(2560, 1920, false, "-quality 100 -sample 1x1");
  const Decoded scaled = Decode(file, 969, 665);
  const Decoded full = Decode(file, 969, 665, JpegScaling::FullSize);
  ASSERT_TRUE(full.ok) << full.outcome.Message;
  EXPECT_EQ(full.outcome.ScaleDenominator, 1);
  EXPECT_EQ(full.outcome.DecodedWidth, 2560);
  EXPECT_TRUE(ShowsQuadrants(full, false));
  EXPECT_EQ(scaled.outcome.ScaleDenominator, 2);
}

TEST_F(JpegFiles, RowsAreWrittenBytesPerLineApartAndNothingBeyond) {
  const auto file = QuadrantFile(320, 240, false, "-quality 100 -sample 1x1");
  const int width = 50, height = 30, wordsPerLine = 64;
  std::vector<uint32_t> pixels(size_t(wordsPerLine) * height + 1, 0xDEADBEEF);
  JpegScratch scratch;
  JpegOutcome outcome;
  JpegTarget target{reinterpret_cast<uint8_t*>(pixels.data()), width, height,
                    ptrdiff_t(wordsPerLine) * 4};
  ASSERT_TRUE(DecodeJpegStretched(file.data(), file.size(), target, JpegScaling::CoverTarget,
                                  &scratch, &outcome))
      << outcome.Message;
  Decoded d;
  d.width = width;
  d.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < wordsPerLine; ++x) {
      const uint32_t pixel = pixels[size_t(y) * wordsPerLine + x];
      if (x < width) {
        EXPECT_EQ(pixel >> 24, 0xFFu) << x << ", " << y;  // opaque
        d.pixels.push_back(pixel);
      } else {
        ASSERT_EQ(pixel, 0xDEADBEEF) << "padding written at " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(pixels.back(), 0xDEADBEEF);
  EXPECT_TRUE(ShowsQuadrants(d, false));
}

TEST_F(JpegFiles, CmykFileWithAdobeMarker) {
  const auto ppm = Dir() / "cmyk-source.ppm";
  const auto jpeg = Dir() / "cmyk.jpg";
  jpeg_fixtures::WritePnm(ppm, Quadrants(320, 240));
  ASSERT_TRUE(jpeg_fixtures::Run({"convert", ppm.string(), "-colorspace", "CMYK", "-quality", "100",
                                  "-sampling-factor", "1x1", jpeg.string()}));
  const Decoded d = Decode(ReadBytes(jpeg), 969, 665);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_EQ(d.outcome.Components, 4);
  // The trip through inks is not exact.
  EXPECT_TRUE(ShowsQuadrants(d, false, 12));
}

// ---- Damaged and hostile files --------------------------------------------------------

struct CutCase {
  const char* name;
  const char* options;
  double keep;  // of the file
};

class CutOff : public JpegFiles, public ::testing::WithParamInterface<CutCase> {};

// A file that ends early decodes without failing: libjpeg warns (and the warning is
// ignored) and fills what is missing.
TEST_P(CutOff, ShowsWhatWasDecoded) {
  auto file = QuadrantFile(320, 240, false, GetParam().options);
  file.resize(size_t(double(file.size()) * GetParam().keep));
  const Decoded d = Decode(file, 969, 665);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_GT(d.outcome.Warnings, 0);
  // The top rows were in the file.
  for (int x : {0, 200, 480}) EXPECT_TRUE(Near(ToRgb(d.at(x, 5)), kQuadrantColours[0], 6)) << x;
  for (int x : {490, 700, 968}) EXPECT_TRUE(Near(ToRgb(d.at(x, 5)), kQuadrantColours[1], 6)) << x;
  // The bottom rows were not: libjpeg leaves them flat grey.
  for (int x : {0, 480, 490, 968}) EXPECT_TRUE(Near(ToRgb(d.at(x, 660)), {128, 128, 128}, 6)) << x;
}

INSTANTIATE_TEST_SUITE_P(Files, CutOff,
                         ::testing::Values(CutCase{"Baseline", "-quality 100 -sample 1x1", 0.5},
                                           CutCase{"Baseline420", "-quality 90", 0.5}),
                         [](const auto& p) { return std::string(p.param.name); });

// Where the entropy-coded data that follows the first start-of-scan header ends: at the
// next marker that is neither a stuffed zero nor a restart marker.
size_t EndOfFirstScan(const std::vector<uint8_t>& file) {
  size_t i = 2;
  while (i + 3 < file.size() && !(file[i] == 0xFF && file[i + 1] == 0xDA)) ++i;
  i += 2 + (size_t(file[i + 2]) << 8 | file[i + 3]);
  for (; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] != 0 && (file[i + 1] < 0xD0 || file[i + 1] > 0xD7)) return i;
  ADD_FAILURE() << "no scan";
  return file.size();
}

TEST_F(JpegFiles, ProgressiveCutAfterItsFirstScanStillShowsThePicture) {
  // The first scan carries the DC values, here all there is to the flat quadrants; the rest
  // only adds detail.
  auto file = QuadrantFile(320, 240, false, "-quality 100 -sample 1x1 -progressive");
  file.resize(EndOfFirstScan(file));
  const Decoded d = Decode(file, 969, 665);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_GT(d.outcome.Warnings, 0);
  // The first scan holds the DC values (without their lowest bit); libjpeg smooths the
  // missing detail across block edges, so only the quadrants' inner parts are flat.
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    for (int dx : {-150, 0, 150}) {
      for (int dy : {-100, 0, 100}) {
        const int x = 242 + 484 * (quadrant % 2) + dx, y = 166 + 332 * (quadrant / 2) + dy;
        EXPECT_TRUE(Near(ToRgb(d.at(x, y)), kQuadrantColours[quadrant], 6)) << x << ", " << y;
      }
    }
  }
}

// Big-endian 16 bits at `at`.
void Put16(std::vector<uint8_t>& file, size_t at, int value) {
  file[at] = uint8_t(value >> 8);
  file[at + 1] = uint8_t(value);
}

// The offset of the first start-of-frame marker's height field.
size_t FrameSizeOffset(const std::vector<uint8_t>& file) {
  for (size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) return i + 5;
  ADD_FAILURE() << "no frame header";
  return 0;
}

struct FailureCase {
  const char* name;
  std::vector<uint8_t> (*make)(std::vector<uint8_t> baseline, std::vector<uint8_t> progressive);
  const char* message;  // how libjpeg's text begins
};

class Failing : public JpegFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failing, FailsWithLibjpegsMessage) {
  const auto made = GetParam().make(QuadrantFile(320, 240, false, "-quality 100 -sample 1x1"),
                                    QuadrantFile(320, 240, false, "-quality 100 -progressive"));
  const Decoded d = Decode(made, 969, 665);
  EXPECT_FALSE(d.ok);
  EXPECT_FALSE(d.outcome.Ok);
  EXPECT_GT(d.outcome.MessageCode, 0);
  EXPECT_EQ(std::string(d.outcome.Message).rfind(GetParam().message, 0), 0u) << d.outcome.Message;
}

std::vector<uint8_t> NotAJpeg(std::vector<uint8_t>, std::vector<uint8_t>) {
  const std::string text = "BM this is a bitmap, or rather it is not a JPEG";
  return {text.begin(), text.end()};
}
std::vector<uint8_t> Empty(std::vector<uint8_t>, std::vector<uint8_t>) {
  return {};
}
std::vector<uint8_t> HeaderCutShort(std::vector<uint8_t> baseline, std::vector<uint8_t>) {
  baseline.resize(FrameSizeOffset(baseline) - 30);
  return baseline;
}
// 60000 x 60000 passes libjpeg's own check of each side.
std::vector<uint8_t> AbsurdSize(std::vector<uint8_t> baseline, std::vector<uint8_t>) {
  const size_t at = FrameSizeOffset(baseline);
  Put16(baseline, at, 60000);
  Put16(baseline, at + 2, 60000);
  return baseline;
}
// 10000 x 10000 is at the pixel bound, but a progressive decode of CMYK at full resolution
// needs more coefficient memory (2 bytes a sample, 4 samples a pixel) than the decoder may
// use: refused before libjpeg allocates any of it.
std::vector<uint8_t> ProgressiveTooLargeForMemory(std::vector<uint8_t>, std::vector<uint8_t>) {
  return jpeg_fixtures::WithFrameSize(
      JpegFiles::ConvertedFile(320, 240, "-colorspace CMYK -interlace JPEG -quality 92"), 10000,
      10000);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Failing,
    ::testing::Values(FailureCase{"NotAJpeg", NotAJpeg, "Not a JPEG file: starts with 0x42 0x4d"},
                      FailureCase{"Empty", Empty, "Empty input file"},
                      FailureCase{"HeaderCutShort", HeaderCutShort,
                                  "JPEG datastream contains no image"},
                      FailureCase{"AbsurdSize", AbsurdSize, "Maximum supported image dimension"},
                      FailureCase{"ProgressiveTooLargeForMemory", ProgressiveTooLargeForMemory,
                                  "JPEG image would need more than 580 MiB of decoder memory"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(JpegFiles, AbsurdSizeFailsOnTheHeaderAlone) {
  auto file = AbsurdSize(QuadrantFile(320, 240, false, "-quality 100 -sample 1x1"), {});
  const Decoded d = Decode(file, 969, 665);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.outcome.ImageWidth, 60000);
  EXPECT_EQ(d.outcome.ImageHeight, 60000);
  EXPECT_EQ(d.outcome.ScaleDenominator, 0);
}

TEST_F(JpegFiles, DistinctFailuresHaveDistinctCodesAndAGoodFileStillDecodesAfterThem) {
  const auto good = QuadrantFile(320, 240, false, "-quality 100 -sample 1x1");
  const Decoded notJpeg = Decode(NotAJpeg({}, {}), 10, 10);
  const Decoded empty = Decode({}, 10, 10);
  EXPECT_NE(notJpeg.outcome.MessageCode, empty.outcome.MessageCode);
  // The shared scratch and libjpeg's state recover from a jump.
  EXPECT_TRUE(ShowsQuadrants(Decode(good, 969, 665), false));
}

// ---- Bounds on one decode --------------------------------------------------------------

struct CoefficientCase {
  int width, height, components;
  int h[4], v[4];
  uint64_t bytes;
};

TEST(JpegCoefficientBytes, AsLibjpegSizesItsWholeImageBuffer) {
  const CoefficientCase cases[] = {
      // 1250 x 1250 blocks in each of three components, 128 bytes each.
      {10000, 10000, 3, {1, 1, 1}, {1, 1, 1}, 3 * 1250 * 1250 * 128ull},
      // 4:2:0: chroma at half size each way.
      {10000, 10000, 3, {2, 1, 1}, {2, 1, 1}, (1250 * 1250 + 2 * 625 * 625) * 128ull},
      {10000, 10000, 4, {1, 1, 1, 1}, {1, 1, 1, 1}, 4 * 1250 * 1250 * 128ull},
      {10000, 10000, 1, {1}, {1}, 1250 * 1250 * 128ull},
      // Partial blocks count whole: 1 x 1 is a block; 9 x 17 is 2 x 3.
      {1, 1, 1, {1}, {1}, 128},
      {9, 17, 1, {1}, {1}, 6 * 128},
      // 4:2:0 at 17 x 17: luma ceil(17 / 8) = 3 blocks, rounded up to 4 for its factor 2;
      // chroma ceil(17 / 16) = 2.
      {17, 17, 3, {2, 1, 1}, {2, 1, 1}, (4 * 4 + 2 * 2 * 2) * 128ull},
      // Factors up to 4 on one side only: 4 blocks across for luma, 1 for the others.
      {8, 8, 3, {4, 1, 1}, {1, 1, 1}, (4 + 1 + 1) * 128ull},
      // The largest header there is: in 64 bits, no overflow.
      {65535, 65535, 4, {1, 1, 1, 1}, {1, 1, 1, 1}, 4 * 8192ull * 8192 * 128},
  };
  for (const CoefficientCase& c : cases)
    EXPECT_EQ(JpegCoefficientBytes(c.width, c.height, c.components, c.h, c.v), c.bytes)
        << c.width << "x" << c.height << ", " << c.components << " components";
}

// What the bounds are chosen for: the largest photo allowed, progressive at full-resolution
// chroma as cjpeg -progressive writes it (10 scans visiting 14 blocks for each block of one
// component), fits them; the same in CMYK does not.
TEST(JpegBounds, ALargestProgressivePhotoFitsThem) {
  const int ones[4] = {1, 1, 1, 1};
  EXPECT_EQ(uint64_t(10000) * 10000, kJpegMaxPixels);
  EXPECT_LE(JpegCoefficientBytes(10000, 10000, 3, ones, ones), kJpegMaxCoefficientBytes);
  EXPECT_GT(JpegCoefficientBytes(10000, 10000, 4, ones, ones), kJpegMaxCoefficientBytes);
  EXPECT_LE(JpegCoefficientBytes(10000, 7500, 4, ones, ones), kJpegMaxCoefficientBytes);
  EXPECT_LE(14 * uint64_t(1250) * 1250, kJpegMaxScanBlocks);
  EXPECT_LT(kJpegMaxCoefficientBytes, uint64_t(kJpegMaxDecoderMemory));
  EXPECT_GE(kJpegMaxScans, 10);
}

struct BoundCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  int messageCode;  // 0: the file decodes
  int scans;        // the scans the decoder started
};

class Bounded : public JpegFiles, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(Bounded, RefusedOnceABoundIsPassed) {
  const BoundCase& c = GetParam();
  const Decoded d = Decode(c.make(), 969, 665);
  EXPECT_EQ(d.outcome.MessageCode, c.messageCode) << d.outcome.Message;
  EXPECT_EQ(d.ok, c.messageCode == 0);
  EXPECT_EQ(d.outcome.Scans, c.scans);
  // The check before any decode refuses the same files with the same codes, having counted
  // the same scans, without decoding.
  const std::vector<uint8_t> file = c.make();
  JpegOutcome checked;
  EXPECT_EQ(CheckJpegHeader(file.data(), file.size(), &checked), c.messageCode == 0);
  EXPECT_EQ(checked.MessageCode, c.messageCode) << checked.Message;
  EXPECT_STREQ(checked.Message, d.outcome.Message);
  EXPECT_EQ(checked.Scans, c.scans);
}

// As many scans as are allowed, at a size where they are cheap.
std::vector<uint8_t> HundredScans() {
  return JpegFiles::ScriptedFile(64, 48, kJpegMaxScans);
}
// The same scans over and over: refused as the first scan past the cap starts.
std::vector<uint8_t> ThousandScans() {
  return jpeg_fixtures::WithScansRepeated(HundredScans(), 1000);
}
// A small file that declares 6000 x 6000: its 3.5 KB cannot hold the 1.7 million blocks of
// its picture. Refused before the coefficients are allocated.
std::vector<uint8_t> SmallFileLargeImage() {
  return jpeg_fixtures::WithFrameSize(JpegFiles::ScriptedFile(16, 16, kJpegMaxScans), 6000, 6000);
}
// The same made long enough: its scans hold no data for most of the image, yet each would
// take a pass over all of it; refused when the passes add up to the bound.
std::vector<uint8_t> ManyScansLargeImage() {
  return jpeg_fixtures::PaddedTo(SmallFileLargeImage(), 256 * 1024);
}
// The 10 scans of cjpeg -progressive, 4:2:0, declaring 11000 x 9000: too short, and, made
// long enough, within every bound, so it shows (grey where the file holds nothing).
std::vector<uint8_t> SmallFileUsualScansLargeImage() {
  return jpeg_fixtures::WithFrameSize(
      JpegFiles::QuadrantFile(16, 16, false, "-quality 90 -progressive"), 11000, 9000);
}
std::vector<uint8_t> UsualScansLargeImage() {
  return jpeg_fixtures::PaddedTo(SmallFileUsualScansLargeImage(), 256 * 1024);
}

// Arithmetic coding, at the size allowed and past it (the file made larger by bytes after
// its end, which the decoder never reads: the bound is on the file), and a Huffman-coded
// file as large.
std::vector<uint8_t> Arithmetic() {
  return JpegFiles::QuadrantFile(320, 240, false, "-quality 90 -arithmetic");
}
std::vector<uint8_t> ArithmeticTooLarge() {
  std::vector<uint8_t> file = Arithmetic();
  file.resize(kJpegMaxArithmeticBytes + 1);
  return file;
}
std::vector<uint8_t> HuffmanAsLarge() {
  std::vector<uint8_t> file = JpegFiles::QuadrantFile(320, 240, false, "-quality 90");
  file.resize(kJpegMaxArithmeticBytes + 1);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Bounded,
    ::testing::Values(
        BoundCase{"HundredScans", HundredScans, 0, kJpegMaxScans},
        BoundCase{"ThousandScans", ThousandScans, kJpegTooManyScans, kJpegMaxScans + 1},
        BoundCase{"SmallFileLargeImage", SmallFileLargeImage, kJpegFileTooShort, 0},
        // The DC scan visits 3 x 750 x 750 blocks, each of the others 750 x 750.
        BoundCase{"ManyScansLargeImage", ManyScansLargeImage, kJpegTooMuchWork,
                  int(1 + (kJpegMaxScanBlocks - 3 * 750 * 750) / (750 * 750) + 1)},
        BoundCase{"SmallFileUsualScansLargeImage", SmallFileUsualScansLargeImage, kJpegFileTooShort,
                  0},
        BoundCase{"UsualScansLargeImage", UsualScansLargeImage, 0, 10},
        BoundCase{"Arithmetic", Arithmetic, 0, 1},
        BoundCase{"ArithmeticTooLarge", ArithmeticTooLarge, kJpegArithmeticTooLarge, 0},
        BoundCase{"HuffmanAsLarge", HuffmanAsLarge, 0, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(JpegFiles, RefusalsSayWhichBound) {
  EXPECT_STREQ(Decode(ThousandScans(), 10, 10).outcome.Message,
               "Progressive JPEG image has more than 100 scans");
  EXPECT_STREQ(Decode(ManyScansLargeImage(), 10, 10).outcome.Message,
               "JPEG image's scans would decode more than 43 million blocks");
  EXPECT_STREQ(Decode(SmallFileLargeImage(), 10, 10).outcome.Message,
               "JPEG file is too short for the 210937-kilobyte coefficients its image declares");
}

struct PhotoCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  int scans;
  int denominator;
};

class ProgressivePhotos : public JpegFiles, public ::testing::WithParamInterface<PhotoCase> {};

// One of the large files the build made.
std::vector<uint8_t> LargeFile(const jpeg_fixtures::LargeJpeg& jpeg) {
  return ReadBytes(jpeg_fixtures::LargeJpegPath(jpeg));
}

// Photos as cameras and editors write them, up to the largest allowed, still show.
TEST_P(ProgressivePhotos, StillShow) {
  const PhotoCase& c = GetParam();
  const Decoded d = Decode(c.make(), 969, 665);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_EQ(d.outcome.Warnings, 0);
  EXPECT_EQ(d.outcome.Scans, c.scans);
  EXPECT_EQ(d.outcome.ScaleDenominator, c.denominator);
  EXPECT_TRUE(ShowsQuadrants(d, false));
  const std::vector<uint8_t> file = c.make();
  JpegOutcome checked;
  EXPECT_TRUE(CheckJpegHeader(file.data(), file.size(), &checked)) << checked.Message;
  EXPECT_EQ(checked.Scans, c.scans);
}

struct WalkCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  int scans;
};

class HeaderCheck : public JpegFiles, public ::testing::WithParamInterface<WalkCase> {};

// The check walks the file's markers without decoding; in files laid out in all the ways
// encoders write them it finds the scans the decoder starts, and passes what decodes.
TEST_P(HeaderCheck, CountsTheScansTheDecoderStarts) {
  const std::vector<uint8_t> file = GetParam().make();
  const Decoded d = Decode(file, 97, 66);
  ASSERT_TRUE(d.ok) << d.outcome.Message;
  EXPECT_EQ(d.outcome.Scans, GetParam().scans);
  JpegOutcome checked;
  EXPECT_TRUE(CheckJpegHeader(file.data(), file.size(), &checked)) << checked.Message;
  EXPECT_EQ(checked.Scans, d.outcome.Scans);
  EXPECT_EQ(checked.ImageWidth, d.outcome.ImageWidth);
  EXPECT_EQ(checked.ImageHeight, d.outcome.ImageHeight);
  EXPECT_EQ(checked.Components, d.outcome.Components);
}

// `file` with 0xFF fill bytes before each of its markers after the first scan, and an
// application segment whose bytes look like markers between two scans.
std::vector<uint8_t> WithFillBytesAndMarkerLikeSegment(const std::vector<uint8_t>& file) {
  const jpeg_fixtures::JpegParts parts = jpeg_fixtures::SplitScans(file);
  std::vector<uint8_t> out = parts.head;
  for (size_t i = 0; i < parts.scans.size(); ++i) {
    if (i == 1) {
      // APP9 of 12 bytes holding what would be two starts of scan and an end of image.
      out.insert(out.end(), {0xFF, 0xE9, 0x00, 0x0C, 0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xD9, 0xFF, 0xDA,
                             0x01, 0x02});
    }
    if (i > 0) out.insert(out.end(), {0xFF, 0xFF, 0xFF});
    out.insert(out.end(), parts.scans[i].begin(), parts.scans[i].end());
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> SequentialScanPerComponent() {
  const auto script = JpegFiles::Dir() / "per_component.txt";
  const std::string text = "0;\n1;\n2;\n";
  jpeg_fixtures::WriteBytes(script, text.data(), text.size());
  return JpegFiles::QuadrantFile(200, 120, false, "-quality 90 -scans " + script.string());
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeaderCheck,
    ::testing::Values(
        WalkCase{
            "Progressive420",
            [] { return JpegFiles::QuadrantFile(640, 480, false, "-quality 90 -progressive"); },
            10},
        WalkCase{"ProgressiveGrey",
                 [] { return JpegFiles::QuadrantFile(640, 480, true, "-quality 90 -progressive"); },
                 6},
        WalkCase{"ProgressiveWithRestartMarkers",
                 [] {
                   return JpegFiles::QuadrantFile(640, 480, false,
                                                  "-quality 90 -progressive -restart 1");
                 },
                 10},
        WalkCase{"SequentialScanPerComponent", SequentialScanPerComponent, 3},
        WalkCase{"HundredScans", HundredScans, 100},
        WalkCase{"FillBytesAndMarkerLikeSegment",
                 [] {
                   return WithFillBytesAndMarkerLikeSegment(
                       JpegFiles::QuadrantFile(640, 480, false, "-quality 90 -progressive"));
                 },
                 10},
        WalkCase{"ImageMagickProgressive",
                 [] { return JpegFiles::ConvertedFile(320, 240, "-interlace JPEG -quality 92"); },
                 10},
        WalkCase{"Baseline", [] { return JpegFiles::QuadrantFile(640, 480, false, "-quality 90"); },
                 1}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Files, ProgressivePhotos,
    ::testing::Values(
        PhotoCase{"Cjpeg12MP444", [] { return LargeFile(jpeg_fixtures::kCjpeg12MP444); }, 10, 4},
        PhotoCase{"ImageMagick12MP", [] { return LargeFile(jpeg_fixtures::kConvert12MP); }, 10, 4},
        // The largest allowed: 600 MB of coefficients.
        PhotoCase{"Cjpeg100MP444", [] { return LargeFile(jpeg_fixtures::kCjpeg100MP444); }, 10, 8},
        PhotoCase{"Cjpeg100MPBaseline",
                  [] { return LargeFile(jpeg_fixtures::kCjpeg100MPBaseline); }, 1, 8}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DecodeJpegStretched, EmptyTargetFailsWithoutCode) {
  JpegScratch scratch;
  JpegOutcome outcome;
  uint32_t pixel = 0;
  const uint8_t data[] = {0xFF, 0xD8};
  EXPECT_FALSE(DecodeJpegStretched(data, sizeof data, JpegTarget{}, JpegScaling::CoverTarget,
                                   &scratch, &outcome));
  EXPECT_EQ(outcome.MessageCode, 0);
  JpegTarget noRows{reinterpret_cast<uint8_t*>(&pixel), 1, 0, 4};
  EXPECT_FALSE(
      DecodeJpegStretched(data, sizeof data, noRows, JpegScaling::CoverTarget, &scratch, &outcome));
}

// The Exif orientation read from the markers before the first scan; anything malformed reads
// as "as stored".
struct ExifCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int orientation;
};

// SOI, then an APP1 segment of "Exif\0\0" + `tiff`, then the start of a scan.
std::vector<uint8_t> ExifFile(const std::vector<uint8_t>& tiff, uint8_t marker = 0xE1,
                              const char* name = "Exif") {
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, marker, 0, 0};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(name[i]));
  out.push_back(0);
  out.push_back(0);
  for (const uint8_t b : tiff) out.push_back(b);
  const size_t length = out.size() - 4;
  out[4] = uint8_t(length >> 8);
  out[5] = uint8_t(length);
  out.insert(out.end(), {0xFF, 0xDA, 0, 2});
  return out;
}

// A little-endian TIFF with one entry: tag, type, count, value.
std::vector<uint8_t> Tiff(uint16_t tag, uint16_t type, uint32_t count, uint16_t value) {
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,
          1,
          0,
          uint8_t(tag),
          uint8_t(tag >> 8),
          uint8_t(type),
          uint8_t(type >> 8),
          uint8_t(count),
          uint8_t(count >> 8),
          uint8_t(count >> 16),
          uint8_t(count >> 24),
          uint8_t(value),
          uint8_t(value >> 8),
          0,
          0,
          0,
          0,
          0,
          0};
}

class ExifOrientation : public ::testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientation, IsReadOrTakenAsStored) {
  const ExifCase& c = GetParam();
  EXPECT_EQ(JpegExifOrientation(c.bytes.data(), c.bytes.size()), c.orientation);
}

std::vector<uint8_t> CutShort(std::vector<uint8_t> bytes, size_t by) {
  bytes.resize(bytes.size() - by);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, ExifOrientation,
    ::testing::Values(
        ExifCase{"Six", ExifFile(Tiff(0x0112, 3, 1, 6)), 6},
        ExifCase{"Eight", ExifFile(Tiff(0x0112, 3, 1, 8)), 8},
        ExifCase{"OtherTag", ExifFile(Tiff(0x0100, 3, 1, 6)), 1},
        ExifCase{"NotAShort", ExifFile(Tiff(0x0112, 4, 1, 6)), 1},
        ExifCase{"TwoValues", ExifFile(Tiff(0x0112, 3, 2, 6)), 1},
        ExifCase{"Zero", ExifFile(Tiff(0x0112, 3, 1, 0)), 1},
        ExifCase{"Nine", ExifFile(Tiff(0x0112, 3, 1, 9)), 1},
        ExifCase{"NotApp1", ExifFile(Tiff(0x0112, 3, 1, 6), 0xE2), 1},
        ExifCase{"NotExif", ExifFile(Tiff(0x0112, 3, 1, 6), 0xE1, "Exix"), 1},
        ExifCase{"SegmentPastTheEnd", CutShort(ExifFile(Tiff(0x0112, 3, 1, 6)), 20), 1},
        ExifCase{"AfterTheFirstScan",
                 [] {
                   const auto rest = ExifFile(Tiff(0x0112, 3, 1, 6));
                   std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
                   for (size_t i = 2; i < rest.size(); ++i) b.push_back(rest[i]);
                   return b;
                 }(),
                 1},
        // A TIFF block of 10 bytes whose directory announces an entry it has no room for:
        // the whole file, ending where the entry would begin.
        ExifCase{"EntryPastTheBlock",
                 {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x12, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A,
                  0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00},
                 1},
        ExifCase{"NotAJpeg", {'G', 'I', 'F', '8', '9', 'a'}, 1}, ExifCase{"Empty", {}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Progressive or sequential by the frame marker: in files cjpeg writes, after an Exif segment,
// and nothing when the markers before the frame are cut off or a scan comes first.
struct FrameCase {
  const char* name;
  std::vector<uint8_t> (*make)();  // made when the test runs: cjpeg's files need its folder
  std::optional<bool> progressive;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameKind : public JpegFiles, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameKind, IsReadFromTheFrameMarker) {
  const FrameCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  EXPECT_EQ(JpegIsProgressive(bytes.data(), bytes.size()), c.progressive);
}

std::vector<uint8_t> WithFrame(uint8_t marker) {
  std::vector<uint8_t> b = ExifFile(Tiff(0x0112, 3, 1, 6));
  b.resize(b.size() - 4);  // the scan ExifFile ends with
  b.insert(b.end(), {0xFF, marker, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Markers, FrameKind,
    ::testing::Values(
        FrameCase{"CjpegBaseline",
                  [] { return JpegFiles::QuadrantFile(64, 48, false, "-quality 90"); }, false},
        FrameCase{"CjpegProgressive",
                  [] { return JpegFiles::QuadrantFile(64, 48, false, "-quality 90 -progressive"); },
                  true},
        FrameCase{"ExtendedSequential", [] { return WithFrame(0xC1); }, false},
        FrameCase{"ArithmeticProgressive", [] { return WithFrame(0xCA); }, true},
        FrameCase{"AfterExif", [] { return WithFrame(0xC2); }, true},
        FrameCase{"HuffmanTableIsNoFrame", [] { return WithFrame(0xC4); }, std::nullopt},
        FrameCase{"CutBeforeTheFrame", [] { return CutShort(WithFrame(0xC2), 13); }, std::nullopt},
        FrameCase{"ScanFirst", [] { return ExifFile(Tiff(0x0112, 3, 1, 6)); }, std::nullopt},
        FrameCase{"NotAJpeg", [] { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}; },
                  std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
