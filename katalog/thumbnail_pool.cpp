// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/thumbnail_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Shared by the worker threads and the handing-over thread. One mutex guards next_, handedOver_,
// inUse_, results_ and stop_, and every change calls notify_all, because each waiter waits on a
// different condition.
class Pool {
 public:
  explicit Pool(const ThumbnailJobs& jobs)
      : jobs_(jobs),
        results_(jobs.Files.size()),
        window_(static_cast<size_t>(std::max(jobs.Threads, 1)) * 3) {}

  void Work() {
    ThumbnailScratch scratch;
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        // Wakes when there is something to take, when all are taken (the worker ends) or on Stop.
        changed_.wait(lock, [&] {
          return stop_ || next_ >= results_.size() || next_ < handedOver_ + window_;
        });
        if (stop_ || next_ >= results_.size()) return;
        i = next_++;
      }
      Thumbnail made;
      try {
        made = Make(jobs_.Files[i], &scratch);
      } catch (...) {  // memory short (no other exception is thrown there)
        made = Thumbnail{};
        made.Verdict = {PhotoFault::kTooLarge,
                        "na jeho dekódovanie teraz nie je dosť pamäte; skúste to znova"};
        scratch.File.Release();
        std::vector<uint8_t>().swap(scratch.Stored);
        std::vector<uint8_t>().swap(scratch.Upright);
      }
      std::lock_guard lock(mutex_);
      results_[i] = std::move(made);
      changed_.notify_all();
    }
  }

  // On the calling thread: each result in turn.
  void HandOver(const std::function<void(size_t, Thumbnail&&)>& deliver) {
    for (size_t i = 0; i < results_.size(); ++i) {
      Thumbnail ready;
      {
        std::unique_lock lock(mutex_);
        // Results are taken strictly in list order, so a later photo finished early waits here.
        // reset() frees its slot at once.
        changed_.wait(lock, [&] { return results_[i].has_value(); });
        ready = std::move(*results_[i]);
        results_[i].reset();
      }
      // deliver runs without the lock, so workers go on meanwhile.
      deliver(i, std::move(ready));
      std::lock_guard lock(mutex_);
      // Moving handedOver_ forward lets waiting workers take more photos.
      handedOver_ = i + 1;
      changed_.notify_all();
    }
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

 private:
  Thumbnail Make(const AnsiString& file, ThumbnailScratch* scratch) {
    // A plant without a photo gets an empty Thumbnail with kNone.
    if (file.empty()) return {};
    PhotoPlan plan;
    const int fd = PlanPhoto(file, jobs_.Box, scratch, &plan);
    if (fd < 0) {
      Thumbnail refused;
      refused.Verdict = plan.Verdict;
      return refused;
    }
    {
      // A decode waits until the budget has room for it, or until it is the only one.
      std::unique_lock lock(mutex_);
      // With a 64 MB budget, 50 MB in use and a 20 MB decode, this waits. When nothing is in use,
      // a decode runs even if it alone exceeds the budget.
      changed_.wait(lock,
                    [&] { return inUse_ == 0 || inUse_ + plan.DecodeBytes <= jobs_.MemoryBudget; });
      inUse_ += plan.DecodeBytes;
    }
    // The destructor returns the bytes even when MakeThumbnail throws.
    struct Release {
      Pool* pool;
      uint64_t bytes;
      ~Release() {
        std::lock_guard lock(pool->mutex_);
        pool->inUse_ -= bytes;
        pool->changed_.notify_all();
      }
    } release{this, plan.DecodeBytes};
    return MakeThumbnail(fd, plan, jobs_.Box, jobs_.Encode, scratch);
  }

  const ThumbnailJobs& jobs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Thumbnail>> results_;
  const size_t window_;  // photos worked on ahead of the one handed over last
  size_t next_ = 0;
  size_t handedOver_ = 0;
  uint64_t inUse_ = 0;
  bool stop_ = false;
};

}  // namespace

void MakeThumbnails(const ThumbnailJobs& jobs,
                    const std::function<void(size_t, Thumbnail&&)>& deliver) {
  Pool pool(jobs);
  std::vector<std::thread> threads;
  // Clamped to between 1 and the file count. For example, 8 threads for 3 files start only 3.
  const int count =
      std::clamp(jobs.Threads, 1, std::max<int>(1, static_cast<int>(jobs.Files.size())));
  threads.reserve(static_cast<size_t>(count));
  for (int t = 0; t < count; ++t) threads.emplace_back([&pool] { pool.Work(); });
  std::exception_ptr failure;
  // An exception from deliver is caught so that Stop and the joins still run. Destroying joinable
  // threads would end the program.
  try {
    pool.HandOver(deliver);
  } catch (...) {
    failure = std::current_exception();
  }
  pool.Stop();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
