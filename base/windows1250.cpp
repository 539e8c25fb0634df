// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/windows1250.h"

#include "base/utf8.h"

namespace cp1250 {
namespace {

bool IsC0OrDelete(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

// kKept refuses nothing; the final return only serves a value outside the enum.
bool Refuses(Controls controls, char32_t c) {
  switch (controls) {
    case Controls::kKept:
      return false;
    case Controls::kAsPictures:
      return IsC0OrDelete(c);
    case Controls::kRefusedC1:
      return IsC0OrDelete(c) || (c >= 0x80 && c <= 0x9F);
  }
  return false;
}

// The byte of c, -1 where there is none.
int ByteOf(char32_t c, Controls controls) {
  // Only under kAsPictures does a picture give its control byte (U+241B gives 0x1B); Refuses has
  // already stopped the real controls.
  if (controls == Controls::kAsPictures) {
    if (c >= kControlPictures && c < kControlPictures + 0x20)
      return static_cast<int>(c - kControlPictures);
    if (c == kDeletePicture) return 0x7F;
  }
  return FromUnicode(c);
}

}  // namespace

std::optional<Utf8Fault> AppendFromUtf8(AnsiString& out, std::string_view utf8, Controls controls) {
  // The result never has more bytes than the UTF-8 text, so this reserve is enough; on a fault,
  // out keeps what was appended before it.
  out.reserve(out.size() + utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    // A run of printable ASCII is the same bytes in either: taken as it is.
    std::size_t plain = pos;
    while (plain < utf8.size() && utf8[plain] >= 0x20 && utf8[plain] < 0x7F) ++plain;
    if (plain > pos) {
      out.append(utf8.data() + pos, plain - pos);
      pos = plain;
      continue;
    }
    const std::size_t start = pos;
    const std::optional<char32_t> c = utf8::DecodeOne(utf8, pos);
    // Length 1 because DecodeOne leaves pos unchanged on failure, so the malformed span is not
    // known.
    if (!c) return Utf8Fault{Utf8Fault::Kind::kMalformed, start, 1, 0};
    // Checked before ByteOf, since FromUnicode would give a control its byte.
    if (Refuses(controls, *c)) return Utf8Fault{Utf8Fault::Kind::kControl, start, pos - start, *c};
    const int b = ByteOf(*c, controls);
    if (b < 0) return Utf8Fault{Utf8Fault::Kind::kUnmappable, start, pos - start, *c};
    out += static_cast<char>(b);
  }
  return std::nullopt;
}

}  // namespace cp1250

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  // Each byte becomes one to three UTF-8 bytes, so the reserve is a lower bound.
  for (const char c : ansi) utf8::Append(out, cp1250::ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::optional<AnsiString> AnsiFromUtf8(std::string_view utf8) {
  AnsiString text;
  // Any fault, of whatever kind, gives nullopt; the partial text is dropped.
  if (cp1250::AppendFromUtf8(text, utf8)) return std::nullopt;
  return text;
}
