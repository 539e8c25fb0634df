// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny-katalog's parts: names folded and matched to the nearest plant, texts escaped for
// the page, thumbnails fitted into their box, and a thumbnail written by the encoder read back
// by the program's decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "katalog/catalogue_html.h"
#include "katalog/jpeg_encoder.h"
#include "katalog/photo_report.h"
#include "katalog/thumbnail.h"
#include "toolkit/jpeg_decoder.h"

namespace {

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(KatalogNames, FoldsCaseDiacriticsAndSpaces) {
  const struct {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Ruža šípová", "ruza sipova"},
      {"  RUŽA   ŠÍPOVÁ ", "ruza sipova"},
      {"Ľalia zlatohlavá", "lalia zlatohlava"},
      {"Pŕhľava dvojdomá", "prhlava dvojdoma"},
      {"Ru\xC5\xBE"
       "a\tsi\xCC\x81pova",
       "ruza sipova"},  // a tab, and í decomposed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(FoldName(c.name)), c.folded) << c.name;
}

TEST(KatalogNames, NearestPlant) {
  const std::vector<std::string> plants = {"Ruža šípová", "Mak vlčí", "Ľalia zlatohlavá",
                                           "Tulipán Gesnerov", "Iris"};
  std::vector<std::u32string> folded;
  for (const std::string& p : plants) folded.push_back(FoldName(p));
  const struct {
    const char* file;
    std::optional<size_t> plant;
  } cases[] = {
      {"Ruza sipova.jpg", 0},
      {"ruza  sipova .JPG", 0},
      {"Ruža šípová.png", 0},        // the extension does not count
      {"Ruza sipva.jpg", 0},         // a letter missing
      {"Lalia zlatohlava.jpeg", 2},  // Ľ as L
      {"Tulipan Gesneruv.jpg", 3},   // two letters of sixteen
      {"Mak.jpg", std::nullopt},     // too short for a difference
      {"Iris.jpg", 4},
      {"Irix.jpg", 4},  // one of four letters
      {"IMG_0412.jpg", std::nullopt},
      {"Ruža.jpg", std::nullopt},  // a part of a name is not near
      {".jpg", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestPlant(c.file, folded), c.plant) << c.file;
}

TEST(KatalogPage, EscapesEveryText) {
  const struct {
    const char* text;
    bool lineBreaks;
    const char* html;
  } cases[] = {
      {"<script>alert(1)</script>", false, "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"A & B \"c\" 'd'", false, "A &amp; B &quot;c&quot; &#39;d&#39;"},
      {"&amp;", false, "&amp;amp;"},
      {"one\r\ntwo\nthree\rfour", true, "one<br>two<br>three<br>four"},
      {"one\r\ntwo", false, "one\xE2\x90\x8D\xE2\x90\x8Atwo"},      // ␍␊ outside a description
      {"a\x01z\x1B[31m", false, "a\xE2\x90\x81z\xE2\x90\x9B[31m"},  // controls as pictures
      {"tab\there", false, "tab\there"},
      {"Ruža šípová", false, "Ruža šípová"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.text, c.lineBreaks), c.html) << c.text;
}

TEST(KatalogPage, DateInSlovak) {
  EXPECT_EQ(SlovakDate(2026, 12, 7), "7. 12. 2026");
}

TEST(KatalogThumbnail, FitsInItsBoxKeepingProportions) {
  const struct {
    int width, height, fitWidth, fitHeight;
  } cases[] = {
      {4000, 3000, 320, 240}, {3000, 4000, 180, 240},
      {6000, 1000, 320, 53},  {100, 50, 100, 50},  // never enlarged
      {1, 10000, 1, 240},     {320, 240, 320, 240},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    FitInBox(c.width, c.height, ThumbnailBox{}, &w, &h);
    EXPECT_EQ(w, c.fitWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.fitHeight) << c.width << "x" << c.height;
  }
}

TEST(KatalogThumbnail, EncodedThumbnailDecodesToItsPicture) {
  // Four quarters of four colours, B G R X as the decoder writes them.
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = colours[(y >= kHeight / 2) * 2 + (x >= kWidth / 2)];
      uint8_t* p = &pixels[static_cast<size_t>((y * kWidth + x) * 4)];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0xFF;
    }
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(pixels.data(), kWidth, kHeight, kWidth * 4, 82, &jpeg));
  std::vector<uint8_t> decoded(pixels.size());
  JpegScratch scratch;
  JpegOutcome outcome;
  ASSERT_TRUE(DecodeJpegStretched(jpeg.data(), jpeg.size(),
                                  JpegTarget{decoded.data(), kWidth, kHeight, kWidth * 4},
                                  JpegScaling::FullSize, &scratch, &outcome));
  EXPECT_EQ(outcome.ImageWidth, kWidth);
  EXPECT_EQ(outcome.ImageHeight, kHeight);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * kWidth / 2 + kWidth / 4, y = (q / 2) * kHeight / 2 + kHeight / 4;
    const uint8_t* p = &decoded[static_cast<size_t>((y * kWidth + x) * 4)];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], colours[q][c], 12) << "quarter " << q;
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(EncodeJpeg(pixels.data(), 0, kHeight, kWidth * 4, 82, &none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
