// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ansi_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The upper half of the code page sorted by code point, for the way back to bytes.
struct ReverseEntry {
  char16_t codePoint;
  unsigned char byte;
};

constexpr std::array<ReverseEntry, 128> MakeReverseTable() {
  std::array<ReverseEntry, 128> table{};
  for (int i = 0; i < 128; ++i)
    table[i] = {cp1250::kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
  // Insertion sort: constexpr-friendly and only 128 entries.
  for (int i = 1; i < 128; ++i)
    for (int j = i; j > 0 && table[j - 1].codePoint > table[j].codePoint; --j)
      std::swap(table[j - 1], table[j]);
  return table;
}

constexpr std::array<ReverseEntry, 128> kReverse = MakeReverseTable();

// The byte for one UTF-16 unit, or -1 where the code page has none (surrogates included).
int ByteFor(char16_t unit) {
  if (unit < 0x80) return unit;
  const auto* it =
      std::lower_bound(kReverse.begin(), kReverse.end(), unit,
                       [](const ReverseEntry& e, char16_t c) { return e.codePoint < c; });
  if (it == kReverse.end() || it->codePoint != unit) return -1;
  return it->byte;
}

}  // namespace

QString ToQString(const AnsiString& text) {
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    *dst++ = QChar(b < 0x80 ? char16_t{b} : cp1250::kHighHalf[b - 0x80]);
  }
  return out;
}

AnsiString FromQString(const QString& text) {
  AnsiString out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const int b = ByteFor(unit);
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // One '?' for a whole character, also when it takes a surrogate pair.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    out.push_back('?');
  }
  return out;
}

bool IsAnsiRepresentable(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return ByteFor(c.unicode()) >= 0; });
}
