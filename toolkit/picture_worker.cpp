// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/picture_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "toolkit/jpeg_decoder.h"

// The eventfd is non-blocking, so the read in the notifier's handler never stalls the window's
// thread, and close-on-exec, so child processes do not inherit it.
TPictureWorker::TPictureWorker(std::function<void()> wake)
    : wake_(std::move(wake)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) throw std::runtime_error("Cannot make the picture's eventfd");
  notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
  // Runs on the window's thread: reading an eventfd returns the sum of the writes and resets it to
  // zero, so several hand-backs before this runs make one call of wake_, which then finds them all
  // in Take.
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    wake_();
  });
  thread_ = std::thread([this] { Run(); });
}

TPictureWorker::~TPictureWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued work is dropped and the running decode is told to stop under the lock, so Run, once
    // woken, returns at its stop_ check instead of starting more.
    stop_ = true;
    wanted_.reset();
    ahead_.reset();
    cancel_.store(true);
  }
  changed_.notify_all();
  thread_.join();
  // The notifier goes only after the join, when no further write to the eventfd can come.
  notifier_.reset();
  ::close(wakeFd_);
}

void TPictureWorker::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the running decode only if it is a decode ahead (generation 0) of this very file, or a
    // shown decode that TDecodePlanner::LetFinish keeps for its pixels and progress; for example,
    // a decode ahead of another file is cancelled.
    if (running_ && !(runningName_ == job.FileName && runningGeneration_ == 0) &&
        !(runningGeneration_ != 0 &&
          TDecodePlanner::LetFinish(runningPixels_, permille_.load(std::memory_order_relaxed))))
      cancel_.store(true);
    // The job replaced goes back unrun, so its lent buffer and target picture reach the window's
    // thread.
    if (wanted_) HandBackUnrun(std::move(*wanted_));
    wanted_ = std::move(job);
  }
  changed_.notify_all();
}

void TPictureWorker::Ahead(AheadRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_ = std::move(request);
  }
  changed_.notify_all();
}

bool TPictureWorker::Wanted(uint64_t generation, QSize size) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checks the three places a load can be: waiting, running and not cancelled, or handed back as a
  // finished result not yet taken.
  if (wanted_ && wanted_->Generation == generation && wanted_->Size == size) return true;
  if (running_ && runningGeneration_ == generation && runningSize_ == size && !cancel_.load())
    return true;
  return std::any_of(handed_.begin(), handed_.end(), [&](const Handed& handed) {
    return handed.Done && !handed.Done->Cancelled && handed.Done->Ran &&
           handed.Done->Generation == generation && handed.Done->Picture.Key.Size == size;
  });
}

void TPictureWorker::Drop(uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wanted_ && wanted_->Generation != generation) {
    HandBackUnrun(std::move(*wanted_));
    wanted_.reset();
  }
  // Decodes ahead (generation 0) are never cancelled here.
  if (running_ && runningGeneration_ != 0 && runningGeneration_ != generation) cancel_.store(true);
}

void TPictureWorker::Forget(uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wanted_ && wanted_->Generation == generation) {
    HandBackUnrun(std::move(*wanted_));
    wanted_.reset();
  }
}

bool TPictureWorker::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !wanted_ && !ahead_ && !running_ && handed_.empty();
}

void TPictureWorker::WaitForRest(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // held_ ends the wait too: a held worker starts nothing, so waiting would only run out the
  // timeout.
  changed_.wait_for(lock, timeout, [this] { return (!wanted_ && !ahead_ && !running_) || held_; });
}

std::deque<TPictureWorker::Handed> TPictureWorker::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(handed_, {});
}

void TPictureWorker::Hold(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

void TPictureWorker::HandBackUnrun(Job job) {
  Result unrun;
  unrun.Generation = job.Generation;
  unrun.Lent = std::move(job.Lent);
  unrun.Picture.Picture = std::move(job.Into);  // to be decoded into again
  // Generation 0 and no preview mark this as a result, not as first scans.
  HandBack(Handed{std::move(unrun), 0, {}});
}

void TPictureWorker::HandBack(Handed handed) {
  handed_.push_back(std::move(handed));
  Wake();
}

void TPictureWorker::Wake() {
  const uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

AnsiString TPictureWorker::ChooseAhead(const AheadRequest& request) {
  const QSize size = request.Size;
  // A file whose identity cannot be read counts as not kept, so it may still be chosen.
  const auto kept = [&](size_t i) {
    if (request.Kept.empty()) return false;
    const std::optional<TFileIdentity> identity = TPictureLoader::IdentityOf(request.Upcoming[i]);
    if (!identity) return false;
    const TPictureKey key{*identity, size, request.Ratio};
    return std::find(request.Kept.begin(), request.Kept.end(), key) != request.Kept.end();
  };
  const auto progressive = [&](size_t i) {
    return TPictureLoader::IsProgressiveFile(request.Upcoming[i]);
  };
  const std::optional<size_t> target = TDecodePlanner::AheadTarget(
      request.Plan, TDecodePlanner::Clock::now(), request.Upcoming.size(), kept, progressive);
  return target ? request.Upcoming[*target] : AnsiString();
}

void TPictureWorker::Run() {
  JpegScratch scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // stop_ is honoured even while held; otherwise the loop sleeps until there is work and no
    // hold.
    changed_.wait(lock, [this] { return stop_ || (!held_ && (wanted_ || ahead_)); });
    if (stop_) return;
    std::optional<Job> job;
    if (wanted_) {
      job = std::move(*wanted_);
      wanted_.reset();
    } else {
      // The files ahead are looked at here, not on the window's thread.
      const AheadRequest request = std::move(*ahead_);
      ahead_.reset();
      // Marked running with generation 0 and no name while the lock is dropped, so Idle and
      // WaitForRest do not report rest during the choice.
      running_ = true;
      runningGeneration_ = 0;
      runningName_.clear();
      // Unlocked because choosing reads the upcoming files, and Submit and Ahead must not wait for
      // that.
      lock.unlock();
      const AnsiString fileName = ChooseAhead(request);
      lock.lock();
      running_ = false;
      if (stop_) return;
      if (fileName.empty()) {
        // Nothing to decode ahead: said back, so that the control knows.
        HandBack(Handed{Result{}, 0, {}});
        changed_.notify_all();
        continue;
      }
      if (wanted_) {  // the picture to be shown came meanwhile: it goes first, this after it
        // The request is kept for later unless a newer one arrived while choosing.
        if (!ahead_) ahead_ = request;
        continue;
      }
      job = TPictureLoader::MakeAheadJob(fileName, request.Size, request.Ratio);
    }
    running_ = true;
    runningGeneration_ = job->Generation;
    runningName_ = job->FileName;
    runningSize_ = job->Size;
    runningPixels_ = job->Pixels;
    permille_.store(0);
    // Clears a cancel left from an earlier decode or from a Submit during the choice, so that it
    // does not stop this job.
    cancel_.store(false);
    lock.unlock();

    // The decoder reads cancel_ and writes permille_ through these pointers without the lock,
    // which is why both are atomics; Submit reads the permille for LetFinish.
    const JpegControl control{&cancel_, &permille_};
    const uint64_t generation = job->Generation;
    // The first scans of the picture to be shown, handed back as they are in.
    const std::function<void(QImage)> preview = [this, generation](QImage image) {
      std::lock_guard<std::mutex> guard(mutex_);
      HandBack(Handed{std::nullopt, generation, std::move(image)});
    };
    const auto started = std::chrono::steady_clock::now();
    // Only shown decodes hand back first scans.
    Result result = TPictureLoader::RunJob(std::move(*job), &scratch, control,
                                           generation != 0 ? &preview : nullptr);
    job.reset();
    result.Took = std::chrono::steady_clock::now() - started;

    lock.lock();
    running_ = false;
    // After stop_ the result is dropped, not handed back.
    if (!stop_) HandBack(Handed{std::move(result), 0, {}});
    lock.unlock();
    // Notified after unlocking; the lock is taken again for the wait at the top of the loop.
    changed_.notify_all();
    lock.lock();
  }
}
