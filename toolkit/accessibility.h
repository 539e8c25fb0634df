// SPDX-License-Identifier: GPL-3.0-or-later
// How a screen reader sees the toolkit's windows and controls, through Qt's accessibility
// bridge (AT-SPI on Linux), where Qt's own description would be wrong or unhelpful.
#pragma once

class QWidget;

enum class TAccessibleKind {
  Picture,       // an image, named by what it shows
  ClientArea,    // lists only the controls that can be shown; hidden ones are left out
  DialogWindow,  // a dialog, described by the texts of its labels that name no control
};

// Gives `widget` the accessible description of `kind`. Call it right after the widget is
// made; an interface Qt had already made for the widget is replaced.
void SetAccessibleKind(QWidget* widget, TAccessibleKind kind);
