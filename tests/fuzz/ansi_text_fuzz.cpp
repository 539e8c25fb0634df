// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1250 conversion on any bytes, checked against the code page's table
// (cp1250::ToUnicode / FromUnicode) rather than against itself:
//   - the input as bytes: every byte string goes to Unicode and back unchanged, also by way
//     of its UTF-8 spelling (the file names' path);
//   - the input as UTF-8 and as raw UTF-16 units (lone surrogates included): a text is
//     either representable, and then goes to bytes and back unchanged, or it is refused and
//     its conversion gives one '?' for each character the code page lacks (one for a whole
//     surrogate pair), every other character as its byte.
#include <QString>
#include <cstdint>
#include <string>

#include "base/ansi_text_literal.h"
#include "tests/fuzz/fuzz_support.h"
#include "toolkit/ansi_text.h"

namespace {

void CheckBytes(const AnsiString& bytes) {
  const QString text = ToQString(bytes);
  FUZZ_CHECK(text.size() == qsizetype(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i)
    FUZZ_CHECK(text[qsizetype(i)].unicode() == cp1250::ToUnicode(uint8_t(bytes[i])));
  FUZZ_CHECK(IsAnsiRepresentable(text));
  FUZZ_CHECK(FromQString(text) == bytes);
  FUZZ_CHECK(FromQString(QString::fromStdString(AnsiToUtf8(bytes))) == bytes);
}

// What FromQString must give for text, worked out character by character from the table.
AnsiString Expected(const QString& text, bool* representable) {
  AnsiString out;
  *representable = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    const int b = cp1250::FromUnicode(unit);
    if (b >= 0) {
      out.push_back(char(b));
      continue;
    }
    *representable = false;
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    out.push_back('?');
  }
  return out;
}

void CheckText(const QString& text) {
  bool representable = false;
  const AnsiString expected = Expected(text, &representable);
  const AnsiString bytes = FromQString(text);
  FUZZ_CHECK(bytes == expected);
  FUZZ_CHECK(IsAnsiRepresentable(text) == representable);
  if (representable) FUZZ_CHECK(ToQString(bytes) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AnsiString bytes(reinterpret_cast<const char*>(data), size);
  CheckBytes(bytes);
  CheckText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
  QString units(qsizetype(size / 2), Qt::Uninitialized);
  for (size_t i = 0; i + 1 < size; i += 2)
    units[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
  CheckText(units);
  return 0;
}
