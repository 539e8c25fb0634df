// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a data file of n records with random Slovak-looking names (Windows-1250), for the
// start-up measurements: make_bench_catalogue <file> [n]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "data/plant_record.h"

// Writes n pseudo-random plant records back to back as raw record bytes, n defaulting to 1000. A
// fixed seed makes the same count give the same file. It returns 2 on bad usage and 1 when
// opening, writing or closing fails.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [records]\n", argv[0]);
    return 2;
  }
  // Text that atoi cannot read gives 0, and a zero or negative count writes an empty file.
  const int n = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937 random(1);
  const std::string letters = "abcdefghijklmnopqrstuvz" + "áäčďéíľňóôšťúýž"_ansi;
  auto word = [&](int length, bool capital) {
    std::string w;
    for (int i = 0; i < length; ++i) w += letters[random() % letters.size()];
    // Only ASCII a–z is capitalised, so a word that starts with an accented letter stays
    // lowercase.
    if (capital && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  for (int i = 0; i < n; ++i) {
    TPlantRecord r{};
    StoreFields(
        r, {.LatinName = word(8, true) + " " + word(7, false),
            .SlovakName = word(3 + static_cast<int>(random() % 9), true) + " " + word(6, false),
            .LatinFamily = word(9, true) + "aceae",
            .SlovakFamily = word(6, false) + "ovité"_ansi,
            .Characteristics = word(40, true) + "\r\n" + word(60, false),
            .FlowerColor = word(5, false)});
    const auto bytes = RecordBytes(r);
    // Stops at the first short write, so the records already written stay in the file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      std::perror(argv[1]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
