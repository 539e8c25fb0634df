// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' deadlines. A deadline is a limit for a slow, busy machine, never an expectation:
// a wait ends as soon as its condition holds, and only a fault waits it out. The build sets
// RASTLINY_TIME_FACTOR for every test (tests/CMakeLists.txt: 1 in the ordinary build, more in
// the sanitizer build, where everything takes several times as long); each deadline is a
// number fit for the ordinary build on a loaded machine, times that factor. Header only, and
// without Qt or GoogleTest.
#pragma once

#include <cstdlib>

// The build's time factor, at least 1.
inline int TimeFactor() {
  static const int factor = [] {
    const char* text = std::getenv("RASTLINY_TIME_FACTOR");
    const int value = text != nullptr ? std::atoi(text) : 1;
    return value > 1 ? value : 1;
  }();
  return factor;
}

// A deadline of `ms` milliseconds in the ordinary build, in this build's time.
inline int Deadline(int ms = 5000) {
  return ms * TimeFactor();
}
