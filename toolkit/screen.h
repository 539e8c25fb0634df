// SPDX-License-Identifier: GPL-3.0-or-later
// The screen a window is on: the one lookup of it for the forms and the message boxes.
#pragma once

#include <QRect>

class QScreen;
class QWidget;

// The screen `widget` is on (for a top-level window with a parent, the parent's), else the
// primary screen; nullptr when there is no screen at all (a display with none connected).
QScreen* ScreenOf(const QWidget* widget);

// ScreenOf's available geometry (the screen less its panels); without any screen, that of a
// screen of 800 x 600 pixels at the origin, so that windows are still placed somewhere.
QRect AvailableGeometry(const QWidget* widget);

// Moves the top-level `window` so that its frame's centre is the centre of its
// AvailableGeometry.
void CentreOnScreen(QWidget* window);
