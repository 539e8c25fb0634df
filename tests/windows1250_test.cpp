// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1250 and UTF-8 both ways: every byte there and back, and what each way of taking
// controls makes of well-formed, malformed and unmappable text.
#include "base/windows1250.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using cp1250::Controls;
using Kind = cp1250::Utf8Fault::Kind;

// All 256 bytes make the round trip together, then each byte alone under every controls mode.
TEST(AnsiToUtf8, EveryByteComesBackAsItWas) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(AnsiFromUtf8(utf8), std::optional<AnsiString>(all));
  for (const Controls controls : {Controls::kKept, Controls::kRefusedC1, Controls::kAsPictures}) {
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      AnsiString back;
      const auto fault = cp1250::AppendFromUtf8(back, AnsiToUtf8(one), controls);
      if (!fault) {
        EXPECT_EQ(back, one) << "byte " << b;
      } else {
        // Only a control may be refused on the way back, and only as a control.
        EXPECT_EQ(fault->kind, Kind::kControl) << "byte " << b;
        // A refused byte is reported by the code point it was turned into on the way out.
        EXPECT_EQ(fault->codePoint, cp1250::ToUnicode(static_cast<unsigned char>(b)));
      }
    }
  }
}

TEST(AnsiToUtf8, SpellsTheCodePagesCharacters) {
  EXPECT_EQ(AnsiToUtf8("\x8A\x9A\xBC\xBE\xC8\xE8\xF4\x80"), "ŠšĽľČčô€");
  EXPECT_EQ(AnsiToUtf8("Čeľaď"_ansi), "Čeľaď");
  // A std::string with a length keeps the NUL; 0x81 comes out as C2 81, the UTF-8 of U+0081.
  EXPECT_EQ(AnsiToUtf8(std::string("a\0b\x7F\x81", 5)), std::string("a\0b\x7F\xC2\x81", 6));
  EXPECT_EQ(AnsiToUtf8(""), "");
}

// One conversion case: the input, the controls mode, and the expected output and first fault.
struct FromUtf8Case {
  const char* what;
  std::string utf8;
  Controls controls;
  std::string ansi;           // the text, or what came before the fault
  std::optional<Kind> fault;  // none: all of it went
  // A byte offset into the UTF-8 input, not a character count.
  std::size_t offset = 0;     // where the fault is
  std::size_t length = 1;     // its bytes
  char32_t codePoint = 0;     // for a control or an unmappable character
};

class FromUtf8 : public ::testing::TestWithParam<FromUtf8Case> {};

// Makes gtest name a failing case by its description instead of dumping its fields.
void PrintTo(const FromUtf8Case& c, std::ostream* os) {
  *os << c.what;
}

// The output starts non-empty to check that text is appended and that what came before a fault is
// kept.
TEST_P(FromUtf8, GivesTheTextOrTheFirstFault) {
  const FromUtf8Case& c = GetParam();
  AnsiString out = "before:";
  const std::optional<cp1250::Utf8Fault> fault = cp1250::AppendFromUtf8(out, c.utf8, c.controls);
  EXPECT_EQ(out, "before:" + c.ansi);
  ASSERT_EQ(fault.has_value(), c.fault.has_value());
  if (fault) {
    EXPECT_EQ(fault->kind, *c.fault);
    EXPECT_EQ(fault->offset, c.offset);
    EXPECT_EQ(fault->length, c.length);
    EXPECT_EQ(fault->codePoint, c.codePoint);
  }
  // The short form says the same as the long one does with every control kept.
  if (c.controls == Controls::kKept) {
    // AnsiFromUtf8 gives no text at all on any fault, even where AppendFromUtf8 kept a prefix.
    EXPECT_EQ(AnsiFromUtf8(c.utf8), c.fault ? std::nullopt : std::optional<AnsiString>(c.ansi));
  }
}

// For ruža ∞ the fault is at offset 6: r, u, a two-byte ž, a and a space come first, then the
// three bytes of U+221E. Malformed cases keep the default length 1 and code point 0. With
// kAsPictures the pictures U+2400 to U+241F and U+2421 become their control bytes while raw C0
// controls and DEL are refused. In the first-fault case the \xFF after \x01 is never reached.
const FromUtf8Case kFromUtf8Cases[] = {
    {"empty", "", Controls::kKept, "", std::nullopt},
    {"Slovak letters", "Ľalia úzkolistá", Controls::kKept,
     "\xBC"
     "alia \xFAzkolist\xE1",
     std::nullopt},
    {"every control kept", std::string("a\0\t\x7F\xC2\x81", 6), Controls::kKept,
     std::string("a\0\t\x7F\x81", 5), std::nullopt},
    {"a stray continuation byte", "ab\x80", Controls::kKept, "ab", Kind::kMalformed, 2},
    {"a lead byte cut off", "ok\xC4", Controls::kKept, "ok", Kind::kMalformed, 2},
    {"an overlong slash", "\xC0\xAF", Controls::kKept, "", Kind::kMalformed, 0},
    {"a surrogate", "x\xED\xA0\x80", Controls::kKept, "x", Kind::kMalformed, 1},
    {"Windows-1250 bytes read as UTF-8",
     "\x8A"
     "afr\xE1n",
     Controls::kKept, "", Kind::kMalformed, 0},
    {"a character the code page lacks", "ruža ∞", Controls::kKept,
     "ru\x9E"
     "a ",
     Kind::kUnmappable, 6, 3, 0x221E},
    {"a character outside the plane", "a😀", Controls::kKept, "a", Kind::kUnmappable, 1, 4, 0x1F600},
    {"the euro sign", "5 €", Controls::kKept, "5 \x80", std::nullopt},
    {"U+0080, which has no byte", "\xC2\x80", Controls::kKept, "", Kind::kUnmappable, 0, 2, 0x80},
    {"a tab refused", "a\tb", Controls::kAsPictures, "a", Kind::kControl, 1, 1, U'\t'},
    {"DEL refused", "\x7F", Controls::kAsPictures, "", Kind::kControl, 0, 1, 0x7F},
    {"a C1 control kept beside the pictures", "\xC2\x81", Controls::kAsPictures, "\x81",
     std::nullopt},
    {"a C1 control refused", "x\xC2\x81", Controls::kRefusedC1, "x", Kind::kControl, 1, 2, 0x81},
    {"DEL refused with the C1 controls", "ab\x7F", Controls::kRefusedC1, "ab", Kind::kControl, 2, 1,
     0x7F},
    {"the first fault counts", "\x01\xFF", Controls::kRefusedC1, "", Kind::kControl, 0, 1, 1},
    {"control pictures as their bytes", "a\u2409b\u2421\u2400", Controls::kAsPictures,
     std::string("a\tb\x7F\0", 5), std::nullopt},
    {"control pictures kept as pictures have no byte", "\u2409", Controls::kKept, "",
     Kind::kUnmappable, 0, 3, 0x2409},
    {"the picture past the C0 ones has no byte", "\u2420", Controls::kAsPictures, "",
     Kind::kUnmappable, 0, 3, 0x2420},
    {"a control refused beside the pictures", "\u2401\x02", Controls::kAsPictures, "\x01",
     Kind::kControl, 3, 1, 2},
};

// Each entry of kFromUtf8Cases runs as its own test.
INSTANTIATE_TEST_SUITE_P(Cases, FromUtf8, ::testing::ValuesIn(kFromUtf8Cases));

}  // namespace
