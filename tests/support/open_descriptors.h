// SPDX-License-Identifier: GPL-3.0-or-later
// How many descriptors this process has open, to tell that a failure left none behind.
#pragma once

#include <filesystem>

inline int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n - 1;  // the listing's own
}
