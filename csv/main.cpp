// rastliny-csv: the plant catalogue to a spreadsheet and back.
//
//   rastliny-csv export [ZOZNAM] > rastliny.csv
//   rastliny-csv import RASTLINY.CSV [ZOZNAM]
//
// Exit status 0 when done, 1 when a file could not be read or written or the CSV was refused
// (nothing is then written), 2 for a wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "csv/plant_csv.h"
#include "data/data_file.h"
#include "data/plant_record.h"

namespace {

constexpr const char* kUsage =
    "Použitie:\n"
    "  rastliny-csv export [ZOZNAM] > rastliny.csv\n"
    "  rastliny-csv import RASTLINY.CSV [ZOZNAM]\n"
    "  rastliny-csv --help\n"
    "  rastliny-csv --version\n";

constexpr const char* kHelp =
    "Prenesie katalóg rastlín do tabuľkového procesora a späť.\n"
    "\n"
    "  export [ZOZNAM]              vypíše katalóg ZOZNAM (bez neho súbor Zoznam v tomto\n"
    "                               priečinku) ako CSV v UTF-8: hlavička so šiestimi menami\n"
    "                               polí, potom jedna rastlina na riadok\n"
    "  import RASTLINY.CSV [ZOZNAM] zapíše rastliny z CSV do katalógu ZOZNAM (bez neho\n"
    "                               Zoznam v tomto priečinku); pôvodný katalóg zostane ako\n"
    "                               ZOZNAM.bak (alebo .bak.1, ...)\n"
    "\n"
    "Import odmietne celý súbor, keď niektorý text presahuje svoje pole, obsahuje znak,\n"
    "ktorý sa nedá zapísať v kódovaní Windows-1250, alebo keď je rastlín viac ako 1000;\n"
    "správa povie riadok a pole a nezapíše sa nič. Riadky sa počítajú ako v tabuľke:\n"
    "hlavička je riadok 1. Zalomenie riadka v opise sa uloží ako CR LF.\n"
    "\n"
    "Polia: LatinName (50 znakov), SlovakName (50), LatinFamily (30), SlovakFamily (30),\n"
    "Characteristics (255, opis), FlowerColor (50).\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "rastliny-csv: %s\n", message.c_str());
  return 1;
}

// An input/output error as the program itself words it.
std::string IoMessage(const std::string& path, int err, data_file::Operation op) {
  return path + ": " + data_file::ErrorFor(err, op).what();
}

// Reads the regular file at path whole into out; false with errno set on failure.
bool ReadFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
    close(fd);
    errno = err;
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

int Export(const std::string& dataFile) {
  std::string bytes;
  if (!ReadFile(dataFile, bytes))
    return Fail(IoMessage(dataFile, errno, data_file::Operation::kLoad));
  if (bytes.size() % RecordSize != 0)
    return Fail(dataFile + ": dĺžka súboru (" + std::to_string(bytes.size()) +
                " bajtov) nie je násobkom dĺžky záznamu (" + std::to_string(RecordSize) +
                " bajtov); to nie je katalóg rastlín");
  std::vector<TPlantRecord> records;
  for (std::size_t at = 0; at < bytes.size(); at += RecordSize)
    records.push_back(RecordFromBytes(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  const std::string csv = plant_csv::ExportCsv(records);
  if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0)
    return Fail(std::string("výstup sa nedal zapísať: ") + std::strerror(errno));
  return 0;
}

int Import(const std::string& csvFile, const std::string& dataFile) {
  std::string csv;
  if (!ReadFile(csvFile, csv)) return Fail(IoMessage(csvFile, errno, data_file::Operation::kLoad));
  std::vector<TPlantRecord> records;
  try {
    records = plant_csv::ImportCsv(csv);
  } catch (const plant_csv::ECsvError& e) {
    return Fail(csvFile + ", " + e.what() + "; nezapísalo sa nič");
  }
  std::vector<unsigned char> bytes(records.size() * RecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto rec = RecordBytes(records[i]);
    std::copy(rec.begin(), rec.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * RecordSize));
  }
  std::string backup;
  try {
    // An import replaces the whole catalogue: the old one is kept beside it.
    backup = data_file::WriteWhole(dataFile, bytes.data(), bytes.size(), /*keepOld=*/true);
  } catch (const data_file::EHoldsNewContents& e) {
    // The message says what the file holds now (Windows-1250, as the data layer's are).
    return Fail(dataFile + ": " + plant_csv::Utf8FromAnsi(e.what()));
  } catch (const EInOutError& e) {
    return Fail(dataFile + ": " + plant_csv::Utf8FromAnsi(e.what()) + "; katalóg zostal, ako bol");
  }
  std::printf("Do %s sa zapísalo rastlín: %zu.", dataFile.c_str(), records.size());
  if (!backup.empty()) std::printf(" Pôvodný katalóg je v %s.", backup.c_str());
  std::printf("\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("rastliny-csv %s\n", RASTLINY_VERSION);
    return 0;
  }
  if (!args.empty() && args[0] == "export" && args.size() <= 2)
    return Export(args.size() == 2 ? std::string(args[1]) : "Zoznam");
  if (!args.empty() && args[0] == "import" && args.size() >= 2 && args.size() <= 3)
    return Import(std::string(args[1]), args.size() == 3 ? std::string(args[2]) : "Zoznam");
  std::fputs(kUsage, stderr);
  return 2;
}
