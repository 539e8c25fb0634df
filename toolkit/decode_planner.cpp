// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/decode_planner.h"

#include <algorithm>

namespace {

using Duration = TDecodePlanner::Duration;

// Sums the times and divides by their count; an empty list gives zero rather than a division by
// zero, e.g. {10 ms, 30 ms} gives 20 ms.
Duration Mean(const std::vector<Duration>& took) {
  Duration sum{};
  for (const Duration& one : took) sum += one;
  return took.empty() ? sum : sum / static_cast<int>(took.size());
}

// The pace before any load: slower than any decode.
constexpr Duration kNoPace = std::chrono::hours(24);

}  // namespace

TDecodePlanner::LoadPlan TDecodePlanner::Load(Time now, bool shown) {
  // The first load has no earlier one, so its pace is kNoPace and can never count as quick.
  pace_ = lastLoad_ ? now - *lastLoad_ : kNoPace;
  lastLoad_ = now;
  // Two loads in a row sooner than a decode, as a key held down gives them, make a run.
  if (shown && took_[0].size() + took_[1].size() >= kTimedDecodes && pace_ < Cost(std::nullopt))
    ++quickLoads_;
  else
    quickLoads_ = 0;
  inRun_ = quickLoads_ >= kRunLoads;
  LoadPlan plan;
  plan.InRun = inRun_;
  if (inRun_) {
    // A run ends after its pace plus the larger of half the pace or 15 ms: a 40 ms pace ends after
    // 60 ms, a 20 ms pace after 35 ms.
    const Duration slack = std::max<Duration>(pace_ * kRunEndSlackPercent / 100, kRunEndLeastSlack);
    plan.RunEnds = pace_ + slack;
  }
  return plan;
}

void TDecodePlanner::EndRun() {
  inRun_ = false;
  quickLoads_ = 0;
}

void TDecodePlanner::Timed(bool progressive, Duration took) {
  auto& times = took_[progressive ? 1 : 0];
  times.push_back(took);
  // Keeps only the newest kTimedDecodes times of this kind; a third push drops the oldest.
  if (times.size() > kTimedDecodes) times.erase(times.begin());
}

Duration TDecodePlanner::Cost(std::optional<bool> progressive) const {
  if (!progressive) return std::max(Mean(took_[0]), Mean(took_[1]));
  const auto& same = took_[*progressive ? 1 : 0];
  // A kind not yet timed borrows the other kind's mean; with neither timed the mean is zero.
  return Mean(same.empty() ? took_[*progressive ? 0 : 1] : same);
}

TDecodePlanner::AheadPlan TDecodePlanner::Ahead() const {
  AheadPlan plan;
  plan.InRun = inRun_;
  plan.LastLoad = lastLoad_.value_or(Time{});
  plan.Pace = pace_;
  plan.Sequential = Cost(false);
  plan.Progressive = Cost(true);
  plan.Either = Cost(std::nullopt);
  plan.KindsTimed = !took_[0].empty() && !took_[1].empty();
  return plan;
}

std::optional<size_t> TDecodePlanner::AheadTarget(
    const AheadPlan& plan, Time now, size_t count, const std::function<bool(size_t)>& kept,
    const std::function<std::optional<bool>(size_t)>& progressive) {
  const Duration elapsed = now - plan.LastLoad;
  std::optional<size_t> last;
  for (size_t i = 0; i < count; ++i) {
    if (kept(i)) continue;
    if (!plan.InRun) return i;
    last = i;
    // When the run reaches file i, counted from now: with a 30 ms pace and 10 ms since the last
    // load, file 2 comes in 80 ms, enough against a 50 ms decode's 60 ms margin.
    const Duration arrives = plan.Pace * static_cast<int>(i + 1) - elapsed;
    const Duration cost =
        plan.CostOf(plan.KindsTimed ? progressive(i) : std::nullopt) * kAheadMarginPercent / 100;
    if (arrives >= cost) return i;
  }
  // In a run where no file comes late enough, the farthest not kept; nullopt when all are kept.
  return last;
}
