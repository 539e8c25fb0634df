// SPDX-License-Identifier: GPL-3.0-or-later
// A form's timer: a handler run on the window's thread at an interval, as any event handler.
#pragma once

#include <functional>
#include <memory>

class QTimer;
class TForm;

class TTimer {
 public:
  // Stopped at first; goes with its form (from then on it never runs).
  TTimer(TForm* owner, int intervalMs);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Runs through TApplication::RunHandler every interval while the timer is enabled.
  std::function<void()> OnTimer;

  bool Enabled() const;
  void SetEnabled(bool enabled);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
