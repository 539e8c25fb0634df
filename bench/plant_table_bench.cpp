// SPDX-License-Identifier: GPL-3.0-or-later
// Loading, sorting and saving a table of random names, each beside the least the same work
// can cost on this machine:
//   LoadTable/n      a file of n records (10, 100, 1000), beside one read() of the whole file
//                    (with its open and close), and beside that read followed by zeroing the
//                    1000 - n empty slots, as the table keeps them: at 10 and 100 records the
//                    zeroing (466 kB and 424 kB) costs more than the read itself;
//   SortBySlovakName 1000 records, beside the 499,500 comparisons its selection sort makes,
//                    through the sort's own comparison (TextBefore), with nothing exchanged;
//   SaveTable        1000 records, beside a bare temporary file written, synced, renamed over
//                    the target and the folder synced (the least a save that never leaves a
//                    half-written file can cost), and beside the plain overwrite that gives up
//                    that safety (open with O_TRUNC, write, close): the gap between the two
//                    floors is the price of durability.
// Times and rates (bytes_per_second) of the saves are over wall time: a save waits for the
// disk, and CPU time counts none of that wait. The loads, from the page cache, are over CPU
// time, which a busy machine disturbs less.
// The files lie in a fresh folder under $TMPDIR (or /tmp); RASTLINY_BENCH_DIR picks another
// folder, e.g. one on the disk the catalogue lives on.
//
// Wall times of the sort vary; its instruction counts do not. With --count=sort or
// --count=compare the program runs the sort (or the bare comparisons) once and exits, for
//   valgrind --tool=callgrind --toggle-collect='SortBySlovakName*' plant_table_bench --count=sort
//   valgrind --tool=callgrind --toggle-collect='*FindEachLeast*' plant_table_bench
//   --count=compare
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/plant_table.h"

namespace {

// Windows-1250 letters of Slovak names: capitals for the first letter, small ones after.
const std::string kCapitals =
    "ABCDEFGHIJKLMNOPRSTUVZ"
    "\xC8\x8A\x8E\xC1\xDA";  // Č Š Ž Á Ú
const std::string kSmall =
    "abcdeefghiijklmnoopqrsttuvyz "
    "\xE1\xE4\xE8\xEF\xE9\xED\xE5\xBE\xF2\xF3\xF4\xF8\x9A\x9D\xFA\xFD\x9E";

// Fills the table with MaxRecords records of random names (the same ones every run).
void FillRandomTable() {
  ResetTable();
  std::mt19937 random(1250);
  auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
  for (int k = 0; k < MaxRecords; ++k) {
    std::string slovak(1, pick(kCapitals));
    const int length = 3 + static_cast<int>(random() % 25);
    for (int i = 0; i < length; ++i) slovak += pick(kSmall);
    AppendRecord(TPlantFields{"Planta " + std::to_string(k), slovak, "Rosaceae", "ru\x9Eovit\xE9",
                              std::string(random() % 256, 'o'), "biela"});
  }
}

// Records 1 ... n as in the file.
std::vector<unsigned char> TableBytes(int n = RecordCount) {
  std::vector<unsigned char> bytes;
  for (int k = 1; k <= n; ++k) {
    const auto b = RecordBytes(Records[k]);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

void PutTableBytes(const std::vector<unsigned char>& bytes) {
  std::memcpy(&Records[1], bytes.data(), bytes.size());
}

class BenchFolder {
 public:
  BenchFolder() {
    const char* chosen = std::getenv("RASTLINY_BENCH_DIR");
    std::string tmpl =
        (chosen ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path()) /
        "rastliny-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileOnce(const std::string& name, const std::vector<unsigned char>& bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  close(fd);
}

// ---------------------------------------------------------------------------------------

// The records a load case reads: the benchmark's argument.
int LoadedRecords(const benchmark::State& state) {
  return static_cast<int>(state.range(0));
}

void BM_LoadTable(benchmark::State& state) {
  const int n = LoadedRecords(state);
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  WriteFileOnce(name, TableBytes(n));
  for (auto _ : state) {
    LoadTable(name);
    benchmark::DoNotOptimize(RecordCount);
  }
  if (RecordCount != n) state.SkipWithError("the table did not load");
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(RecordSize));
}
BENCHMARK(BM_LoadTable)->Arg(10)->Arg(100)->Arg(MaxRecords);

// One read of the file into a table-sized buffer; with `zeroRest`, the empty slots behind
// the records read are zeroed as well.
void LoadFloor(benchmark::State& state, bool zeroRest) {
  const int n = LoadedRecords(state);
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  const auto bytes = TableBytes(n);
  WriteFileOnce(name, bytes);
  std::vector<unsigned char> buffer(MaxRecords * RecordSize);
  for (auto _ : state) {
    const int fd = open(name.c_str(), O_RDONLY);
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    if (got != static_cast<ssize_t>(bytes.size())) state.SkipWithError("short read");
    if (zeroRest) std::memset(buffer.data() + bytes.size(), 0, buffer.size() - bytes.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n * static_cast<std::int64_t>(RecordSize));
}

void BM_LoadFloor_OneRead(benchmark::State& state) {
  LoadFloor(state, false);
}
BENCHMARK(BM_LoadFloor_OneRead)->Arg(10)->Arg(100)->Arg(MaxRecords);

void BM_LoadFloor_OneReadAndZeroRest(benchmark::State& state) {
  LoadFloor(state, true);
}
BENCHMARK(BM_LoadFloor_OneReadAndZeroRest)->Arg(10)->Arg(100)->Arg(MaxRecords);

void BM_SortBySlovakName(benchmark::State& state) {
  FillRandomTable();
  const auto unsorted = TableBytes();
  for (auto _ : state) {
    PutTableBytes(unsorted);  // 471 kB copied: a few microseconds against milliseconds
    SortBySlovakName();
    benchmark::ClobberMemory();
  }
  state.counters["comparisons"] = MaxRecords * (MaxRecords - 1) / 2;
}
BENCHMARK(BM_SortBySlovakName)->Unit(benchmark::kMillisecond);

// The selection sort's search for each least name, by the sort's own comparison, with
// nothing exchanged: its 499,500 comparisons and the loop around them, no more. The empty
// barrier on the rare new least keeps that step a branch, as in the sort; without it the
// compiler turns it into three conditional moves on every comparison (10.6 M instructions
// instead of 9.6 M).
[[gnu::noinline]] int FindEachLeast() {
  const TPlantRecord* r = &Records[1];
  int found = 0;
  for (int i = 0; i < RecordCount; ++i) {
    int m = i;
    const unsigned char* least = r[i].SlovakName.Bytes.data() + 1;
    std::size_t leastLength = r[i].SlovakName.Length();
    for (int j = i + 1; j < RecordCount; ++j) {
      const unsigned char* name = r[j].SlovakName.Bytes.data() + 1;
      const std::size_t length = r[j].SlovakName.Length();
      if (TextBefore(name, length, least, leastLength)) {
        benchmark::DoNotOptimize(m = j);
        least = name;
        leastLength = length;
      }
    }
    found += m;
  }
  return found;
}

void BM_SortFloor_Comparisons(benchmark::State& state) {
  FillRandomTable();
  for (auto _ : state) benchmark::DoNotOptimize(FindEachLeast());
  state.counters["comparisons"] = MaxRecords * (MaxRecords - 1) / 2;
}
BENCHMARK(BM_SortFloor_Comparisons)->Unit(benchmark::kMillisecond);

void BM_SaveTable(benchmark::State& state) {
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  SaveTable(name);
  for (auto _ : state) SaveTable(name);
  state.SetBytesProcessed(state.iterations() * MaxRecords * RecordSize);
}
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a durable replacement costs: the new contents in a file of their own, on disk
// before the rename puts them in place, the rename on disk before the save returns.
void BM_SaveFloor_BareReplace(benchmark::State& state) {
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  const std::string temp = folder.File(".Zoznam.new");
  const std::string dir = folder.File("");
  const auto bytes = TableBytes();
  WriteFileOnce(name, bytes);
  for (auto _ : state) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool ok = fd >= 0 &&
                    write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    fsync(fd) == 0 && close(fd) == 0 && rename(temp.c_str(), name.c_str()) == 0;
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (!ok || dfd < 0 || fsync(dfd) != 0 || close(dfd) != 0) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(state.iterations() * MaxRecords * RecordSize);
}
BENCHMARK(BM_SaveFloor_BareReplace)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain overwrite a durable save replaces: the old contents cut off, the new ones
// written, nothing synced, no backup, no rename. A crash or a full disk meanwhile leaves a
// short or empty file. On ext4 the close after a truncation starts the file's writeback, and
// the next truncating open waits for it: most of this floor's wall time is in that open.
void BM_SaveFloor_PlainOverwrite(benchmark::State& state) {
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  const auto bytes = TableBytes();
  WriteFileOnce(name, bytes);
  for (auto _ : state) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd < 0 || close(fd) != 0 || !ok) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(state.iterations() * MaxRecords * RecordSize);
}
BENCHMARK(BM_SaveFloor_PlainOverwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count=sort") == 0) {
      FillRandomTable();
      SortBySlovakName();
      const auto& first = Records[1].SlovakName;
      const auto& second = Records[2].SlovakName;
      return TextBefore(second.Bytes.data() + 1, second.Length(), first.Bytes.data() + 1,
                        first.Length());
    }
    if (std::strcmp(argv[i], "--count=compare") == 0) {
      FillRandomTable();
      return FindEachLeast() < 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
