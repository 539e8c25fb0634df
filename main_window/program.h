// SPDX-License-Identifier: GPL-3.0-or-later
// The program from its command line to its end: what main does.
#pragma once

// Answers --help, --version and the launcher's error request, or starts the window on the
// display and runs it until the program ends; the exit status.
int RunProgram(int argc, char** argv);
