// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QScreen* ScreenOf(const QWidget* widget) {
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
