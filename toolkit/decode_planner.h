// SPDX-License-Identifier: GPL-3.0-or-later
// What the picture control decodes and when, as a pure function of the loads and decode times
// it is told of: no thread, no file, no clock of its own (every call is given the time).
//
// Loads that follow one another faster than a picture decodes (a key held down in a list) are
// a run: while it lasts the pictures loaded are not decoded, a decode ahead is aimed at the
// file the run will have reached when it is done, and the file loaded last is decoded once no
// load has come for a little longer than the run's pace. Out of a run the file loaded is
// decoded, and the next one ahead after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TDecodePlanner {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  using Duration = Clock::duration;

  // The tuning of runs. Each was chosen on the benchmark of a key held down in the list
  // (bench/key_to_paint).
  //
  // How many of the last decodes of each kind (sequential, progressive) their mean is taken
  // of: few, so that the pace follows a change of photos quickly; two, so that one slow decode
  // (the machine busy a moment) does not make every load a run.
  static constexpr size_t kTimedDecodes = 2;
  // How many loads in a row, each sooner after the one before than a decode takes, make a run:
  // one quick load is a double click or two keys typed together, not a key held down.
  static constexpr int kRunLoads = 2;
  // A run ends when no load has come for its pace and this share of it more (in percent)...
  static constexpr int kRunEndSlackPercent = 50;
  // ...but at least this much more: the key repeat of a desktop jitters by a few milliseconds.
  static constexpr std::chrono::milliseconds kRunEndLeastSlack{15};
  // In a run, a decode ahead aims at the nearest file the run reaches no sooner than the
  // decode takes and this margin (in percent of it), so that its picture is ready on arrival.
  static constexpr int kAheadMarginPercent = 120;
  // When another picture is wanted, a decode of the one wanted before that is this small (in
  // pixels) and has done at least this much of its work (in permille) is let finish into the
  // pictures kept, for going back; any other is cancelled at once.
  static constexpr uint64_t kFinishPixels = 16'000'000;
  static constexpr int kFinishPermille = 600;
  // A picture loaded and not yet drawn after this long leaves the area plain rather than
  // showing the picture before it any longer.
  static constexpr std::chrono::milliseconds kOtherPictureAtMost{150};

  // What a load at `now` means.
  struct LoadPlan {
    bool InRun = false;  // the load is part of a run: not decoded now
    Duration RunEnds{};  // in a run: ended when no load has come for this long
  };
  // A load at `now`; `shown`: whether the control is on the screen (a load into a hidden
  // control is never part of a run).
  LoadPlan Load(Time now, bool shown);
  // The run is over (no load came in time): the last file loaded is to be decoded.
  void EndRun();
  bool InRun() const { return inRun_; }
  // A decode of a picture at the size it is drawn at ran to its end, taking `took`.
  void Timed(bool progressive, Duration took);
  // How long a decode of this kind takes: the mean of its last few, else of the other kind's;
  // nullopt for either kind: the longer. Zero before any was timed.
  Duration Cost(std::optional<bool> progressive) const;

  // What choosing the target of a decode ahead needs, taken from the planner when the decode
  // is asked for, so that the choice can be made on another thread.
  struct AheadPlan {
    bool InRun = false;
    Time LastLoad{};
    Duration Pace{};
    Duration Sequential{}, Progressive{}, Either{};  // Cost(false), Cost(true), Cost(nullopt)
    bool KindsTimed = false;  // both kinds have been timed: a file's kind is worth reading
    Duration CostOf(std::optional<bool> progressive) const {
      return progressive ? (*progressive ? Progressive : Sequential) : Either;
    }
  };
  AheadPlan Ahead() const;
  // Which of `count` upcoming files (nearest first) a decode ahead started at `now` aims at:
  // out of a run, the first not kept; in a run, the nearest not kept that the run reaches no
  // sooner than its decode is done, else the farthest not kept. nullopt when all are kept.
  // `kept(i)`: whether file i is kept decoded already; `progressive(i)`: its kind, nullopt
  // when unknown (asked only in a run and when both kinds are timed).
  static std::optional<size_t> AheadTarget(
      const AheadPlan& plan, Time now, size_t count, const std::function<bool(size_t)>& kept,
      const std::function<std::optional<bool>(size_t)>& progressive);
  // Whether a decode of the picture wanted before, of `pixels` pixels and `permille` done, is
  // let finish when another is wanted.
  static bool LetFinish(uint64_t pixels, int permille) {
    return pixels <= kFinishPixels && permille >= kFinishPermille;
  }

 private:
  std::optional<Time> lastLoad_;
  Duration pace_{};     // between the last two loads
  int quickLoads_ = 0;  // loads in a row that came sooner than a picture decodes
  bool inRun_ = false;
  std::vector<Duration> took_[2];  // newest last: of sequential files, of progressive ones
};
