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
#include "base/windows1250.h"
#include "data/data_file.h"
#include "data/plant_record.h"
#include "data/plant_table.h"
#include "katalog/catalogue_html.h"
#include "katalog/photo_report.h"
#include "katalog/thumbnail.h"
#include "katalog/thumbnail_pool.h"
#include "main_window/photo_lookup.h"

namespace {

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

// The output's temporary file, removed should one of these signals end the command before it
// is renamed.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
char pendingTemp[4096];
void RemovePendingAndDie(int sig) {
  if (pendingTemp[0] != '\0') ::unlink(pendingTemp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string WriteError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "chýba právo na zápis";
    case EROFS:
      return "disk je len na čítanie";
    case ENOSPC:
      return "na disku nie je miesto";
    case EDQUOT:
      return "prekročená kvóta disku";
    case EFBIG:
      return "súbor by bol väčší, ako sa dovoľuje";
    case ENOENT:
      return "priečinok neexistuje";
    case ENOTDIR:
      return "nie je to priečinok";
    default:
      return std::strerror(err);
  }
}

// A file written under a temporary name in its folder and renamed over `name` only once it
// is whole and on disk: a reader never sees half of it, and a failure leaves nothing.
class AtomicFile {
 public:
  AtomicFile(std::string folder, const std::string& name)
      : folder_(std::move(folder)), target_(folder_ + "/" + name) {
    temp_ = folder_ + "/." + name + ".XXXXXX";
    // The ending signals wait while the file is made and its name noted for their handler: a
    // signal between the two would leave the file behind, or find half a name.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int sig : kEndingSignals) sigaddset(&ending, sig);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    const int made = errno;
    if (fd_ >= 0 && temp_.size() < sizeof pendingTemp)
      std::memcpy(pendingTemp, temp_.c_str(), temp_.size() + 1);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
      error_ = made;
      temp_.clear();
    }
  }
  ~AtomicFile() { Abandon(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Opened() const { return fd_ >= 0; }
  int Error() const { return error_; }
  const std::string& Target() const { return target_; }

  bool Write(std::string_view text) {
    buffer_ += text;
    return buffer_.size() < kFlushAt || Flush();
  }

  // Syncs, gives the file the usual permission bits and renames it into place.
  bool Commit() {
    if (!Flush()) return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) return Failed();
    if (::close(fd_) != 0) {
      fd_ = -1;
      return Failed();
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Failed();
    pendingTemp[0] = '\0';
    temp_.clear();
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 20;

  bool Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed();
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
  }
  bool Failed() {
    error_ = errno;
    Abandon();
    return false;
  }
  void Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    pendingTemp[0] = '\0';
  }

  std::string folder_, target_, temp_;
  std::string buffer_;
  int fd_ = -1;
  int error_ = 0;
};

std::string CannotWrite(const std::string& folder, int err) {
  return "do priečinka " + folder + " sa nedá zapísať (" + WriteError(err) + "); nezapísalo sa nič";
}

// The word a shell reads as path: the path itself where it holds only safe characters,
// else in single quotes.
std::string ShellWord(const std::string& path) {
  if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789/._-+,:@%") == std::string::npos)
    return path;
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return sys::Calls.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a program started from the application menu works in, by rastliny-launcher's
// rule (as rastliny-csv finds it): "Rastliny" in the documents folder (as xdg-user-dir
// DOCUMENTS names it), or ~/Rastliny where there is none or where it is not a folder that can
// be written; one that exists already in either place wins. Empty without a home folder.
std::string MenuCatalogueFolder() {
  const char* homeVariable = std::getenv("HOME");
  if (!homeVariable || homeVariable[0] != '/') return {};
  std::string home = homeVariable;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::string documents;
  if (FILE* p = ::popen("xdg-user-dir DOCUMENTS 2>/dev/null", "r")) {
    char line[4096];
    if (std::fgets(line, sizeof line, p)) documents = line;
    ::pclose(p);
  }
  while (!documents.empty() && (documents.back() == '\n' || documents.back() == '/'))
    documents.pop_back();
  if (documents.empty() || documents[0] != '/') documents = home;
  for (const std::string& candidate : {documents + "/Rastliny", home + "/Rastliny"}) {
    struct stat st {};
    if (sys::Calls.Lstat(candidate.c_str(), &st) == 0) return candidate;
  }
  struct stat st {};
  if (documents != home && sys::Calls.Stat(documents.c_str(), &st) == 0 &&
      !(IsFolder(documents) && ::access(documents.c_str(), W_OK | X_OK) == 0))
    documents = home;
  return documents + "/Rastliny";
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
  const std::string shown = ShownFileName(folder);
  struct stat st {};
  message +=
      sys::Calls.Stat((folder + "/Zoznam").c_str(), &st) == 0
          ? ".\nKatalóg programu Databáza rastlín spúšťaného z ponuky aplikácií je v priečinku " +
                shown + ":\n"
          : ".\nProgram Databáza rastlín spúšťaný z ponuky aplikácií má katalóg v priečinku " +
                shown + " (vytvorí ho pri prvom spustení):\n";
  return message + "  cd " + ShownFileName(ShellWord(folder)) + " && " + command;
}

// The catalogue as the program shows it at start: loaded by the program's own load (its
// refusals, its messages), sorted by Slovak name. A Zoznam missing is said in Slovak, with
// where the program started from the menu keeps its catalogue and `command` for it there;
// the program's own message, "File not found", is for its window.
bool LoadCatalogue(std::string* why, const std::string& ending, const std::string& command) {
  try {
    LoadTable("Zoznam");
  } catch (const EInOutError& e) {
    struct stat st {};
    if (e.ErrorCode != data_file::kFileNotFound)
      *why = "Zoznam: " + AnsiToUtf8(e.what()) + ending;
    else if (sys::Calls.Lstat("Zoznam", &st) != 0)
      *why = NoCatalogueHere(ending, command);
    else
      *why = "katalóg Zoznam neexistuje: je to odkaz na súbor, ktorý neexistuje" + ending;
    return false;
  } catch (const std::exception& e) {
    *why = "Zoznam: " + AnsiToUtf8(e.what()) + ending;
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

// Progress on standard error: a line that counts, on a terminal; with --priebeh (the desktop
// launcher's), a line "PRIEBEH done total" at every whole per cent, wherever it goes.
class Progress {
 public:
  Progress(const char* what, size_t total, bool forLauncher)
      : what_(what), total_(total), terminal_(::isatty(2) == 1), launcher_(forLauncher) {}
  void Done(size_t done) {
    if (launcher_) {
      const size_t percent = total_ == 0 ? 100 : done * 100 / total_;
      if (percent != lastPercent_) std::fprintf(stderr, "PRIEBEH %zu %zu\n", done, total_);
      lastPercent_ = percent;
    }
    if (!terminal_) return;
    done_ = done;
    const auto now = std::chrono::steady_clock::now();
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
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return SlovakDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Whether `folder` is a folder; else the error in *why.
bool CheckFolder(const std::string& folder, std::string* why) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    *why = CannotWrite(folder, errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *why = CannotWrite(folder, ENOTDIR);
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
                         (folderNamed ? " " + ShownFileName(ShellWord(Absolute(folder))) : "")))
    return Fail(why);
  if (!CheckFolder(folder, &why)) return Fail(why);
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
  if (!out.Opened()) return Fail(CannotWrite(folder, out.Error()));
  bool ok = out.Write(CatalogueBeginning(entries, Today()));
  size_t shown = 0;
  Progress progress("Náhľady fotografií", entries.size(), progressLines);
  progress.Done(0);
  MakeThumbnails(jobs, [&](size_t i, Thumbnail&& thumbnail) {
    if (!thumbnail.Verdict.Reason.empty())
      progress.Say(ShownFileName(OnDiskName(jobs.Files[i])) + ": " + thumbnail.Verdict.Reason);
    if (!thumbnail.Jpeg.empty()) ++shown;
    ok = ok && out.Write(PlantBlock(i, entries[i], !jobs.Files[i].empty(), thumbnail, kBox));
    progress.Done(i + 1);
  });
  ok = ok && out.Write(CatalogueEnd()) && out.Commit();
  if (!ok) return Fail(CannotWrite(folder, out.Error()));
  const size_t n = entries.size();
  std::printf("Katalóg je v %s: %zu %s, %zu s fotografiou.\n",
              folder == "." ? kCatalogueName : out.Target().c_str(), n,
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
              (htmlFolder ? " --html " + ShownFileName(ShellWord(Absolute(*htmlFolder))) : "")))
    return Fail(why);
  if (htmlFolder && !CheckFolder(*htmlFolder, &why)) return Fail(why);
  std::optional<std::vector<std::string>> entries(std::in_place);
  if (!ListFolder(kPhotoFolder, &*entries)) {
    if (errno != ENOENT)
      return Fail(std::string("priečinok ") + kPhotoFolder + " sa nedá prečítať (" +
                  std::strerror(errno) + ")");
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
  const PhotoReport report = MakePhotoReport(plants, entries, kPhotoFolder);
  for (const std::string& line : report.Lines) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0)
    return Fail(std::string("výstup sa nedal zapísať: ") + std::strerror(errno));
  if (htmlFolder) {
    AtomicFile out(*htmlFolder, kReportName);
    if (!out.Opened()) return Fail(CannotWrite(*htmlFolder, out.Error()));
    if (!out.Write(TextPage("Kontrola fotografií", report.Lines)) || !out.Commit())
      return Fail(CannotWrite(*htmlFolder, out.Error()));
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
