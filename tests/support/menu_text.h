// SPDX-License-Identifier: GPL-3.0-or-later
// The '&' markers of a menu or action text as Qt reads them. Header only: it needs nothing
// beyond QtCore, so any test program can include it without linking a support library.
#pragma once

#include <QChar>
#include <QString>

// The letter Qt takes as the access key of an action's text; a null QChar when it has none.
inline QChar AccessLetter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

// What the user reads: the text without its markers.
inline QString Shown(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}
