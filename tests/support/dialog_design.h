// SPDX-License-Identifier: GPL-3.0-or-later
// The controls of a dialog as designed, and the check that a shown dialog has exactly these,
// each where it was designed, with its text, its place in the tab order, enabled and visible.
#pragma once

#include <QRect>
#include <vector>

class TForm;

struct DesignedControl {
  const char* name;
  QRect bounds;         // on the form's client area
  int tabOrder;         // -1: a label, outside the tab order
  const char* caption;  // UTF-8; nullptr for the edits and the memo
};

enum class FieldsAtOpen { kEmpty, kAnyText };

// Checks the shown `form` against `design` with gtest's EXPECT/ASSERT; `fields` tells
// whether its edits and memo must be empty. The memo wraps at its width without scroll bars.
void ExpectDesign(TForm* form, const std::vector<DesignedControl>& design, FieldsAtOpen fields);
