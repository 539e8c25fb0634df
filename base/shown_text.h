// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from files and names as people see them: the one way a plant's name, a file's name or
// a path reaches a terminal (or a page) from either companion, so that no such text can move
// the cursor, set the terminal's title or clear its screen.
#pragma once

#include <string>
#include <string_view>

#include "base/windows1250.h"

// What a character of such a text is shown as: a C0 control (U+0000 ... U+001F) and DEL as
// its symbol of Unicode's control pictures (U+2400 + code, U+2421); a C1 control (U+0080 ...
// U+009F, among them Windows-1250's five undefined bytes) as ▯ (U+25AF), the box the program's
// window draws for a character its font lacks; any other as itself.
inline constexpr char32_t kMissingGlyphBox = 0x25AF;
constexpr char32_t ShownCharacter(char32_t c) {
  if (c < 0x20 || c == 0x7F) return cp1250::ControlPicture(static_cast<unsigned char>(c));
  if (c >= 0x80 && c <= 0x9F) return kMissingGlyphBox;
  return c;
}

// `text` in UTF-8 for a terminal: a text of well-formed UTF-8 as it is, any other (a file name
// written in Windows-1250) read byte by byte as Windows-1250; every character as
// ShownCharacter shows it. Showing a shown text again changes nothing.
std::string ShownText(std::string_view text);

// The same, appended to `out`.
void AppendShown(std::string& out, std::string_view text);
