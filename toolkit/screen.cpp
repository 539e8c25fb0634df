// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <array>
#include <cmath>
#include <optional>

#include "toolkit/window_hints.h"

QScreen* ScreenOf(const QWidget* widget) {
  // A window that belongs to another (a dialog, a box) opens on that one's screen, wherever
  // Qt would put a window not yet shown.
  const QWidget* parent = widget->isWindow() ? widget->parentWidget() : nullptr;
  if (parent != nullptr) return ScreenOf(parent->window());
  QScreen* screen = widget->screen();
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

// With more than one monitor Qt takes a screen's whole area for its available geometry: the
// part of it inside the window manager's work area is the screen less the panels then.
QRect AvailableGeometry(const QWidget* widget) {
  const QScreen* screen = ScreenOf(widget);
  if (screen == nullptr) return QRect(0, 0, 800, 600);
  const QRect available = screen->availableGeometry();
  const std::optional<std::array<int, 4>> work = ManagerWorkArea();
  if (!work) return available;
  // The work area is in the X server's pixels; the screen keeps its corner in Qt's.
  const QRect native = screen->geometry();
  const double ratio = screen->devicePixelRatio();
  const auto toQt = [&](int at, int origin) {
    return origin + static_cast<int>(std::lround((at - origin) / ratio));
  };
  const auto [x, y, width, height] = *work;
  const QRect area(QPoint(toQt(x, native.left()), toQt(y, native.top())),
                   QPoint(toQt(x + width, native.left()) - 1, toQt(y + height, native.top()) - 1));
  const QRect inside = available.intersected(area);
  return inside.isEmpty() ? available : inside;
}

void CentreOnScreen(QWidget* window) {
  QRect frame = window->frameGeometry();
  frame.moveCenter(AvailableGeometry(window).center());
  window->move(frame.topLeft());
}
