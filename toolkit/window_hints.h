// SPDX-License-Identifier: GPL-3.0-or-later
// What a top-level window tells an X11 window manager beyond what Qt's window flags can say.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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

// Asks the X11 window manager to bring the mapped window forward on the user's behalf: onto
// the current desktop when it is on another (_NET_WM_DESKTOP), then de-iconified, raised and
// given the keyboard (_NET_ACTIVE_WINDOW with source indication 2, as a task bar asks, which
// the managers' focus-stealing prevention lets through). For a request that comes from
// outside the program's windows (a termination signal, the session's end), where the user's
// last input went elsewhere. False on other platforms and where no running manager takes
// _NET_ACTIVE_WINDOW (nothing is sent then).
bool RequestActivationForUser(QWindow* window);

// Whether the running X11 window manager takes no _NET_ACTIVE_WINDOW request (weston's, for
// its XWayland windows): a window comes forward there only as it is mapped anew.
bool ManagerIgnoresActivationRequests();

// Moves the mapped window to the current desktop when the X11 window manager has it on another
// one (and not on all); nothing on other platforms.
void MoveToCurrentDesktop(QWindow* window);

// The X11 window manager's work area on the current desktop (_NET_WORKAREA: the whole desktop
// less the panels, one rectangle over every monitor) as x, y, width, height in the X server's
// pixels; none where it names none (KWin) and on other platforms.
std::optional<std::array<int, 4>> ManagerWorkArea();

// Whether the program's windows are X11 windows (Qt's xcb platform).
bool OnX11();
