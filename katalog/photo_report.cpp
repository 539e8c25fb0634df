// SPDX-License-Identifier: GPL-3.0-or-later
#include "katalog/photo_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <set>

#include "base/windows1250.h"

namespace {

bool IsUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
         QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A text for a terminal: its control characters as Unicode's control pictures, so that no name
// can move the cursor or change the colours.
std::string Printable(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      const char32_t picture = cp1250::ControlPicture(b);
      out += static_cast<char>(0xE0 | (picture >> 12));
      out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (picture & 0x3F));
    } else {
      out += c;
    }
  }
  return out;
}

std::string Count(size_t n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : n >= 2 && n <= 4 ? few : many);
}

std::string WithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

std::u32string FoldName(std::string_view utf8) {
  const QString decomposed = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                                 .normalized(QString::NormalizationForm_D);
  QString bare;
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) bare += c;
  const QList<uint> folded = bare.toCaseFolded().simplified().toUcs4();
  return std::u32string(folded.begin(), folded.end());
}

size_t NameDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<size_t> NearestPlant(std::string_view fileName,
                                   const std::vector<std::u32string>& folded) {
  const std::u32string name = FoldName(WithoutExtension(fileName));
  const size_t allowed = name.size() < 4 ? 0 : std::min<size_t>(3, name.size() / 4);
  std::optional<size_t> best;
  size_t bestDistance = allowed + 1;
  for (size_t i = 0; i < folded.size(); ++i) {
    // Names that differ in length by more than is allowed cannot be near.
    const size_t apart = folded[i].size() > name.size() ? folded[i].size() - name.size()
                                                        : name.size() - folded[i].size();
    if (apart >= bestDistance || folded[i].empty()) continue;
    const size_t d = NameDistance(name, folded[i]);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

std::string OnDiskName(const AnsiString& found) {
  std::string utf8 = AnsiToUtf8(found);
  struct stat status {};
  // As the picture opens it: the UTF-8 name unless no file is found under it.
  if (::stat(utf8.c_str(), &status) == 0 || errno != ENOENT) return utf8;
  return found;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode))
      continue;
    names->push_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  errno = err;
  return err == 0;
}

std::string ShownFileName(std::string_view onDisk) {
  return Printable(IsUtf8(onDisk) ? std::string(onDisk) : AnsiToUtf8(onDisk));
}

PhotoReport MakePhotoReport(const std::vector<ReportPlant>& plants,
                            const std::optional<std::vector<std::string>>& entries,
                            const std::string& folder) {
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
    std::string onDisk = OnDiskName(plants[i].PhotoFile);
    if (onDisk.compare(0, prefix.size(), prefix) == 0) onDisk.erase(0, prefix.size());
    photos.insert(onDisk);
    if (plants[i].Verdict.Fault != PhotoFault::kNone) faulty.push_back(i);
  }
  std::vector<std::string> strays;
  if (entries)
    for (const std::string& name : *entries)
      if (photos.count(name) == 0) strays.push_back(name);

  if (!entries) lines.push_back("Priečinok " + folder + " chýba: žiadna rastlina nemá fotografiu.");
  if (!without.empty()) {
    lines.push_back("Rastliny bez fotografie (" + std::to_string(without.size()) + "):");
    for (const size_t i : without)
      lines.push_back("  " + Printable(plants[i].Name) + " – chýba " + prefix +
                      Printable(plants[i].Name) + ".jpg");
  }
  if (!strays.empty()) {
    std::vector<std::u32string> folded;
    folded.reserve(plants.size());
    for (const ReportPlant& plant : plants) folded.push_back(FoldName(plant.Name));
    lines.push_back("Súbory v priečinku " + folder +
                    ", ktoré nie sú fotografiou žiadnej rastliny (" +
                    std::to_string(strays.size()) + "):");
    for (const std::string& name : strays) {
      const std::string shown = ShownFileName(name);
      std::string line = "  " + shown;
      if (const std::optional<size_t> near = NearestPlant(shown, folded)) {
        const ReportPlant& plant = plants[*near];
        line += " – najbližšia rastlina: „" + Printable(plant.Name) + "“";
        if (plant.PhotoFile.empty())
          line += " (bez fotografie; premenujte súbor na „" + Printable(plant.Name) + ".jpg“)";
        else
          line += " (tá už má fotografiu " + ShownFileName(OnDiskName(plant.PhotoFile)) + ")";
      }
      lines.push_back(line);
    }
  }
  if (!faulty.empty()) {
    lines.push_back("Fotografie, ktoré program nezobrazí celé (" + std::to_string(faulty.size()) +
                    "):");
    for (const size_t i : faulty)
      lines.push_back("  " + ShownFileName(OnDiskName(plants[i].PhotoFile)) + " (" +
                      Printable(plants[i].Name) + "): " + plants[i].Verdict.Reason);
  }
  report.AnythingListed = !without.empty() || !strays.empty() || !faulty.empty();
  if (!report.AnythingListed)
    lines.push_back(
        "Všetko je v poriadku: každá rastlina má fotografiu, ktorú program zobrazí, a v "
        "priečinku " +
        folder + " nie je nič navyše.");
  lines.push_back(
      "Spolu: " + Count(plants.size(), "rastlina", "rastliny", "rastlín") + ", " +
      std::to_string(plants.size() - without.size()) + " s fotografiou, " +
      std::to_string(without.size()) + " bez fotografie, " +
      Count(strays.size(), "súbor navyše", "súbory navyše", "súborov navyše") + ", " +
      Count(faulty.size(), "fotografia s chybou", "fotografie s chybou", "fotografií s chybou") +
      ".");
  return report;
}
