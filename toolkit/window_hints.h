// SPDX-License-Identifier: GPL-3.0-or-later
// What a top-level window tells an X11 window manager beyond what Qt's window flags can say.
#pragma once

#include <array>
#include <cstdint>

class QWindow;

// The Motif window-manager hints: which parts of the frame the manager draws and which of
// its functions it offers for the window. Qt ties each title-bar button to its function, so
// a window without a minimise button could not be minimised at all under managers that
// honour the functions; these hints keep the two apart.
struct TFrameHints {
  // Decorations.
  bool Title = true;
  bool ResizeHandles = false;
  bool SystemMenu = false;
  bool MinimizeButton = false;
  bool MaximizeButton = false;
  // Functions.
  bool Resize = false;
  bool Minimize = false;
  bool Maximize = false;
  bool Close = false;
};

// Writes the hints onto the window's X11 window, which must exist (QWindow::winId). Nothing on
// other platforms. Qt writes its own hints whenever the window's flags change: write these
// again after every such change.
void WriteFrameHints(QWindow* window, const TFrameHints& hints);

// The _MOTIF_WM_HINTS property's five values for the hints: flags, functions, decorations,
// input mode, status.
std::array<std::uint32_t, 5> MotifHints(const TFrameHints& hints);

// Asks the X11 window manager to minimise the window, as a task bar does (ICCCM's
// WM_CHANGE_STATE), and leaves its other states as they are; false on other platforms.
// Qt's own way first takes a maximised window out of its maximised state and puts it back
// after the request, which some managers take as a restore that undoes the minimise.
bool RequestIconify(QWindow* window);

// Whether the program's windows are X11 windows (Qt's xcb platform).
bool OnX11();
