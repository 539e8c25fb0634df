// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ansi_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <initializer_list>
#include <string>

namespace {

// The bytes Windows-1250 leaves undefined.
bool IsUndefined(unsigned char b) {
  return b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
}

// glibc's reading of one Windows-1250 byte, as UTF-8; empty when it has none.
std::string IconvUtf8(unsigned char b) {
  // Uses EXPECT_NE rather than ASSERT_NE because gtest's ASSERT macros can only be used in
  // functions that return void, and this one returns a string.
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1250");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(b)};
  // Eight bytes is more than enough for the UTF-8 form of any single character, which is at most
  // four bytes.
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  // iconv moves inPtr and outPtr forward and lowers inLeft and outLeft as it converts; a byte it
  // cannot map makes it return -1, and that gives the empty result.
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  // The bytes written are the buffer size minus what is left, so a two-byte character gives 8 - 6
  // = 2.
  return std::string(out, sizeof out - outLeft);
}

TEST(AnsiText, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString unicode = ToQString(all);
  // Exactly one UTF-16 unit per byte: no byte is dropped, and no byte becomes two units.
  ASSERT_EQ(unicode.size(), 256);
  EXPECT_TRUE(IsAnsiRepresentable(unicode));
  EXPECT_EQ(FromQString(unicode), all);
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(FromQString(ToQString(one)), one) << "byte " << b;
  }
}

// Checks each defined byte three ways against glibc: AnsiToUtf8, ToQString, and FromQString
// applied to iconv's character.
TEST(AnsiText, DefinedBytesConvertAsIconvDoes) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::string expected = IconvUtf8(byte);
    if (IsUndefined(byte)) {
      // The test fails if iconv does define one of the bytes listed in IsUndefined.
      EXPECT_TRUE(expected.empty()) << "iconv defines byte " << b;
      continue;
    }
    // ASSERT stops the test at the first such byte, so an empty expectation is never compared.
    ASSERT_FALSE(expected.empty()) << "iconv has no character for byte " << b;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(AnsiToUtf8(one), expected) << "byte " << b;
    EXPECT_EQ(ToQString(one), QString::fromUtf8(expected)) << "byte " << b;
    EXPECT_EQ(FromQString(QString::fromUtf8(expected)), one) << "byte " << b;
  }
}

TEST(AnsiText, UndefinedBytesStandForTheirC1Controls) {
  for (const unsigned char b : std::initializer_list<unsigned char>{0x81, 0x83, 0x88, 0x90, 0x98}) {
    const QString s = ToQString(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(s.size(), 1);
    // Each undefined byte becomes the code point with the same number; this is what lets the
    // 256-byte round trip above hold.
    EXPECT_EQ(s[0].unicode(), b);
  }
}

struct UnicodeCase {
  const char16_t* text;
  const char* bytes;  // FromQString's result
  bool representable;
};

class AnsiFromUnicode : public ::testing::TestWithParam<UnicodeCase> {};

TEST_P(AnsiFromUnicode, MapsOrReplacesEachCharacter) {
  const QString text = QString::fromUtf16(GetParam().text);
  EXPECT_EQ(FromQString(text), std::string(GetParam().bytes));
  // A text is representable only when FromQString needed no '?' for it.
  EXPECT_EQ(IsAnsiRepresentable(text), GetParam().representable);
}

// Each character outside the code page becomes a single '?'. A surrogate pair also gives one '?',
// not two, and so does a lone surrogate.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiFromUnicode,
    ::testing::Values(UnicodeCase{u"", "", true}, UnicodeCase{u"Plain ASCII", "Plain ASCII", true},
                      UnicodeCase{u"\u010Ce\u013Ea\u010F",
                                  "\xC8"
                                  "e\xBE"
                                  "a\xEF",
                                  true},
                      UnicodeCase{u"\u20AC\u00A0\u2122", "\x80\xA0\x99", true},
                      UnicodeCase{u"ma\u00F1ana", "ma?ana", false},  // n with tilde
                      UnicodeCase{u"\u03A9", "?", false},            // Greek omega
                      UnicodeCase{u"a\U0001F600b", "a?b", false},    // a surrogate pair
                      UnicodeCase{u"x\xD800y", "x?y", false}));      // a lone surrogate

TEST(AnsiText, Utf8OfSlovakText) {
  // The _ansi literal turns UTF-8 source text into code-page bytes that AnsiToUtf8 must turn back
  // into the same UTF-8.
  EXPECT_EQ(AnsiToUtf8("Čeľaď"_ansi), std::string("Čeľaď"));
  EXPECT_EQ(AnsiToUtf8("Zoznam"), "Zoznam");
}

}  // namespace
