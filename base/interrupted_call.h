// SPDX-License-Identifier: GPL-3.0-or-later
// System calls that a signal can interrupt before they have done anything (EINTR), made
// again until one is not interrupted.
#pragma once

#include <cerrno>

// call() again for as long as it fails (returns a negative value) with errno EINTR; the
// result, and errno, of the first call that was not interrupted.
template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}
