// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/shown_text.h"

#include <cstddef>
#include <optional>

#include "base/utf8.h"

namespace {

// Stops at the first malformed character; an empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!utf8::DecodeOne(text, pos)) return false;
  return true;
}

}  // namespace

void AppendShown(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  // Decided once for the whole text: one malformed byte anywhere makes every byte read as
  // Windows-1250; when true, each DecodeOne below succeeds, since IsUtf8 walked the same
  // positions.
  const bool utf8 = IsUtf8(text);
  for (std::size_t pos = 0; pos < text.size();) {
    // A run of printable ASCII is shown as it is, in one go.
    std::size_t plain = pos;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
    if (plain > pos) {
      out.append(text, pos, plain - pos);
      pos = plain;
      continue;
    }
    const std::size_t from = pos;
    const char32_t c = utf8 ? *utf8::DecodeOne(text, pos)
                            : cp1250::ToUnicode(static_cast<unsigned char>(text[pos++]));
    const char32_t shown = ShownCharacter(c);
    // A UTF-8 character shown as itself keeps its own bytes; anything else is spelled anew, e.g.
    // ESC (0x1B) becomes U+241B, appended as E2 90 9B.
    if (utf8 && shown == c)
      out.append(text, from, pos - from);
    else
      utf8::Append(out, shown);
  }
}

std::string ShownText(std::string_view text) {
  std::string out;
  AppendShown(out, text);
  return out;
}
