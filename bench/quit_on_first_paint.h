// SPDX-License-Identifier: GPL-3.0-or-later
// Ends the message loop at the first paint of the widget it watches: the moment a start-up
// measurement stops.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

class QuitOnFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QCoreApplication::exit(0);
    }
    return false;
  }
};
