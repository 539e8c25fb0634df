// SPDX-License-Identifier: GPL-3.0-or-later
// The thread a picture control decodes on, with its queue of work and its queue of what it
// hands back. The window's thread submits decodes and takes the results (and the first scans
// of progressive pictures) from a queue under the worker's own mutex, woken by the control's
// event loop through an eventfd: no data travels in a Qt event, so that every hand-off between
// the threads is one a race detector can see. The worker touches nothing but its own jobs: no
// widget, no kept picture, no data of the program.
#pragma once

#include <QSize>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "toolkit/ansi_text.h"
#include "toolkit/decode_planner.h"
#include "toolkit/kept_pictures.h"
#include "toolkit/picture.h"

class QSocketNotifier;

class TPictureWorker {
 public:
  using Job = TPictureLoader::Job;
  using Result = TPictureLoader::Result;

  // A decode ahead: of which of `Upcoming` the worker chooses by `Plan` (TDecodePlanner::
  // AheadTarget), passing over the files whose pictures at this size are among `Kept`.
  struct AheadRequest {
    std::vector<AnsiString> Upcoming;
    TDecodePlanner::AheadPlan Plan;
    std::vector<TPictureKey> Kept;
    QSize Size;
    qreal Ratio = 1.0;
  };
  // What the worker hands back: a result, or the first scans of load `Generation`.
  struct Handed {
    std::optional<Result> Done;
    uint64_t Generation = 0;
    QImage Preview;
  };

  // `wake` runs on the window's thread when something was handed back (Take() gets it).
  explicit TPictureWorker(std::function<void()> wake);
  // Cancels what runs and joins the thread.
  ~TPictureWorker();
  TPictureWorker(const TPictureWorker&) = delete;
  TPictureWorker& operator=(const TPictureWorker&) = delete;

  // The decode of the picture to be shown: replaces one waiting, and cancels the one running
  // unless it is a decode ahead of the same file or TDecodePlanner::LetFinish lets it finish.
  void Submit(Job job);
  // A decode ahead: after the wanted one, replacing one waiting.
  void Ahead(AheadRequest request);
  // Whether the decode of this load at this size is waiting, running or done and on its way.
  bool Wanted(uint64_t generation, QSize size) const;
  // Drops the decodes of loads other than `generation` that wait or run; decodes ahead go on.
  void Drop(uint64_t generation);
  // Forgets a waiting decode of this load: it was shown from a decode ahead.
  void Forget(uint64_t generation);
  // Nothing waiting, nothing running, nothing handed back and not yet taken.
  bool Idle() const;
  // Waits up to `timeout` for the worker to have nothing waiting or running.
  void WaitForRest(std::chrono::milliseconds timeout);
  // On the window's thread: what was handed back since the last call, oldest first. Every job
  // submitted comes back once as a result (a job dropped unrun as one that did not run), with
  // the file buffer it was lent.
  std::deque<Handed> Take();
  // While held, no decode starts (one running goes on); for tests that need a decode to wait.
  void Hold(bool held);

 private:
  void Run();
  // Under the lock: `job` returned unrun.
  void HandBackUnrun(Job job);
  void HandBack(Handed handed);  // under the lock
  void Wake();
  // On the worker: which file of `request` to decode ahead; empty for none.
  static AnsiString ChooseAhead(const AheadRequest& request);

  const std::function<void()> wake_;
  int wakeFd_ = -1;  // an eventfd the window's thread watches
  std::unique_ptr<QSocketNotifier> notifier_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> wanted_;
  std::optional<AheadRequest> ahead_;
  bool running_ = false;
  bool held_ = false;
  uint64_t runningGeneration_ = 0;  // 0: a decode ahead
  AnsiString runningName_;
  QSize runningSize_;
  uint64_t runningPixels_ = 0;
  std::deque<Handed> handed_;  // handed back, not yet taken
  bool stop_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<int> permille_{0};
  std::thread thread_;  // last: started once everything above is made
};
