// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1250 text and UTF-8, both ways: the one conversion every unit uses, for file names
// and for the tools that read and write UTF-8 files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/ansi_text_literal.h"

// The UTF-8 spelling of a Windows-1250 text, as Linux file names use it: every byte 0 ... 255
// has its character (see cp1250::kHighHalf), so nothing is lost; a control byte stays that
// control.
std::string AnsiToUtf8(std::string_view ansi);

namespace cp1250 {

// Unicode's control pictures, which stand for the control bytes in text meant for people:
// U+2400 + byte for the bytes 0 to 31, U+2421 for 127. Windows-1250 has none of them.
inline constexpr char32_t kControlPictures = 0x2400;
inline constexpr char32_t kDeletePicture = 0x2421;
// The picture of a control byte (b < 0x20 or b == 0x7F).
constexpr char32_t ControlPicture(unsigned char b) {
  return b == 0x7F ? kDeletePicture : kControlPictures + b;
}

// Which controls a UTF-8 text may hold on its way to Windows-1250.
enum class Controls {
  kKept,        // every control becomes its byte
  kRefusedC1,   // U+0000 ... U+001F and U+007F ... U+009F are refused
  kAsPictures,  // U+0000 ... U+001F and U+007F are refused; the control pictures stand for
                // the control bytes, and the C1 controls for their bytes
};

// What stopped a UTF-8 text from becoming Windows-1250, at byte `offset` of the UTF-8 text.
struct Utf8Fault {
  enum class Kind {
    kMalformed,   // not well-formed UTF-8 (utf8::DecodeOne); length 1
    kControl,     // a control that `controls` refuses
    kUnmappable,  // a character the code page does not have
  };
  Kind kind = Kind::kMalformed;
  std::size_t offset = 0;
  std::size_t length = 1;  // the bytes of the character
  char32_t codePoint = 0;  // for kControl and kUnmappable
};

// Appends the Windows-1250 text of `utf8` to `out`, character by character. nullopt when all
// of it went; else the first fault, `out` then holding what came before it.
std::optional<Utf8Fault> AppendFromUtf8(AnsiString& out, std::string_view utf8,
                                        Controls controls = Controls::kKept);

}  // namespace cp1250

// The Windows-1250 text of `utf8`, every control kept; nullopt for text that is not
// well-formed UTF-8 or holds a character the code page lacks.
std::optional<AnsiString> AnsiFromUtf8(std::string_view utf8);
