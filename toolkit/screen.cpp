// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QScreen* ScreenOf(const QWidget* widget) {
  // A window that belongs to another (a dialog, a box) opens on that one's screen, wherever
  // Qt would put a window not yet shown.
  const QWidget* parent = widget->isWindow() ? widget->parentWidget() : nullptr;
  if (parent != nullptr) return ScreenOf(parent->window());
  QScreen* screen = widget->screen();
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QRect AvailableGeometry(const QWidget* widget) {
  const QScreen* screen = ScreenOf(widget);
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

void CentreOnScreen(QWidget* window) {
  QRect frame = window->frameGeometry();
  frame.moveCenter(AvailableGeometry(window).center());
  window->move(frame.topLeft());
}
