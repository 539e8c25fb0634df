// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny --show-error TEXT: how the launcher tells the user, in a window, why it could not
// start the program (a menu start shows no terminal, so its standard error is never seen).
#pragma once

#include <string_view>

inline constexpr std::string_view kShowErrorOption = "--show-error";

// Whether the command line is kShowErrorOption followed by one text.
bool IsShowErrorRequest(int argc, char** argv);

// Shows utf8Text in the program's error box (caption the application title, stop icon, a full
// stop appended) and returns 0 once it is closed. Without a display nothing is shown and the
// result is kNoDisplayStatus; the launcher has written the text on standard error already.
int ShowLauncherError(char* program, const char* utf8Text);
