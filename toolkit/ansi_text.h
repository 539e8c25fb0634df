// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where Windows-1250 bytes meet Qt's Unicode strings.
#pragma once

#include <QString>
#include <string>

#include "base/ansi_text_literal.h"
#include "base/windows1250.h"  // AnsiToUtf8

// Each byte to its character; every byte 0 ... 255 has one (see cp1250::kHighHalf).
QString ToQString(const AnsiString& text);

// Each character to its byte. A character the code page cannot hold becomes '?'; the
// controls refuse such characters at entry, so this happens only for Qt's own texts.
AnsiString FromQString(const QString& text);

// Whether every character of text has a byte in Windows-1250.
bool IsAnsiRepresentable(const QString& text);
