// SPDX-License-Identifier: GPL-3.0-or-later
// The program's two kinds of message box.
#pragma once

#include "base/ansi_text_literal.h"

// Application-modal, centred on the screen, caption the application title, no icon, one
// "OK" button that Enter and Esc press, text wrapped at half the screen's width. Returns
// when closed.
void ShowMessage(const AnsiString& text);

// The error box: the same box with the stop icon, its text with a full stop appended by
// WithFullStop. Returns when closed.
void ShowErrorBox(const AnsiString& text);

// A question: the same box with the question icon and the buttons "Áno" and "Nie"; Enter
// and Esc press "Nie". True when "Áno" closed it.
bool AskYesNo(const AnsiString& text);

// text followed by "." when it is not empty and its last byte is above '.'.
AnsiString WithFullStop(const AnsiString& text);
