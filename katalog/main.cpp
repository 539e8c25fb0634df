// SPDX-License-Identifier: GPL-3.0-or-later
// rastliny-katalog: the catalogue at a glance.
//
//   rastliny-katalog html [PRIEČINOK]       the illustrated catalogue, "Katalóg rastlín.html"
//   rastliny-katalog fotky [--html PRIEČINOK] the photo report
//
// Both work on the catalogue of the current folder (Zoznam, Fotky/), as the program does.
// Exit status: html 0 when written; fotky 0 when nothing is wrong, 1 when something is
// listed; both 2 on an error (nothing is then written) and for a wrong command line.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_calls.h"
#include "base/shown_text.h"
#include "base/windows1250.h"
#include "data/catalogue_folder.h"
#include "data/data_file.h"
#include "data/plant_record.h"
#include "data/plant_table.h"
#include "katalog/catalogue_html.h"
#include "katalog/file_errors.h"
#include "katalog/output_file.h"
#include "katalog/photo_report.h"
#include "katalog/thumbnail.h"
#include "katalog/thumbnail_pool.h"
#include "main_window/photo_lookup.h"

namespace {

using catalogue_folder::IsFolder;
using catalogue_folder::MenuCatalogueFolder;
using catalogue_folder::ShellWord;

constexpr const char* kUsage =
    "Použitie:\n"
    "  rastliny-katalog html [PRIEČINOK]\n"
    "  rastliny-katalog fotky [--html PRIEČINOK]\n"
    "  rastliny-katalog --help\n"
    "  rastliny-katalog --version\n";

constexpr const char* kHelp =
    "Katalóg rastlín z priečinka, v ktorom sa spustí (súbor Zoznam a priečinok Fotky),\n"
    "na tlač a na prehľad.\n"
    "\n"
    "  html [PRIEČINOK]       zapíše obrázkový katalóg „Katalóg rastlín.html“ do PRIEČINKA\n"
    "                         (bez neho do tohto priečinka): názov a dátum, obsah podľa\n"
    "                         slovenských mien, potom každú rastlinu s náhľadom fotografie,\n"
    "                         menami, čeľaďou, farbou kvetu a opisom, v poradí zoznamu;\n"
    "                         jeden súbor s náhľadmi vnútri, na tlač na A4 aj na poslanie\n"
    "  fotky                  vypíše rastliny bez fotografie, súbory vo Fotky, ktoré nie sú\n"
    "                         fotografiou žiadnej rastliny (s najbližším menom rastliny),\n"
    "                         a fotografie, ktoré program nezobrazí, s dôvodom\n"
    "  fotky --html PRIEČINOK to isté aj ako stránka „Kontrola fotografií.html“ v PRIEČINKU\n"
    "\n"
    "Náhľady sa robia na všetkých jadrách; na termináli ukazuje priebeh riadok na\n"
    "chybovom výstupe. Súbor sa zapíše pod dočasným menom a premenuje až celý.\n"
    "Návratový kód: 0 v poriadku, 1 keď správa o fotografiách niečo uvádza, 2 pri chybe\n"
    "(vtedy sa nezapíše nič) a pri zlom príkaze.\n";

constexpr const char* kCatalogueName = "Katalóg rastlín.html";
constexpr const char* kReportName = "Kontrola fotografií.html";
constexpr const char* kPhotoFolder = "Fotky";
const ThumbnailBox kBox{};

int Fail(const std::string& message) {
  std::fprintf(stderr, "rastliny-katalog: %s\n", message.c_str());
  return 2;
}

// The output's temporary file, removed should one of the ending signals end the command
// before it is renamed.
void RemovePendingAndDie(int sig) {
  const char* pending = AtomicFile::PendingTemporary();
  if (pending[0] != '\0') ::unlink(pending);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Why the page `name` cannot be written into `folder`.
std::string CannotWrite(const std::string& folder, int err, const char* name) {
  const std::string why = err == EISDIR
                              ? "na mieste súboru „" + std::string(name) + "“ je priečinok"
                              : FileErrorText(err, FileAccess::kWrite);
  return "do priečinka " + ShownText(folder) + " sa nedá zapísať (" + why + "); nezapísalo sa nič";
}

// Opens the page `name` in `folder`, saying which temporaries of killed writers it removed.
bool OpenPage(AtomicFile& out, const std::string& folder, const char* name, std::string* why) {
  for (const std::string& removed : out.Removed())
    std::fprintf(stderr,
                 "rastliny-katalog: zmazal sa dočasný súbor „%s“, ktorý zostal po nedokončenom "
                 "zápise\n",
                 ShownText(removed).c_str());
  if (out.Opened()) return true;
  *why = CannotWrite(folder, out.Error(), name);
  return false;
}

// The absolute path of `path`: the end of its links where it exists, else the path from the
// current folder.
std::string Absolute(const std::string& path) {
  if (char* absolute = ::realpath(path.c_str(), nullptr)) {
    std::string result = absolute;
    std::free(absolute);
    return result;
  }
  if (path.empty() || path[0] == '/') return path;
  char* here = ::getcwd(nullptr, 0);
  std::string result = here ? std::string(here) + "/" + path : path;
  std::free(here);
  return result;
}

// Why there is no catalogue to load in the current folder, Zoznam being missing: most likely
// the command was run in the wrong folder. The first line ends in `ending` where given; then,
// where there is a home folder and it is not this one, where the program started from the menu
// keeps its catalogue and `command` to run there, ready to type.
std::string NoCatalogueHere(const std::string& ending, const std::string& command) {
  std::string message = "v tomto priečinku nie je katalóg Zoznam" + ending;
  const std::string folder = MenuCatalogueFolder();
  struct stat here {};
  struct stat there {};
  if (folder.empty() ||
      (sys::Calls.Stat(".", &here) == 0 && sys::Calls.Stat(folder.c_str(), &there) == 0 &&
       here.st_dev == there.st_dev && here.st_ino == there.st_ino))
    return message;
  const std::string shown = ShownText(folder);
  struct stat st {};
  message +=
      sys::Calls.Stat((folder + "/Zoznam").c_str(), &st) == 0
          ? ".\nKatalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku " +
                shown + ":\n"
          : ".\nProgram Databáza rastlín spúšťaný z ponuky aplikácií má katalóg v priečinku " +
                shown + " (vytvorí ho pri prvom spustení):\n";
  return message + "  cd " + ShownText(ShellWord(folder)) + " && " + command;
}

// The catalogue as the program shows it at start: loaded by the program's own load (its
// refusals, its messages), sorted by Slovak name. A Zoznam missing is said in Slovak, with
// where the program started from the menu keeps its catalogue and `command` for it there;
// the program's own message, "File not found", is for its window.
bool LoadCatalogue(std::string* why, const std::string& ending, const std::string& command) {
  try {
    LoadTable("Zoznam", data_file::Access::kToRead);  // a reader: a read-only Zoznam is read
  } catch (const EInOutError& e) {
    struct stat st {};
    if (e.ErrorCode != data_file::kFileNotFound)
      *why = "Zoznam: " + ShownText(AnsiToUtf8(e.what())) + ending;
    else if (sys::Calls.Lstat("Zoznam", &st) != 0)
      *why = NoCatalogueHere(ending, command);
    else
      *why = "katalóg Zoznam neexistuje: je to odkaz na súbor, ktorý neexistuje" + ending;
    return false;
  } catch (const std::exception& e) {
    *why = "Zoznam: " + ShownText(AnsiToUtf8(e.what())) + ending;
    return false;
  }
  SortBySlovakName();
  return true;
}

int Cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)) > 0
             ? static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)))
             : 1;
}

// Progress on standard error: a line that counts, on a terminal (drawn only once `quiet` has
// passed, for work that is mostly quick); with --priebeh (the desktop launcher's), a line
// "PRIEBEH done total" at every whole per cent, wherever it goes.
class Progress {
 public:
  Progress(const char* what, size_t total, bool forLauncher,
           std::chrono::steady_clock::duration quiet = {})
      : what_(what),
        total_(total),
        terminal_(::isatty(2) == 1),
        launcher_(forLauncher),
        drawnFrom_(std::chrono::steady_clock::now() + quiet) {}
  void Done(size_t done, size_t total) {
    total_ = total;
    Done(done);
  }
  void Done(size_t done) {
    if (launcher_) {
      const size_t percent = total_ == 0 ? 100 : done * 100 / total_;
      if (percent != lastPercent_) std::fprintf(stderr, "PRIEBEH %zu %zu\n", done, total_);
      lastPercent_ = percent;
    }
    if (!terminal_) return;
    done_ = done;
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ && now < drawnFrom_) return;
    if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw();
    if (done == total_) {
      std::fputs("\n", stderr);
      shown_ = false;
    }
  }

  // A message on standard error: on a terminal above the counting line, which is drawn again.
  void Say(const std::string& message) {
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "rastliny-katalog: %s\n", message.c_str());
    if (shown_) Draw();
  }

 private:
  void Draw() {
    std::fprintf(stderr, "\r%s: %zu z %zu", what_, done_, total_);
    shown_ = true;
  }

  const char* what_;
  size_t total_;
  size_t done_ = 0;
  bool terminal_, launcher_;
  bool shown_ = false;  // the counting line is on the terminal, the cursor at its end
  size_t lastPercent_ = static_cast<size_t>(-1);
  std::chrono::steady_clock::time_point last_{};
  std::chrono::steady_clock::time_point drawnFrom_;
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return SlovakDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Whether `folder` is a folder into which the page `name` could go; else the error in *why.
bool CheckFolder(const std::string& folder, const char* name, std::string* why) {
  struct stat status {};
  if (sys::Calls.Stat(folder.c_str(), &status) != 0) {
    *why = CannotWrite(folder, errno, name);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *why = CannotWrite(folder, ENOTDIR, name);
    return false;
  }
  return true;
}

std::vector<AnsiString> PhotoFiles() {
  std::vector<AnsiString> files;
  files.reserve(static_cast<size_t>(RecordCount));
  TPhotoFolder photos(kPhotoFolder);  // listed once for all the plants
  for (int k = 1; k <= RecordCount; ++k) files.push_back(photos.Find(Records[k].SlovakName.Text()));
  return files;
}

int WriteCatalogue(const std::string& folder, bool progressLines, bool folderNamed) {
  std::string why;
  if (!LoadCatalogue(&why, "; nezapísalo sa nič",
                     "rastliny-katalog html" +
                         (folderNamed ? " " + ShownText(ShellWord(Absolute(folder))) : "")))
    return Fail(why);
  if (!CheckFolder(folder, kCatalogueName, &why)) return Fail(why);
  std::vector<CatalogueEntry> entries;
  entries.reserve(static_cast<size_t>(RecordCount));
  for (int k = 1; k <= RecordCount; ++k) {
    const TPlantRecord& r = Records[k];
    entries.push_back({AnsiToUtf8(r.SlovakName.Text()), AnsiToUtf8(r.LatinName.Text()),
                       AnsiToUtf8(r.SlovakFamily.Text()), AnsiToUtf8(r.LatinFamily.Text()),
                       AnsiToUtf8(r.FlowerColor.Text()), AnsiToUtf8(r.Characteristics.Text())});
  }
  ThumbnailJobs jobs;
  jobs.Files = PhotoFiles();
  jobs.Box = kBox;
  jobs.Threads = Cores();
  jobs.MemoryBudget = kThumbnailMemoryBudget;

  AtomicFile out(folder, kCatalogueName);
  if (!OpenPage(out, folder, kCatalogueName, &why)) return Fail(why);
  bool ok = out.Write(CatalogueBeginning(entries, Today()));
  size_t shown = 0;
  Progress progress("Náhľady fotografií", entries.size(), progressLines);
  progress.Done(0);
  MakeThumbnails(jobs, [&](size_t i, Thumbnail&& thumbnail) {
    if (!thumbnail.Verdict.Reason.empty())
      progress.Say(ShownText(OnDiskName(jobs.Files[i])) + ": " + thumbnail.Verdict.Reason);
    if (!thumbnail.Jpeg.empty()) ++shown;
    ok = ok && out.Write(PlantBlock(i, entries[i], !jobs.Files[i].empty(), thumbnail, kBox));
    progress.Done(i + 1);
  });
  ok = ok && out.Write(CatalogueEnd()) && out.Commit();
  if (!ok) return Fail(CannotWrite(folder, out.Error(), kCatalogueName));
  const size_t n = entries.size();
  std::printf("Katalóg je v %s: %zu %s, %zu s fotografiou.\n",
              folder == "." ? kCatalogueName : ShownText(out.Target()).c_str(), n,
              n == 1             ? "rastlina"
              : n >= 2 && n <= 4 ? "rastliny"
                                 : "rastlín",
              shown);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

int ReportPhotos(const std::optional<std::string>& htmlFolder, bool progressLines) {
  std::string why;
  if (!LoadCatalogue(
          &why, "",
          "rastliny-katalog fotky" +
              (htmlFolder ? " --html " + ShownText(ShellWord(Absolute(*htmlFolder))) : "")))
    return Fail(why);
  if (htmlFolder && !CheckFolder(*htmlFolder, kReportName, &why)) return Fail(why);
  std::optional<std::vector<FolderEntry>> entries(std::in_place);
  if (!ListFolder(kPhotoFolder, &*entries)) {
    if (errno != ENOENT)
      return Fail(std::string("priečinok ") + kPhotoFolder + " sa nedá prečítať (" +
                  FileErrorText(errno, FileAccess::kRead) + ")");
    entries.reset();
  }
  std::vector<ReportPlant> plants;
  plants.reserve(static_cast<size_t>(RecordCount));
  ThumbnailJobs jobs;
  jobs.Files = PhotoFiles();
  jobs.Encode = false;
  jobs.Box = kBox;
  jobs.Threads = Cores();
  jobs.MemoryBudget = kThumbnailMemoryBudget;
  for (int k = 1; k <= RecordCount; ++k)
    plants.push_back(
        {AnsiToUtf8(Records[k].SlovakName.Text()), jobs.Files[static_cast<size_t>(k - 1)], {}});
  Progress progress("Kontrola fotografií", plants.size(), progressLines);
  progress.Done(0);
  MakeThumbnails(jobs, [&](size_t i, Thumbnail&& thumbnail) {
    plants[i].Verdict = std::move(thumbnail.Verdict);
    progress.Done(i + 1);
  });
  // Matching many stray files to the plants' names can take a while: counted on a terminal
  // once it has taken a second.
  Progress matching("Najbližšie mená", 0, false, std::chrono::seconds(1));
  const PhotoReport report =
      MakePhotoReport(plants, entries, kPhotoFolder,
                      [&](size_t done, size_t total) { matching.Done(done, total); });
  for (const std::string& line : report.Lines) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0)
    return Fail(std::string("výstup sa nedal zapísať: ") + std::strerror(errno));
  if (htmlFolder) {
    AtomicFile out(*htmlFolder, kReportName);
    if (!OpenPage(out, *htmlFolder, kReportName, &why)) return Fail(why);
    if (!out.Write(TextPage("Kontrola fotografií", report.Lines)) || !out.Commit())
      return Fail(CannotWrite(*htmlFolder, out.Error(), kReportName));
  }
  return report.AnythingListed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks (files, coefficients) are mapped for each photo and given back after it, so
  // that what the threads have freed never stays resident.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  for (const int sig : kEndingSignals) ::signal(sig, RemovePendingAndDie);

  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("rastliny-katalog %s\n", RASTLINY_VERSION);
    return 0;
  }
  // --priebeh, anywhere after the verb: progress lines for the desktop launcher.
  bool progressLines = false;
  for (auto it = args.begin(); it != args.end();) {
    if (it != args.begin() && *it == "--priebeh") {
      progressLines = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  try {
    if (!args.empty() && args[0] == "html" && args.size() <= 2)
      return WriteCatalogue(args.size() == 2 ? std::string(args[1]) : ".", progressLines,
                            args.size() == 2);
    if (!args.empty() && args[0] == "fotky") {
      if (args.size() == 1) return ReportPhotos(std::nullopt, progressLines);
      if (args.size() == 3 && args[1] == "--html")
        return ReportPhotos(std::string(args[2]), progressLines);
    }
  } catch (const std::exception& e) {
    // Memory short while the page is made: what was begun is removed on the way here.
    return Fail(std::string("nedá sa dokončiť (") + e.what() + "); nezapísalo sa nič");
  }
  std::fputs(kUsage, stderr);
  return 2;
}
