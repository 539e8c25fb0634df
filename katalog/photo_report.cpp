// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/photo_report.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "base/file_calls.h"
#include "base/shown_text.h"
#include "base/windows1250.h"
#include "katalog/file_errors.h"
#include "main_window/photo_lookup.h"

namespace {

std::string Count(size_t n, const char* one, const char* few, const char* many) {
  // Slovak plural forms: 1 takes `one`, 2 to 4 take `few`, and 0 or 5 and more take `many`. For
  // example, Count(3, ...) gives "3 rastliny" and Count(0, ...) gives "0 rastlín".
  return std::to_string(n) + " " + (n == 1 ? one : n >= 2 && n <= 4 ? few : many);
}

std::string WithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The name is cut at its last dot. A name with no dot, or whose only dot comes first (".jpg"),
  // stays whole; "a.b.jpg" gives "a.b".
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

std::u32string FoldName(std::string_view utf8) {
  // Form D splits each letter from its diacritics, which are non-spacing marks and are dropped
  // below, so "Ľalia" ends as "lalia" after case folding.
  const QString decomposed = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                                 .normalized(QString::NormalizationForm_D);
  QString bare;
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) bare += c;
  // simplified() turns each run of white space into one space and trims both ends.
  const QList<uint> folded = bare.toCaseFolded().simplified().toUcs4();
  return std::u32string(folded.begin(), folded.end());
}

size_t NameDistance(const std::u32string& a, const std::u32string& b) {
  // One row of the edit table is rewritten in place: before row i is filled, row[j] still holds
  // row i-1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps row i-1's cell j-1, which the pass over j overwrites before it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are deletion, insertion, and substitution (free when the letters agree).
      // For example, "kat" and "kot" give 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

size_t NameDistanceWithin(std::u32string_view a, std::u32string_view b, size_t bound) {
  const size_t over = bound + 1;
  // Lengths further apart than bound need more insertions than allowed, so no table is computed.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > bound) return over;
  // row[j]: the distance of a's first i letters and b's first j, for j within bound of i;
  // `over` for every cell outside that band.
  std::vector<size_t> row(b.size() + 1, over);
  // Row 0 within the band: j insertions turn the empty prefix into j letters.
  for (size_t j = 0; j <= std::min(b.size(), bound); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    const size_t lo = i > bound ? i - bound : 0;
    const size_t hi = std::min(b.size(), i + bound);
    // This is taken before row[lo - 1] is overwritten, because it holds row i-1's cell just left
    // of the band, the diagonal of the band's first cell.
    size_t diagonal = lo == 0 ? row[0] : row[lo - 1];
    size_t least = over;
    if (lo == 0) {
      row[0] = std::min(i, over);
      least = row[0];
    } else {
      // The cell left of the band lies outside it for row i, so it must read as over when row[lo]
      // uses it as its left neighbour.
      row[lo - 1] = over;
    }
    for (size_t j = std::max<size_t>(lo, 1); j <= hi; ++j) {
      const size_t above = row[j];
      // The result is capped at over so that cells outside the band never grow past bound + 1.
      row[j] =
          std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
      diagonal = above;
      least = std::min(least, row[j]);
    }
    // A row's least value never falls in later rows, so once the whole band is past bound, the
    // distance is too. With bound 1, "abcd" and "wxyz" stop after row 2.
    if (least > bound) return over;
  }
  return row[b.size()];
}

TNearestPlants::TNearestPlants(std::vector<std::u32string> folded) : folded_(std::move(folded)) {
  // The keys are views of folded_, which is not changed again.
  for (size_t i = 0; i < folded_.size(); ++i) {
    const std::u32string_view name = folded_[i];
    // An empty folded name gets no entry, so no file is ever matched to it.
    if (name.empty()) continue;
    // try_emplace keeps the first plant when a name repeats.
    exact_.try_emplace(name, i);
    // kMaxDistance + 1 gives 4 parts; a name shorter than that has one part per letter.
    const size_t count = std::min(kMaxDistance + 1, name.size());
    for (size_t p = 0; p < count; ++p) {
      const size_t begin = p * name.size() / count;
      // Cuts fall at p * size / count: a 9-letter name gives parts at 0, 2, 4 and 6, of lengths 2,
      // 2, 2 and 3.
      const size_t length = (p + 1) * name.size() / count - begin;
      parts_[name.substr(begin, length)].push_back({i, begin});
      if (std::find(partLengths_.begin(), partLengths_.end(), length) == partLengths_.end())
        partLengths_.push_back(length);
    }
  }
}

std::optional<size_t> TNearestPlants::Nearest(std::string_view fileName) const {
  const std::u32string name = FoldName(WithoutExtension(fileName));
  // Up to a quarter of the name's letters may be edited, at most kMaxDistance: 9 letters allow 2
  // edits, 12 or more allow 3, and fewer than 4 allow none.
  const size_t allowed = name.size() < 4 ? 0 : std::min(kMaxDistance, name.size() / 4);
  // With no edits allowed, only the identical folded name matches, looked up in exact_.
  if (allowed == 0) {
    const auto found = exact_.find(name);
    return found == exact_.end() ? std::nullopt : std::optional<size_t>(found->second);
  }
  // The plants a part of whose name stands in this one, no further from its place than the
  // edits allowed can shift it.
  std::vector<size_t> candidates;
  const std::u32string_view view = name;
  for (const size_t length : partLengths_) {
    // Every place in the file's name is tried with every part length, since the part that survives
    // the edits may begin anywhere.
    for (size_t at = 0; at + length <= name.size(); ++at) {
      const auto found = parts_.find(view.substr(at, length));
      if (found == parts_.end()) continue;
      for (const Part& part : found->second)
        if ((at > part.At ? at - part.At : part.At - at) <= allowed)
          candidates.push_back(part.Plant);
    }
  }
  // A plant may be found through several parts or places. Sorting and removing duplicates compares
  // each plant once, in list order.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::optional<size_t> best;
  // Starting one past the allowed distance means a candidate is taken only when it lies within it.
  size_t bestDistance = allowed + 1;
  for (const size_t i : candidates) {
    // The bound shrinks to one below the best so far, so a later candidate must be strictly nearer
    // to win, and the first of equally near ones stays.
    const size_t d = NameDistanceWithin(name, folded_[i], bestDistance - 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

std::string OnDiskName(const AnsiString& found) {
  std::string utf8 = AnsiToUtf8(found);
  // Any stat result other than ENOENT keeps the UTF-8 name; only ENOENT falls back to the
  // Windows-1250 bytes.
  struct stat status {};
  // As the picture opens it: the UTF-8 name unless no file is found under it.
  if (sys::Calls.Stat(utf8.c_str(), &status) == 0 || errno != ENOENT) return utf8;
  return found;
}

namespace {

// Closes a listed folder however the listing ends.
struct DirCloser {
  void operator()(DIR* dir) const { sys::Calls.Closedir(dir); }
};

// Why the entry at `path`, whose status cannot be had (`err`), cannot be read; nullopt when it
// is no longer there.
std::optional<std::string> EntryProblem(const std::string& path, int err) {
  // Any error but ENOENT is reported as a read error with that code.
  if (err != ENOENT) return FileErrorText(err, FileAccess::kRead);
  // A link whose target is missing also gets ENOENT from stat, but it is still listed, with
  // LinkToNowhere's text.
  std::string link = LinkToNowhere(path);
  if (!link.empty()) return link;
  struct stat status {};
  // When lstat also fails with ENOENT, the entry itself vanished after readdir; any other outcome
  // keeps it with the original error.
  if (sys::Calls.Lstat(path.c_str(), &status) != 0 && errno == ENOENT) return std::nullopt;
  return FileErrorText(err, FileAccess::kRead);
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const std::unique_ptr<DIR, DirCloser> dir(sys::Calls.Opendir(folder.c_str()));
  if (!dir) return false;
  for (;;) {
    // errno tells the end of the folder from a failure only when it was 0 before the call.
    errno = 0;
    const dirent* entry = sys::Calls.Readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      // errno is saved across the clearing and set again for the caller.
      const int err = errno;
      entries->clear();
      errno = err;
      return false;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder;
    path += '/';
    path += name;
    struct stat status {};
    // stat follows links, so a link to a folder is left out like a folder, and a link to a file is
    // listed under the link's own name.
    if (sys::Calls.Stat(path.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) entries->push_back({name, {}});
      continue;
    }
    // Gone since it was listed: not there any more.
    if (std::optional<std::string> problem = EntryProblem(path, errno))
      entries->push_back({name, std::move(*problem)});
  }
  // Sorting by bytes makes the report's order independent of the order readdir returns.
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
  errno = 0;
  return true;
}

PhotoReport MakePhotoReport(const std::vector<ReportPlant>& plants,
                            const std::optional<std::vector<FolderEntry>>& entries,
                            const std::string& folder, const NearestProgress& progress) {
  PhotoReport report;
  std::vector<std::string>& lines = report.Lines;
  const std::string prefix = folder + "/";

  std::vector<size_t> without, faulty;
  std::set<std::string> photos;  // the files on disk that are some plant's photo
  for (size_t i = 0; i < plants.size(); ++i) {
    if (plants[i].PhotoFile.empty()) {
      without.push_back(i);
      continue;
    }
    // The photo is named as it exists on disk, by its UTF-8 spelling when a file has it, so it can
    // equal a folder entry's bytes.
    std::string onDisk = OnDiskName(plants[i].PhotoFile);
    // The folder prefix is stripped so the name compares with the bare entry names that ListFolder
    // gives.
    if (onDisk.compare(0, prefix.size(), prefix) == 0) onDisk.erase(0, prefix.size());
    photos.insert(onDisk);
    // Only a plant that has a photo can be counted as faulty.
    if (plants[i].Verdict.Fault != PhotoFault::kNone) faulty.push_back(i);
  }
  std::vector<const FolderEntry*> strays;
  // A missing folder yields no strays at all.
  if (entries)
    for (const FolderEntry& entry : *entries)
      if (photos.count(entry.Name) == 0) strays.push_back(&entry);

  // This line comes first because the folder is missing, and with it every photo.
  if (!entries) lines.push_back("Priečinok " + folder + " chýba: žiadna rastlina nemá fotografiu.");
  if (!without.empty()) {
    lines.push_back("Rastliny bez fotografie (" + std::to_string(without.size()) + "):");
    for (const size_t i : without) {
      const std::string name = ShownText(plants[i].Name);
      std::string line = "  " + name;
      // A name that would lead out of the folder: the program finds no photo for it anywhere.
      if (!TPhotoFolder::IsPhotoName(plants[i].Name)) {
        line += " – v mene je „/“, takže nemôže mať fotografiu v priečinku ";
        line += folder;
      } else {
        line += " – chýba ";
        line += prefix;
        line += name;
        line += ".jpg";
      }
      lines.push_back(std::move(line));
    }
  }
  if (!strays.empty()) {
    std::vector<std::u32string> folded;
    folded.reserve(plants.size());
    // Names are folded in the plants' order, so the index Nearest returns is also an index into
    // plants. The index is built only when some file needs a match.
    for (const ReportPlant& plant : plants) folded.push_back(FoldName(plant.Name));
    const TNearestPlants nearest(std::move(folded));
    lines.push_back("Súbory v priečinku " + folder +
                    ", ktoré nie sú fotografiou žiadnej rastliny (" +
                    std::to_string(strays.size()) + "):");
    for (size_t k = 0; k < strays.size(); ++k) {
      // The callback is called before each file with the count done so far, and once more with
      // total and total after the last one.
      if (progress) progress(k, strays.size());
      const std::string shown = ShownText(strays[k]->Name);
      std::string line = "  " + shown;
      if (!strays[k]->Problem.empty()) line += " – " + strays[k]->Problem;
      if (const std::optional<size_t> near = nearest.Nearest(shown)) {
        const ReportPlant& plant = plants[*near];
        line += " – najbližšia rastlina: „" + ShownText(plant.Name) + "“";
        // For a plant without a photo, the line names what the file should be renamed to; for a
        // plant with one, it names the photo it already has.
        if (plant.PhotoFile.empty())
          line += " (bez fotografie; premenujte súbor na „" + ShownText(plant.Name) + ".jpg“)";
        else
          line += " (tá už má fotografiu " + ShownText(OnDiskName(plant.PhotoFile)) + ")";
      }
      lines.push_back(line);
    }
    if (progress) progress(strays.size(), strays.size());
  }
  if (!faulty.empty()) {
    lines.push_back("Fotografie, ktoré program nezobrazí celé (" + std::to_string(faulty.size()) +
                    "):");
    for (const size_t i : faulty)
      lines.push_back("  " + ShownText(OnDiskName(plants[i].PhotoFile)) + " (" +
                      ShownText(plants[i].Name) + "): " + plants[i].Verdict.Reason);
  }
  // The missing-folder line alone does not set this.
  report.AnythingListed = !without.empty() || !strays.empty() || !faulty.empty();
  if (!report.AnythingListed)
    lines.push_back(
        "Všetko je v poriadku: každá rastlina má fotografiu, ktorú program zobrazí, a v "
        "priečinku " +
        folder + " nie je nič navyše.");
  // plants.size() - without.size() cannot go below zero, because without holds distinct indices of
  // plants.
  lines.push_back(
      "Spolu: " + Count(plants.size(), "rastlina", "rastliny", "rastlín") + ", " +
      std::to_string(plants.size() - without.size()) + " s fotografiou, " +
      std::to_string(without.size()) + " bez fotografie, " +
      Count(strays.size(), "súbor navyše", "súbory navyše", "súborov navyše") + ", " +
      Count(faulty.size(), "fotografia s chybou", "fotografie s chybou", "fotografií s chybou") +
      ".");
  return report;
}
