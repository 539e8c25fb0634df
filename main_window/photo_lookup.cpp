// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/photo_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/file_calls.h"
#include "base/windows1250.h"
#include "toolkit/ansi_text.h"
#include "toolkit/photo_files.h"

namespace {

// Windows-1250 bytes with every capital letter made small: A-Z and every letter with a
// diacritic the code page holds (Slovak and its neighbours alike), in pairs of the code page.
constexpr std::array<unsigned char, 256> MakeSmallLetters() {
  std::array<unsigned char, 256> small{};
  for (int b = 0; b < 256; ++b) small[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) small[b] = static_cast<unsigned char>(b + 0x20);
  const unsigned char pairs[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
                                    {0x8F, 0x9F}, {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA},
                                    {0xAF, 0xBF}, {0xBC, 0xBE}};
  for (const auto& pair : pairs) small[pair[0]] = pair[1];
  for (int b = 0xC0; b <= 0xDE; ++b)
    if (b != 0xD7) small[b] = static_cast<unsigned char>(b + 0x20);  // 0xD7 is the sign ×
  return small;
}
constexpr std::array<unsigned char, 256> kSmallLetter = MakeSmallLetters();
static_assert(cp1250::ToUnicode(kSmallLetter[0xC8]) == U'č' &&
              cp1250::ToUnicode(kSmallLetter[0x8A]) == U'š' &&
              cp1250::ToUnicode(kSmallLetter[0xBC]) == U'ľ' &&
              cp1250::ToUnicode(kSmallLetter[0xD4]) == U'ô' &&
              cp1250::ToUnicode(kSmallLetter[0xC5]) == U'ĺ');

// The key under which names equal but for the case of their letters are one: every capital
// letter made small.
std::string ForComparing(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(kSmallLetter[static_cast<unsigned char>(c)]);
  return key;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether some file is there under `path` (Windows-1250), spelled in UTF-8 or in its raw
// bytes, the two names the picture is opened under. Whatever else than "no such file" a stat
// says (a folder that cannot be searched, a name too long) leaves the picture to say it.
bool ExistsAsSpelled(const AnsiString& path) {
  struct stat status;
  const std::string utf8 = AnsiToUtf8(path);
  if (sys::Calls.Stat(utf8.c_str(), &status) == 0 || errno != ENOENT) return true;
  return utf8 != path && (sys::Calls.Stat(path.c_str(), &status) == 0 || errno != ENOENT);
}

// The Windows-1250 text of a file name in UTF-8 whose letters may be spelled decomposed, a
// letter followed by its combining mark, as some systems save them: the name composed first.
std::optional<AnsiString> AnsiFromDecomposedUtf8(std::string_view utf8) {
  const QString name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const QByteArray composed = name.normalized(QString::NormalizationForm_C).toUtf8();
  if (composed.size() == static_cast<qsizetype>(utf8.size()) &&
      std::string_view(composed.constData(), static_cast<size_t>(composed.size())) == utf8)
    return std::nullopt;  // already composed: AnsiFromUtf8 has seen it
  return AnsiFromUtf8(std::string_view(composed.constData(), static_cast<size_t>(composed.size())));
}

// Whether the time `t` is before `limit`.
bool Before(const timespec& t, const timespec& limit) {
  return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
}

// How old the folder's times must be when a listing begins for the listing to stand until they
// change: more than the coarsest clock of a file system (FAT's two seconds) and the lag of the
// kernel's coarse clock behind the one read here.
constexpr time_t kSettledSeconds = 3;

// Closes a listed folder however the listing ends.
struct DirCloser {
  void operator()(DIR* dir) const { sys::Calls.Closedir(dir); }
};

}  // namespace

bool TPhotoFolder::Stamp::operator==(const Stamp& other) const {
  return Device == other.Device && Inode == other.Inode &&
         Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
         Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec &&
         Size == other.Size;
}

TPhotoFolder::TPhotoFolder(AnsiString folder) : folder_(std::move(folder)) {}

void TPhotoFolder::Refresh() {
  struct stat status;
  if (sys::Calls.Stat(folder_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    listed_ = false;
    onDisk_.clear();
    byKey_.clear();
    return;
  }
  const Stamp now{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim, status.st_size};
  if (listed_ && settled_ && now == stamp_) return;
  timespec began{};
  ::clock_gettime(CLOCK_REALTIME, &began);
  began.tv_sec -= kSettledSeconds;
  stamp_ = now;
  settled_ = Before(now.Modified, began) && Before(now.Changed, began);
  listed_ = List();
}

bool TPhotoFolder::List() {
  onDisk_.clear();
  byKey_.clear();
  const std::unique_ptr<DIR, DirCloser> dir(sys::Calls.Opendir(folder_.c_str()));
  if (!dir) return false;
  // Under `key`, the photo `name`, unless one before it in byte order is there.
  const auto add = [this](std::string key, const AnsiString& name) {
    if (!IsPhotoFile(key)) return;
    const auto [at, added] = byKey_.try_emplace(std::move(key), name);
    if (!added && name < at->second) at->second = name;
  };
  for (;;) {
    errno = 0;
    const dirent* entry = sys::Calls.Readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) break;
      onDisk_.clear();  // a part of the folder is not the folder: its first name may be missing
      byKey_.clear();
      return false;
    }
    const std::string_view bytes = entry->d_name;
    const AnsiString raw(bytes);
    if (IsPhotoFile(raw)) onDisk_.insert(raw);
    // A name in composed UTF-8 is given in Windows-1250; one that equals the wanted only
    // composed, or only in its raw bytes (as a name written in Windows-1250 has them), in its
    // bytes on disk.
    const std::optional<AnsiString> ansi = AnsiFromUtf8(bytes);
    const std::string ansiKey = ansi ? ForComparing(*ansi) : std::string();
    if (ansi) add(ansiKey, *ansi);
    if (!IsAscii(bytes))
      if (const std::optional<AnsiString> composed = AnsiFromDecomposedUtf8(bytes))
        if (std::string key = ForComparing(*composed); !ansi || key != ansiKey)
          add(std::move(key), raw);
    if (std::string key = ForComparing(raw); !ansi || key != ansiKey) add(std::move(key), raw);
  }
  return true;
}

const AnsiString* TPhotoFolder::OtherSpelling(const AnsiString& fileName) const {
  const auto found = byKey_.find(ForComparing(fileName));
  return found == byKey_.end() ? nullptr : &found->second;
}

bool TPhotoFolder::IsPhotoName(const AnsiString& name) {
  return name.find('/') == AnsiString::npos && name.find('\0') == AnsiString::npos;
}

AnsiString TPhotoFolder::Find(const AnsiString& name) {
  if (!IsPhotoName(name)) return {};
  Refresh();
  const AnsiString inFolder = folder_ + "/";
  for (const std::string_view extension : kPhotoExtensions) {
    const AnsiString fileName = name + "." + std::string(extension);
    if (ExistsAsSpelled(inFolder + fileName)) return inFolder + fileName;
    if (const AnsiString* other = OtherSpelling(fileName)) return inFolder + *other;
  }
  return {};
}

AnsiString TPhotoFolder::FindListed(const AnsiString& name) const {
  if (!IsPhotoName(name)) return {};
  const AnsiString inFolder = folder_ + "/";
  for (const std::string_view extension : kPhotoExtensions) {
    const AnsiString fileName = name + "." + std::string(extension);
    if (onDisk_.contains(AnsiToUtf8(fileName)) || onDisk_.contains(fileName))
      return inFolder + fileName;
    if (const AnsiString* other = OtherSpelling(fileName)) return inFolder + *other;
  }
  return {};
}

AnsiString FindPhotoFile(const AnsiString& folder, const AnsiString& name) {
  TPhotoFolder photos(folder);
  return photos.Find(name);
}
