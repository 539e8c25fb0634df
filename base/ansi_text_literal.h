// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1250, the code page of every text the program keeps, and the one way the
// program's own Slovak literals (written in UTF-8 in the source) become Windows-1250 bytes.
//
//   const AnsiString& caption = "Databáza rastlín"_ansi;
//
// The conversion runs at compile time; a literal with a character that Windows-1250 cannot
// hold does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every text above the window toolkit: Windows-1250 bytes.
using AnsiString = std::string;

namespace cp1250 {

// Unicode code points of the bytes 0x80 ... 0xFF. The five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 control of the same value, so that
// every byte 0 ... 255 survives a trip to Unicode and back.
inline constexpr std::array<char16_t, 128> kHighHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The code point byte b stands for.
constexpr char32_t ToUnicode(unsigned char b) {
  return b < 0x80 ? char32_t{b} : char32_t{kHighHalf[b - 0x80]};
}

// The byte that stands for code point c, or -1 where the code page has none.
constexpr int FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int i = 0; i < 128; ++i)
    if (kHighHalf[i] == c) return 0x80 + i;
  return -1;
}

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

struct Converted {
  std::array<char, 512> bytes{};
  std::size_t size = 0;
};

// Decodes well-formed UTF-8 (as the compiler gives it) and maps each character to its byte.
// Throwing makes the literal ill-formed at compile time.
template <std::size_t N>
constexpr Converted Convert(const Utf8Literal<N>& s) {
  Converted out;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto lead = static_cast<unsigned char>(s.bytes[i]);
    char32_t c = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F, extra = 2;
    } else {
      c = lead & 0x07, extra = 3;
    }
    for (std::size_t k = 1; k <= extra; ++k) c = (c << 6) | (s.bytes[i + k] & 0x3F);
    i += 1 + extra;
    const int b = FromUnicode(c);
    if (b < 0) throw "character outside Windows-1250 in a literal";
    if (out.size == out.bytes.size()) throw "literal too long";
    out.bytes[out.size++] = static_cast<char>(b);
  }
  return out;
}

template <Utf8Literal S>
inline constexpr Converted kConverted = Convert(S);

}  // namespace detail
}  // namespace cp1250

// "Uložiť zmeny"_ansi: the literal's Windows-1250 bytes, made once.
template <cp1250::detail::Utf8Literal S>
const AnsiString& operator""_ansi() {
  static const AnsiString text(cp1250::detail::kConverted<S>.bytes.data(),
                               cp1250::detail::kConverted<S>.size);
  return text;
}
