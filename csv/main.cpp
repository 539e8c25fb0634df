// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny-csv: the plant catalogue to a spreadsheet and back.
//
//   rastliny-csv export [ZOZNAM] > rastliny.csv
//   rastliny-csv import [--dry-run] RASTLINY.CSV [ZOZNAM]
//
// Exit status 0 when done, 1 when a file could not be read or written, the CSV was refused, a
// command names no catalogue and finds no Zoznam here, or a running program has the catalogue
// open (nothing is then written), 2 for a wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_calls.h"
#include "base/shown_text.h"
#include "base/windows1250.h"
#include "csv/plant_csv.h"
#include "data/catalogue_folder.h"
#include "data/catalogue_lock.h"
#include "data/data_file.h"
#include "data/plant_record.h"
#include "data/plant_table.h"

namespace {

using catalogue_folder::IsFolder;
using catalogue_folder::MenuCatalogueFolder;
using catalogue_folder::ShellWord;

constexpr const char* kUsage =
    "Použitie:\n"
    "  rastliny-csv export [ZOZNAM] > rastliny.csv\n"
    "  rastliny-csv import [--dry-run] RASTLINY.CSV [ZOZNAM]\n"
    "  rastliny-csv --help\n"
    "  rastliny-csv --version\n";

constexpr const char* kHelp =
    "Prenesie katalóg rastlín do tabuľkového procesora a späť.\n"
    "\n"
    "  export [ZOZNAM]              vypíše katalóg ZOZNAM (bez neho súbor Zoznam v tomto\n"
    "                               priečinku) ako CSV v UTF-8: hlavička so šiestimi menami\n"
    "                               polí, potom jedna rastlina na riadok\n"
    "  import RASTLINY.CSV [ZOZNAM] vypíše, ktoré rastliny CSV pridá, odstráni alebo zmení,\n"
    "                               a zapíše ich do katalógu ZOZNAM (bez neho do súboru\n"
    "                               Zoznam v tomto priečinku, ktorý tam už musí byť; nový\n"
    "                               katalóg vznikne, len keď sa ZOZNAM uvedie); pôvodný\n"
    "                               katalóg zostane ako ZOZNAM.bak\n"
    "                               (alebo .bak.1, ...; drží sa posledných 10 záloh)\n"
    "  import --dry-run ...         len vypíše zmeny, nezapíše nič\n"
    "\n"
    "Text, ktorý by tabuľkový procesor vzal za vzorec, číslo alebo dátum, export uvedie\n"
    "apostrofom ('=1+1, '0123); import jeden úvodný apostrof vynechá. Riadiace znaky\n"
    "(tabulátor, osamotené zalomenie riadka mimo opisu, ...) sa píšu ako značky ␉, ␊, ...\n"
    "\n"
    "Import odmietne celý súbor, keď niektorý text presahuje svoje pole, obsahuje znak,\n"
    "ktorý sa nedá zapísať v kódovaní Windows-1250, alebo riadiaci znak, alebo keď je\n"
    "rastlín viac ako 1000; správa povie riadok a pole a nezapíše sa nič. Riadky sa\n"
    "počítajú ako v tabuľke: hlavička je riadok 1. Zalomenie riadka v opise sa uloží ako\n"
    "CR LF. Kým má katalóg otvorený spustený program Databáza rastlín alebo doň zapisuje iný\n"
    "import, import nezapíše nič.\n"
    "\n"
    "Polia: LatinName (50 znakov), SlovakName (50), LatinFamily (30), SlovakFamily (30),\n"
    "Characteristics (255, opis), FlowerColor (50).\n";

// Backups of a catalogue an import keeps: ZOZNAM.bak, ZOZNAM.bak.1, ...
constexpr std::size_t kKeptBackups = 10;

int Fail(const std::string& message) {
  std::fprintf(stderr, "rastliny-csv: %s\n", message.c_str());
  return 1;
}

// An input/output error as the program itself words it.
std::string IoMessage(const std::string& path, int err, data_file::Operation op) {
  return ShownText(path) + ": " + data_file::ErrorFor(err, op).what();
}

// „name“, shown (ShownText): no name can move the cursor or change the colours.
std::string Quoted(std::string_view name) {
  return "„" + ShownText(name) + "“";
}

// Whether an error number of a load says that the file is not there.
bool IsMissing(int err) {
  return err == ENOENT || err == ENOTDIR;
}

// The folder a path names a file in: "" for a name without one, "/" for one right below it.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why the file at path, which a load found missing (IsMissing(err)), is not there, in words:
// "„nowhere/Zoznam“ neexistuje, nie je ani priečinok „nowhere“".
std::string Missing(const std::string& path, int err) {
  std::string missing = Quoted(path) + " neexistuje";
  if (err == ENOTDIR) return missing + ": v ceste je súbor namiesto priečinka";
  struct stat st {};
  if (sys::Calls.Lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = sys::Calls.Readlink(path.c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target)
      return missing + ": je to odkaz na " + Quoted(std::string_view(target, n)) +
             ", ktorý neexistuje";
  }
  const std::string folder = FolderOf(path);
  if (!folder.empty() && sys::Calls.Stat(folder.c_str(), &st) != 0 && errno == ENOENT)
    return missing + ", nie je ani priečinok " + Quoted(folder);
  return missing;
}

// Why the file at path, a pipe, a device or a socket (mode), cannot be read, and what then
// stands: e.g. "„fifo“ nie je obyčajný súbor, ale pomenovaná rúra. CSV sa z neho nedá
// načítať".
std::string NotAFileMessage(const std::string& path, mode_t mode, const char* what) {
  const std::string kind =
      AnsiToUtf8(data_file::KindOfFile(mode == S_IFSOCK ? static_cast<mode_t>(0) : mode));
  return Quoted(path) + " nie je obyčajný súbor, ale " + kind + ". " + what;
}

// The program's message of a data file of too many records, for the file at path.
std::string TooManyRecords(const std::string& path) {
  // The path is the command line's, in UTF-8 already: it goes in after the conversion.
  std::string message = AnsiToUtf8(TooManyRecordsMessage("\x01"));
  message.replace(message.find('\x01'), 1, ShownText(path));
  return message;
}

// Reads the regular file at path whole into out, unless it is longer than limit bytes:
// then tooLong is set and nothing more than limit + 1 bytes is read. The open never blocks:
// a pipe, a device or a socket is refused before anything is read, with its kind in
// notRegular (S_IFSOCK where the open itself refused it) and errno 0. False with errno set on
// failure.
bool ReadFile(const std::string& path, std::string& out, std::size_t limit, bool& tooLong,
              mode_t& notRegular) {
  tooLong = false;
  notRegular = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A socket, a device without its hardware.
    if (errno == ENXIO || errno == ENODEV) {
      notRegular = S_IFSOCK;
      errno = 0;
    }
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (err == 0) notRegular = st.st_mode & S_IFMT;
    close(fd);
    errno = err;
    return false;
  }
  out.clear();
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    close(fd);
    tooLong = true;
    return true;
  }
  char buffer[65536];
  // The file may grow while it is read: the reads stop one byte past the limit.
  while (out.size() <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit + 1 - out.size());
    const ssize_t n = read(fd, buffer, want);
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
  tooLong = out.size() > limit;
  return true;
}

// The catalogue at dataFile as records, refused as the program refuses it at start: a file
// of more than MaxRecords records or of a torn last record. False, with the reason in why.
bool ReadCatalogue(const std::string& dataFile, std::vector<TPlantRecord>& records,
                   std::string& why, int& err) {
  std::string bytes;
  bool tooLong = false;
  mode_t notRegular = 0;
  err = 0;
  if (!ReadFile(dataFile, bytes, static_cast<std::size_t>(MaxRecords) * RecordSize, tooLong,
                notRegular)) {
    err = notRegular != 0 ? EINVAL : errno;
    why = notRegular != 0 ? NotAFileMessage(dataFile, notRegular, "Katalóg sa z neho nedá načítať")
          : IsMissing(err) ? "katalóg " + Missing(dataFile, err)
                           : IoMessage(dataFile, err, data_file::Operation::kLoad);
    return false;
  }
  if (tooLong) {
    why = TooManyRecords(dataFile);
    return false;
  }
  if (bytes.size() % RecordSize != 0) {
    why = ShownText(dataFile) + ": Read beyond end of file: dĺžka súboru (" +
          std::to_string(bytes.size()) + " bajtov) nie je násobkom dĺžky záznamu (" +
          std::to_string(RecordSize) + " bajtov); program ho nenačíta";
    return false;
  }
  records.clear();
  for (std::size_t at = 0; at < bytes.size(); at += RecordSize)
    records.push_back(RecordFromBytes(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  return true;
}

int Export(const std::string& dataFile) {
  std::vector<TPlantRecord> records;
  std::string why;
  int err = 0;
  if (!ReadCatalogue(dataFile, records, why, err)) return Fail(why + "; nevypísalo sa nič");
  const std::string csv = plant_csv::ExportCsv(records);
  if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0)
    return Fail(std::string("výstup sa nedal zapísať: ") + std::strerror(errno));
  return 0;
}

// The backups of the file `target` (the end of its symbolic links) beside it, oldest first:
// regular files named target.bak or target.bak.N.
std::vector<std::string> BackupsOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + ".bak";
  struct Backup {
    std::string path;
    struct timespec modified;
  };
  std::vector<Backup> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, base.size(), base) != 0) continue;
    const std::string rest = name.substr(base.size());
    if (!rest.empty() && (rest.size() < 2 || rest[0] != '.' ||
                          rest.find_first_not_of("0123456789", 1) != std::string::npos))
      continue;
    struct stat st {};
    if (lstat((prefix + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back(Backup{prefix + name, st.st_mtim});
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    return a.modified.tv_nsec < b.modified.tv_nsec;
  });
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (const Backup& b : found) paths.push_back(b.path);
  return paths;
}

// Makes room for the backup an import is about to make of target (the end of its symbolic
// links): removes the oldest backups beside it until kKeptBackups - 1 are left, and says
// which.
void MakeRoomForBackup(const std::string& target) {
  const std::vector<std::string> backups = BackupsOf(target);
  if (backups.size() < kKeptBackups) return;
  std::vector<std::string> removed;
  for (std::size_t i = 0; i + kKeptBackups - 1 < backups.size(); ++i)
    if (unlink(backups[i].c_str()) == 0) removed.push_back(backups[i]);
  if (removed.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < removed.size() && i < 5; ++i)
    names += (i > 0 ? ", " : "") + ShownText(removed[i]);
  if (removed.size() > 5) names += " a ďalšie";
  std::printf("Zmazali sa najstaršie zálohy katalógu (%zu): %s; drží sa posledných %zu.\n",
              removed.size(), names.c_str(), kKeptBackups);
}

// " (proces 1234)" of a holder whose process is known.
std::string ProcessOf(const TLockHolder& holder) {
  return holder.Pid != 0 ? " (proces " + std::to_string(holder.Pid) + ")" : std::string();
}

// Why an import is refused while holder has the catalogue's lock.
std::string HeldBy(const TLockHolder& holder) {
  switch (holder.Kind) {
    case TLockHolderKind::kProgram:
      return "katalóg má práve otvorený spustený program Databáza rastlín" + ProcessOf(holder) +
             ", ktorý by ho pri ďalšom uložení prepísal. Zatvorte program (ak chcete, so zmenami "
             "uloženými) a import spustite znova; nezapísalo sa nič";
    case TLockHolderKind::kImport:
      return "do katalógu práve zapisuje iný import" + ProcessOf(holder) +
             "; dva naraz by prepísali jeden druhý. Počkajte, kým skončí, a import spustite "
             "znova; nezapísalo sa nič";
    case TLockHolderKind::kUnknown:
      break;
  }
  return "katalóg má práve otvorený spustený program Databáza rastlín alebo iný import, ktorý "
         "by ho prepísal. Počkajte, kým skončí (program zatvorte), a import spustite znova; "
         "nezapísalo sa nič";
}

// The dry run's word on the holder of the lock.
std::string HeldByNow(const TLockHolder& holder) {
  switch (holder.Kind) {
    case TLockHolderKind::kProgram:
      return "Katalóg má práve otvorený spustený program Databáza rastlín" + ProcessOf(holder) +
             ": kým beží, import sa odmietne.";
    case TLockHolderKind::kImport:
      return "Do katalógu práve zapisuje iný import" + ProcessOf(holder) +
             ": kým beží, import sa odmietne.";
    case TLockHolderKind::kUnknown:
      break;
  }
  return "Katalóg má práve otvorený spustený program Databáza rastlín alebo iný import: kým "
         "beží, import sa odmietne.";
}

// Whether two paths name the same file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return sys::Calls.Stat(a.c_str(), &sa) == 0 && sys::Calls.Stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The absolute path of `path`: the end of its links where it exists, else the path from the
// current folder.
std::string Absolute(const std::string& path) {
  if (char* absolute = realpath(path.c_str(), nullptr)) {
    std::string result = absolute;
    std::free(absolute);
    return result;
  }
  if (path.empty() || path[0] == '/') return path;
  char* here = getcwd(nullptr, 0);
  std::string result = here ? std::string(here) + "/" + path : path;
  std::free(here);
  return result;
}

// What a command that names no catalogue says when there is no Zoznam in the current folder:
// most likely it was run in the wrong folder. The first line ends in `ending` ("nezapísalo sa
// nič"); then, where there is a home folder and it is not this one, where the program started
// from the menu keeps its catalogue and `command` to run there, ready to type; then the lines
// `more`, where given.
std::string NoCatalogueHere(const std::string& ending, const std::string& command,
                            const std::string& more = "") {
  std::string message = "v tomto priečinku nie je katalóg Zoznam; " + ending;
  const std::string folder = MenuCatalogueFolder();
  if (!folder.empty() && !SameFile(folder, ".")) {
    struct stat st {};
    message +=
        sys::Calls.Stat((folder + "/Zoznam").c_str(), &st) == 0
            ? ".\nKatalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku " +
                  ShownText(folder) + ":\n"
            : ".\nProgram Databáza rastlín spúšťaný z ponuky aplikácií má katalóg v priečinku " +
                  ShownText(folder) + " (vytvorí ho pri prvom spustení):\n";
    message += "  cd " + ShownText(ShellWord(folder)) + " && " + command;
    if (!more.empty()) message += "\n";
  } else if (!more.empty()) {
    message += ".\n";
  }
  return message + more;
}

// An export that names no catalogue and finds none in the current folder. The command it
// offers writes where this one's standard output goes, when that is a file.
int RefuseMissingDefaultExport() {
  std::string command = "rastliny-csv export";
  struct stat out {};
  struct stat named {};
  char target[4096];
  const ssize_t n = sys::Calls.Readlink("/proc/self/fd/1", target, sizeof target);
  if (sys::Calls.Fstat(1, &out) == 0 && S_ISREG(out.st_mode) && n > 0 &&
      static_cast<std::size_t>(n) < sizeof target && target[0] == '/') {
    const std::string path(target, static_cast<std::size_t>(n));
    if (sys::Calls.Stat(path.c_str(), &named) == 0 && named.st_dev == out.st_dev &&
        named.st_ino == out.st_ino)
      command += " > " + ShownText(ShellWord(path));
  }
  return Fail(NoCatalogueHere("nevypísalo sa nič", command));
}

// An import that names no catalogue and finds none in the current folder: refused, with where
// the program's catalogue is and how to make a new one here on purpose (a command that does,
// also after a dry run).
int RefuseMissingDefaultImport(const std::string& csvFile, bool dryRun) {
  const std::string command = dryRun ? "rastliny-csv import --dry-run " : "rastliny-csv import ";
  return Fail(NoCatalogueHere("nezapísalo sa nič",
                              command + ShownText(ShellWord(Absolute(csvFile))),
                              "Nový katalóg v tomto priečinku vytvoríte zámerne, keď ho "
                              "uvediete:\n  rastliny-csv import " +
                                  ShownText(ShellWord(csvFile)) + " Zoznam"));
}

int Import(const std::string& csvFile, const std::string& dataFile, bool dryRun) {
  // A catalogue named in a folder that is not there: no import (nor a dry run) can write it.
  const std::string folder = CatalogueFolder(dataFile);
  struct stat st {};
  const int found = sys::Calls.Stat(folder.c_str(), &st) == 0 ? 0 : errno;
  if (IsMissing(found))
    return Fail("katalóg " + Quoted(dataFile) + " sa nedá vytvoriť: " +
                (found == ENOTDIR ? "v ceste je súbor namiesto priečinka"
                                  : "priečinok " + Quoted(folder) + " neexistuje") +
                "; nezapísalo sa nič");
  if (found == 0 && !S_ISDIR(st.st_mode))
    return Fail("katalóg " + Quoted(dataFile) + " sa nedá vytvoriť: " + Quoted(folder) +
                " nie je priečinok; nezapísalo sa nič");

  // A running program saves its own table over whatever the import writes, and two imports
  // would each write over the other: refused then. The lock is given up (and its holder file
  // removed) however the import ends.
  struct LockGivenUp {
    ~LockGivenUp() { ReleaseCatalogueLock(); }
  } lockGivenUp;
  const CatalogueLock lock = LockCatalogue(dataFile, TLockHolderKind::kImport);
  const TLockHolder holder = lock == CatalogueLock::kHeldByAnother
                                 ? LockHolderOf(CatalogueFolder(dataFile))
                                 : TLockHolder{};
  if (lock == CatalogueLock::kHeldByAnother && !dryRun)
    return Fail(ShownText(dataFile) + ": " + HeldBy(holder));
  if (dryRun) ReleaseCatalogueLock();

  std::string csv;
  bool tooLong = false;
  mode_t notRegular = 0;
  if (!ReadFile(csvFile, csv, plant_csv::MaxCsvBytes(), tooLong, notRegular)) {
    if (notRegular != 0)
      return Fail(
          NotAFileMessage(csvFile, notRegular, "CSV sa z neho nedá načítať; nezapísalo sa nič"));
    const int err = errno;
    if (IsMissing(err)) return Fail("súbor " + Missing(csvFile, err) + "; nezapísalo sa nič");
    return Fail(IoMessage(csvFile, err, data_file::Operation::kLoad));
  }
  if (tooLong)
    return Fail(ShownText(csvFile) +
                ": súbor je väčší, ako môže byť CSV s 1000 rastlinami (najviac " +
                std::to_string(plant_csv::MaxCsvBytes()) +
                " bajtov), to nie je katalóg rastlín; nezapísalo sa nič");
  std::vector<TPlantRecord> records;
  try {
    records = plant_csv::ImportCsv(csv);
  } catch (const plant_csv::ECsvError& e) {
    return Fail(ShownText(csvFile) + ", " + e.what() + "; nezapísalo sa nič");
  }

  // What the import changes, before anything is written.
  std::vector<TPlantRecord> current;
  std::string why;
  int err = 0;
  if (!ReadCatalogue(dataFile, current, why, err)) {
    current.clear();
    if (err != ENOENT)
      std::printf("Súčasný katalóg sa nedá porovnať (%s): nahradí sa celý.\n", why.c_str());
  }
  const plant_csv::TImportChanges changes = plant_csv::CompareCatalogues(current, records);
  for (const std::string& line : changes.Lines) std::printf("%s\n", line.c_str());
  std::printf("%s\n", changes.Summary().c_str());
  if (changes.SameTexts && err == 0) {
    std::printf("%s nemení v katalógu %s nič; nezapísalo sa nič.\n", ShownText(csvFile).c_str(),
                ShownText(dataFile).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (dryRun) {
    if (lock == CatalogueLock::kHeldByAnother) std::printf("%s\n", HeldByNow(holder).c_str());
    std::printf("Skúška (--dry-run): nezapísalo sa nič.\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  std::vector<unsigned char> bytes(records.size() * RecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto rec = RecordBytes(records[i]);
    std::copy(rec.begin(), rec.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * RecordSize));
  }
  MakeRoomForBackup(CatalogueFile(dataFile));
  std::fflush(stdout);
  data_file::WriteResult written;
  try {
    // An import replaces the whole catalogue: the old one is kept beside it.
    written =
        data_file::ReplaceWhole(dataFile, bytes.data(), bytes.size(), /*keepOld=*/true, nullptr);
  } catch (const data_file::EHoldsNewContents& e) {
    // The message says what the file holds now (Windows-1250, as the data layer's are), and
    // names the files.
    return Fail(ShownText(dataFile) + ": " + ShownText(AnsiToUtf8(e.what())));
  } catch (const EInOutError& e) {
    return Fail(ShownText(dataFile) + ": " + ShownText(AnsiToUtf8(e.what())) +
                "; katalóg zostal, ako bol");
  }
  std::printf("Do %s sa zapísalo rastlín: %zu.", ShownText(dataFile).c_str(), records.size());
  if (!written.Backup.empty())
    std::printf(" Pôvodný katalóg je v %s.", ShownText(written.Backup).c_str());
  // Another program that ignores the lock replaced or changed it while the import wrote.
  if (!written.LateBackup.empty())
    std::printf(" Katalóg medzitým zmenil iný program; jeho obsah je v %s.",
                ShownText(written.LateBackup).c_str());
  std::printf("\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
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
  if (!args.empty() && args[0] == "export" && args.size() <= 2) {
    struct stat st {};
    if (args.size() == 1 && sys::Calls.Lstat("Zoznam", &st) != 0 && errno == ENOENT)
      return RefuseMissingDefaultExport();
    return Export(args.size() == 2 ? std::string(args[1]) : "Zoznam");
  }
  if (!args.empty() && args[0] == "import") {
    const bool dryRun = args.size() >= 2 && args[1] == "--dry-run";
    if (dryRun) args.erase(args.begin() + 1);
    struct stat st {};
    if (args.size() == 2 && sys::Calls.Lstat("Zoznam", &st) != 0 && errno == ENOENT)
      return RefuseMissingDefaultImport(std::string(args[1]), dryRun);
    if (args.size() >= 2 && args.size() <= 3)
      return Import(std::string(args[1]), args.size() == 3 ? std::string(args[2]) : "Zoznam",
                    dryRun);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
