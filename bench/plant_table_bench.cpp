// Loading, sorting and saving a table of 1000 records of random names, each beside the
// least the same work can cost on this machine:
//   LoadTable        beside one read() of the whole file (with its open and close);
//   SortBySlovakName beside the 499,500 comparisons its selection sort makes;
//   SaveTable        beside a bare temporary file written, synced, renamed over the target,
//                    and the folder synced.
// The files lie in a fresh folder under $TMPDIR (or /tmp); RASTLINY_BENCH_DIR picks another
// folder, e.g. one on the disk the catalogue lives on.
//
// Wall times of the sort vary; its instruction counts do not. With --count=sort or
// --count=compare the program runs the sort (or the bare comparisons) once and exits, for
//   valgrind --tool=callgrind --toggle-collect='SortBySlovakName*' plant_table_bench --count=sort
//   valgrind --tool=callgrind --toggle-collect='*CompareAllPairs*' plant_table_bench
//   --count=compare
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

std::vector<unsigned char> TableBytes() {
  std::vector<unsigned char> bytes;
  for (int k = 1; k <= RecordCount; ++k) {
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

void BM_LoadTable(benchmark::State& state) {
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  WriteFileOnce(name, TableBytes());
  for (auto _ : state) {
    LoadTable(name);
    benchmark::DoNotOptimize(RecordCount);
  }
  if (RecordCount != MaxRecords) state.SkipWithError("the table did not load");
  state.SetBytesProcessed(state.iterations() * MaxRecords * RecordSize);
}
BENCHMARK(BM_LoadTable);

void BM_LoadFloor_OneRead(benchmark::State& state) {
  FillRandomTable();
  BenchFolder folder;
  const std::string name = folder.File("Zoznam");
  const auto bytes = TableBytes();
  WriteFileOnce(name, bytes);
  std::vector<unsigned char> buffer(bytes.size());
  for (auto _ : state) {
    const int fd = open(name.c_str(), O_RDONLY);
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    if (got != static_cast<ssize_t>(buffer.size())) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * MaxRecords * RecordSize);
}
BENCHMARK(BM_LoadFloor_OneRead);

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

// Every pair the selection sort compares, compared once, with nothing moved.
[[gnu::noinline]] int CompareAllPairs() {
  const TPlantRecord* r = &Records[1];
  int less = 0;
  for (int i = 0; i < RecordCount; ++i)
    for (int j = i + 1; j < RecordCount; ++j)
      less += CompareShortText(r[j].SlovakName, r[i].SlovakName) < 0;
  return less;
}

void BM_SortFloor_Comparisons(benchmark::State& state) {
  FillRandomTable();
  for (auto _ : state) benchmark::DoNotOptimize(CompareAllPairs());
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
BENCHMARK(BM_SaveTable)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_SaveFloor_BareReplace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count=sort") == 0) {
      FillRandomTable();
      SortBySlovakName();
      return CompareShortText(Records[1].SlovakName, Records[2].SlovakName) > 0;
    }
    if (std::strcmp(argv[i], "--count=compare") == 0) {
      FillRandomTable();
      return CompareAllPairs() < 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
