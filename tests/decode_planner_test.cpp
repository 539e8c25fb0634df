// SPDX-License-Identifier: GPL-3.0-or-later
// The decode planner on timelines of loads, without real time: each row of a table is a list
// of loads at given milliseconds, each with how long its decode takes; a small model of the
// worker (one decode at a time, a newer picture cancelling an older one unless the planner
// lets it finish) plays them against the planner and says which loads were decoded, which
// were shown and which were dropped.
#include "toolkit/decode_planner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Time = TDecodePlanner::Time;

Time At(int ms) {
  return Time{} + milliseconds(ms);
}

struct LoadRow {
  int at;        // ms
  int decodeMs;  // how long its decode takes
  bool progressive = false;
  uint64_t pixels = 1'000'000;
};

struct Outcome {
  std::vector<size_t> decoded;  // ran to their end, in the order they ended
  std::vector<size_t> shown;    // decoded while they were the load last made
  std::vector<size_t> dropped;  // never decoded: cancelled, or not asked for in a run
};

// Plays `loads` (in the order of their times) against a planner, a millisecond at a time.
Outcome Play(const std::vector<LoadRow>& loads) {
  TDecodePlanner planner;
  Outcome out;
  struct Running {
    size_t load;
    int started;
  };
  std::optional<Running> running;
  std::optional<size_t> waiting;
  int runEnds = -1;  // ms; -1: no run to end
  std::set<size_t> decoded;
  std::optional<size_t> latest;
  const auto start = [&](int now) {
    if (!running && waiting) {
      running = Running{*waiting, now};
      waiting.reset();
    }
  };
  // The decode of load i is wanted: it replaces one waiting and cancels the one running,
  // unless the planner lets that one finish.
  const auto submit = [&](size_t i, int now) {
    if (running && running->load != i) {
      const LoadRow& r = loads[running->load];
      const int permille = (now - running->started) * 1000 / r.decodeMs;
      if (!TDecodePlanner::LetFinish(r.pixels, permille)) running.reset();
    }
    waiting = i;
    start(now);
  };
  const int end = loads.back().at + 5000;
  size_t next = 0;
  for (int now = 0; now <= end; ++now) {
    if (running && now - running->started >= loads[running->load].decodeMs) {
      const size_t i = running->load;
      const LoadRow& r = loads[i];
      planner.Timed(r.progressive, milliseconds(r.decodeMs));
      out.decoded.push_back(i);
      decoded.insert(i);
      if (latest == i) out.shown.push_back(i);
      running.reset();
      start(now);
    }
    if (runEnds >= 0 && now >= runEnds) {
      runEnds = -1;
      if (planner.InRun()) {
        planner.EndRun();
        submit(*latest, now);
      }
    }
    while (next < loads.size() && loads[next].at == now) {
      latest = next;
      const TDecodePlanner::LoadPlan plan = planner.Load(At(now), true);
      if (plan.InRun) {
        // Nothing of the loads before is wanted any more.
        waiting.reset();
        if (running) running.reset();
        runEnds = now + int(std::chrono::ceil<milliseconds>(plan.RunEnds).count());
      } else {
        runEnds = -1;
        submit(next, now);
      }
      ++next;
    }
  }
  for (size_t i = 0; i < loads.size(); ++i)
    if (decoded.count(i) == 0) out.dropped.push_back(i);
  return out;
}

struct Timeline {
  const char* name;
  std::vector<LoadRow> loads;
  std::vector<size_t> decoded, shown, dropped;
};

// Two decodes first, one of each kind, so that the planner knows what a decode costs.
std::vector<LoadRow> Timed(std::vector<LoadRow> rest) {
  std::vector<LoadRow> loads = {{0, 100, false}, {300, 100, true}};
  loads.insert(loads.end(), rest.begin(), rest.end());
  return loads;
}

// Loads every `pace` ms from `from`, `count` of them, each decoding in `decodeMs`.
std::vector<LoadRow> Keys(int from, int pace, int count, int decodeMs) {
  std::vector<LoadRow> loads;
  for (int i = 0; i < count; ++i) loads.push_back({from + i * pace, decodeMs, i % 2 == 1});
  return loads;
}

class Timelines : public ::testing::TestWithParam<Timeline> {};

TEST_P(Timelines, DecodeShowAndDropAsPlanned) {
  const Timeline& t = GetParam();
  const Outcome out = Play(t.loads);
  EXPECT_EQ(out.decoded, t.decoded);
  EXPECT_EQ(out.shown, t.shown);
  EXPECT_EQ(out.dropped, t.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Planner, Timelines,
    ::testing::Values(
        // Clicks slower than the decodes: each is decoded and shown.
        Timeline{"SlowClicks", {{0, 100}, {500, 100}, {1000, 100, true}}, {0, 1, 2}, {0, 1, 2}, {}},
        // Before any decode was timed there is no run: each load is decoded once asked for,
        // a picture nearly done (and small) finishing for going back, not shown.
        Timeline{"UntimedQuickLoadsLetTheNearlyDoneFinish", {{0, 100}, {80, 100}}, {0, 1}, {1}, {}},
        // The same for a picture too large to be let finish: cancelled.
        Timeline{
            "ALargePictureIsCancelled", {{0, 100, false, 20'000'000}, {80, 100}}, {1}, {1}, {0}},
        // Nor one that has done too little of its work.
        Timeline{"APictureBarelyBegunIsCancelled", {{0, 100}, {50, 100}}, {1}, {1}, {0}},
        // A key held down, faster than a decode: the first quick load is no run yet (a double
        // click), the second makes one; only the last is decoded, once the keys stop.
        Timeline{"AHeldKeyDecodesOnlyTheLast",
                 Timed(Keys(600, 30, 10, 100)),
                 {0, 1, 11},
                 {0, 1, 11},
                 {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // One quick load alone (two keys typed together) is no run: both are asked for, the
        // first cancelled by the second.
        Timeline{"OneQuickLoadIsNoRun", Timed({{600, 100}, {630, 100}}), {0, 1, 3}, {0, 1, 3}, {2}},
        // Keys slower than the decodes are no run, however many.
        Timeline{"KeysSlowerThanTheDecodes",
                 Timed(Keys(600, 150, 4, 100)),
                 {0, 1, 2, 3, 4, 5},
                 {0, 1, 2, 3, 4, 5},
                 {}},
        // A pause within the keys longer than the run's pace and its slack ends the run: the
        // load before the pause is decoded and shown, then the keys make a run again.
        Timeline{"APauseEndsTheRun",
                 [] {
                   auto loads = Timed(Keys(600, 30, 4, 100));
                   const auto more = Keys(1000, 30, 4, 100);
                   loads.insert(loads.end(), more.begin(), more.end());
                   return loads;
                 }(),
                 {0, 1, 5, 9},
                 {0, 1, 5, 9},
                 {2, 3, 4, 6, 7, 8}}),
    [](const auto& p) { return std::string(p.param.name); });

// When a run ends: after its pace and half of it more, or 15 ms more when that is longer.
TEST(DecodePlanner, ARunEndsAfterItsPaceAndSlack) {
  struct Row {
    int paceMs, endsMs;
  };
  for (const Row row : {Row{10, 25}, Row{30, 45}, Row{60, 90}}) {
    TDecodePlanner planner;
    planner.Timed(false, milliseconds(100));
    planner.Timed(true, milliseconds(100));
    TDecodePlanner::LoadPlan plan;
    for (int i = 0; i < 3; ++i) plan = planner.Load(At(1000 + i * row.paceMs), true);
    ASSERT_TRUE(plan.InRun) << row.paceMs;
    EXPECT_EQ(plan.RunEnds, milliseconds(row.endsMs)) << row.paceMs;
  }
}

// A control that is not on the screen never makes a run.
TEST(DecodePlanner, LoadsIntoAHiddenControlAreNoRun) {
  TDecodePlanner planner;
  planner.Timed(false, milliseconds(100));
  planner.Timed(false, milliseconds(100));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(planner.Load(At(i * 10), false).InRun);
}

// The cost of a kind is the mean of its last two decodes, else of the other kind's; the cost
// of either is the longer.
TEST(DecodePlanner, TheCostIsTheMeanOfTheLastTwoOfItsKind) {
  TDecodePlanner planner;
  EXPECT_EQ(planner.Cost(std::nullopt), milliseconds(0));
  planner.Timed(false, milliseconds(100));
  EXPECT_EQ(planner.Cost(true), milliseconds(100));  // from the other kind
  planner.Timed(false, milliseconds(200));
  planner.Timed(false, milliseconds(300));  // the first is forgotten
  EXPECT_EQ(planner.Cost(false), milliseconds(250));
  planner.Timed(true, milliseconds(500));
  EXPECT_EQ(planner.Cost(true), milliseconds(500));
  EXPECT_EQ(planner.Cost(std::nullopt), milliseconds(500));
}

// Which of the files ahead a decode ahead aims at.
struct AheadCase {
  const char* name;
  bool inRun;
  int elapsedMs;            // since the last load
  std::vector<bool> kinds;  // progressive or not, nearest first
  std::set<size_t> kept;
  std::optional<size_t> target;
};

class AheadTargets : public ::testing::TestWithParam<AheadCase> {};

TEST_P(AheadTargets, AreTheFirstTheRunReachesInTime) {
  const AheadCase& c = GetParam();
  TDecodePlanner::AheadPlan plan;
  plan.InRun = c.inRun;
  plan.LastLoad = At(1000);
  plan.Pace = milliseconds(30);
  plan.Sequential = milliseconds(100);   // 120 with the margin: reached from the 4th file on
  plan.Progressive = milliseconds(200);  // 240: from the 8th
  plan.Either = milliseconds(200);
  plan.KindsTimed = true;
  std::vector<size_t> looked;
  const auto target = TDecodePlanner::AheadTarget(
      plan, At(1000 + c.elapsedMs), c.kinds.size(), [&](size_t i) { return c.kept.count(i) > 0; },
      [&](size_t i) -> std::optional<bool> {
        looked.push_back(i);
        return c.kinds[i];
      });
  EXPECT_EQ(target, c.target);
  if (!c.inRun) {
    EXPECT_TRUE(looked.empty()) << "a file's kind is read only in a run";
  }
}

const std::vector<bool> kMixed = {false, true, false, false, true, false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Planner, AheadTargets,
    ::testing::Values(AheadCase{"OutOfARunTheNext", false, 0, kMixed, {}, 0},
                      AheadCase{"OutOfARunTheNextNotKept", false, 0, kMixed, {0, 1}, 2},
                      AheadCase{"InARunTheFirstReachedInTime", true, 0, kMixed, {}, 3},
                      AheadCase{"KeptOnesArePassedOver", true, 0, kMixed, {3}, 5},
                      // Time gone since the last load brings the run nearer.
                      AheadCase{"TimeSinceTheLastLoadCounts", true, 40, kMixed, {}, 5},
                      AheadCase{"ProgressiveOnesNeedLonger",
                                true,
                                0,
                                {true, true, true, true, true, true, true, true},
                                {},
                                7},
                      // None reached in time: the farthest not kept.
                      AheadCase{"NoneInTimeTheFarthest", true, 0, {true, true, true}, {2}, 1},
                      AheadCase{"AllKeptNone", true, 0, {false, false}, {0, 1}, std::nullopt},
                      AheadCase{"NoFilesNone", false, 0, {}, {}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
