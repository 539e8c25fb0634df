// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from files and names as a terminal gets them: every control as a picture, UTF-8 kept,
// Windows-1250 read where the text is not UTF-8; over a table of texts, every byte and every
// character.
#include "base/shown_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "base/utf8.h"
#include "base/windows1250.h"

namespace {

struct ShownCase {
  const char* what;
  std::string text;
  std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.what;
}

const ShownCase kCases[] = {
    {"plain ASCII", "Ruza sipova.jpg", "Ruza sipova.jpg"},
    {"Slovak in UTF-8", "Ruža šípová – Ľalia", "Ruža šípová – Ľalia"},
    {"an empty text", "", ""},
    {"the title and a cleared screen", "Evil\x1B]0;TITLE\x07\x1B[2J", "Evil␛]0;TITLE␇␛[2J"},
    {"every kind of C0", std::string("\0\t\n\r\x1F", 5), "␀␉␊␍␟"},
    {"DEL", "a\x7Fz", "a␡z"},
    {"a C1 CSI in UTF-8",
     "IMG\xC2\x9B"
     "2J.jpg",
     "IMG▯2J.jpg"},
    {"NEL and the ends of C1", "\xC2\x85\xC2\x80\xC2\x9F", "▯▯▯"},
    {"the no-break space after C1", "a\xC2\xA0z", "a\xC2\xA0z"},
    {"a name in Windows-1250",
     "Ru\x9E"
     "a \xB9",
     "Ruža ą"},
    {"an undefined byte of Windows-1250", "Mak\x81", "Mak▯"},
    {"Windows-1250 with an escape", "\x9E\x1B[31m", "ž␛[31m"},
    // One byte that is not UTF-8 makes the whole name Windows-1250, as a name saved so is.
    {"UTF-8 but for one byte", "\xC5\xBE\xFF", "Ĺľ˙"},
    {"a control picture itself", "␛[2J ▯", "␛[2J ▯"},
    {"a character beyond the BMP", "\xF0\x9F\x8C\xB9", "\xF0\x9F\x8C\xB9"},
};

class Shown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(Shown, ShowsEveryControlAsAPicture) {
  const ShownCase& c = GetParam();
  EXPECT_EQ(ShownText(c.text), c.shown);
  std::string out = "before: ";
  AppendShown(out, c.text);
  EXPECT_EQ(out, "before: " + c.shown);
  EXPECT_EQ(ShownText(c.shown), c.shown) << "shown again, it changes";
}

INSTANTIATE_TEST_SUITE_P(Texts, Shown, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string name;
  for (const char c : std::string(p.param.what))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// Whether `text` is well-formed UTF-8 without a C0 or C1 control or DEL.
::testing::AssertionResult HoldsNoControl(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const std::optional<char32_t> c = utf8::DecodeOne(text, pos);
    if (!c) return ::testing::AssertionFailure() << "not UTF-8 at byte " << at;
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))
      return ::testing::AssertionFailure()
             << "the control " << static_cast<unsigned>(*c) << " at byte " << at;
  }
  return ::testing::AssertionSuccess();
}

TEST(ShownText, NoByteReachesTheTerminalAsAControl) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string shown = ShownText(one);
    EXPECT_TRUE(HoldsNoControl(shown)) << "byte " << b;
    EXPECT_EQ(ShownText(shown), shown) << "byte " << b;
    // Read as Windows-1250 (the byte alone is UTF-8 only below 0x80): its character, or the
    // picture of that character where it is a control.
    EXPECT_EQ(shown, ShownText(AnsiToUtf8(one))) << "byte " << b;
  }
}

TEST(ShownText, EveryCharacterIsItselfUnlessItIsAControl) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    utf8::Append(text, c);
    const std::string shown = ShownText(text);
    ASSERT_TRUE(HoldsNoControl(shown)) << "U+" << std::hex << static_cast<unsigned>(c);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control) {
      ASSERT_EQ(shown, text) << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

}  // namespace
