// SPDX-License-Identifier: GPL-3.0-or-later
// The photo report's nearest plant of a file in Fotky that is no plant's photo, over 1000
// plants of long names (30 to 50 letters, the same ones every run), a stray file at a time,
// beside the least the same work can cost: folding the file's name (FoldName), which every
// lookup does first. The strays:
//   camera     IMG_00001.jpg ...: no plant near, and short;
//   strangers  names of the plants' lengths and letters that are near none of them, the worst
//              for a search that compares a stray with every plant;
//   misspelt   a plant's name with two letters changed: the plant is found.
// items_per_second is strays a second; 100 000 strays take 100 000 / that many seconds.
#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "katalog/photo_report.h"

namespace {

constexpr size_t kPlants = 1000;
constexpr size_t kStrays = 1000;

const std::vector<std::string> kSyllables = {"ru", "ža", "ši", "pó", "va", "ma", "k ", "vl", "čí",
                                             "li", "pa", "ľa", "zl", "at", "oh", "lá", "tu", "ne",
                                             "bo", "dú", "ch", " s", "ka", "re", "mo", "ťa"};

// A name of `letters` letters or so, of the syllables.
std::string RandomName(std::mt19937& random, size_t letters) {
  std::string name;
  for (size_t n = 0; n < letters; n += 2) name += kSyllables[random() % kSyllables.size()];
  return name;
}

struct Names {
  std::vector<std::string> plants;
  std::vector<std::u32string> folded;
  std::vector<std::string> camera, strangers, misspelt;
};

const Names& TheNames() {
  static const Names names = [] {
    Names n;
    std::mt19937 random(1250);
    for (size_t i = 0; i < kPlants; ++i) n.plants.push_back(RandomName(random, 30 + random() % 21));
    for (const std::string& p : n.plants) n.folded.push_back(FoldName(p));
    for (size_t i = 0; i < kStrays; ++i) {
      char camera[32];
      std::snprintf(camera, sizeof camera, "IMG_%05zu.jpg", i);
      n.camera.push_back(camera);
      n.strangers.push_back(RandomName(random, 30 + random() % 21) + ".jpg");
      std::string near = n.plants[random() % kPlants];
      near[random() % near.size() & ~size_t{1}] = 'x';
      near[random() % near.size() & ~size_t{1}] = 'y';
      n.misspelt.push_back(near + ".jpg");
    }
    return n;
  }();
  return names;
}

void Nearest(benchmark::State& state, const std::vector<std::string> Names::*strays) {
  const Names& names = TheNames();
  const std::vector<std::string>& files = names.*strays;
  const TNearestPlants nearest(names.folded);
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& file : files) {
      const std::optional<size_t> plant = nearest.Nearest(file);
      found += plant ? 1 : 0;
      benchmark::DoNotOptimize(plant);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
  state.counters["found"] = static_cast<double>(found);
}

void BM_NearestPlant_Camera(benchmark::State& state) {
  Nearest(state, &Names::camera);
}
void BM_NearestPlant_Strangers(benchmark::State& state) {
  Nearest(state, &Names::strangers);
}
void BM_NearestPlant_Misspelt(benchmark::State& state) {
  Nearest(state, &Names::misspelt);
}
BENCHMARK(BM_NearestPlant_Camera)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestPlant_Strangers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestPlant_Misspelt)->Unit(benchmark::kMicrosecond);

// The floor: each stray's name folded, and nothing compared.
void BM_FoldOnly_Floor(benchmark::State& state) {
  const Names& names = TheNames();
  for (auto _ : state)
    for (const std::string& file : names.strangers) benchmark::DoNotOptimize(FoldName(file));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.strangers.size()));
}
BENCHMARK(BM_FoldOnly_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
