// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/photo_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QString>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "base/windows1250.h"
#include "toolkit/ansi_text.h"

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

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kSmallLetter[static_cast<unsigned char>(a[i])] !=
        kSmallLetter[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

// Whether some file is there under `path` (Windows-1250), spelled in UTF-8 or in its raw
// bytes, the two names the picture is opened under.
bool ExistsAsSpelled(const AnsiString& path) {
  struct stat status;
  for (const std::string& name : {AnsiToUtf8(path), path})
    if (::stat(name.c_str(), &status) == 0 || errno != ENOENT) return true;
  return false;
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

// The name (as the picture is opened under it) of the file in `folder` whose name equals
// `wanted` but for the case of its letters and the composition of its letters with their
// marks; the first such name in byte order, so that the choice does not depend on the folder's
// order; empty when there is none. The folder is listed once. A name in composed UTF-8 is
// given in Windows-1250, which the picture opens under its UTF-8 spelling; any other, in the
// bytes on disk, which it opens as they are.
AnsiString FindIgnoringCase(const char* folder, const AnsiString& wanted) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return {};
  AnsiString found;
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view onDisk = entry->d_name;
    std::optional<AnsiString> name = AnsiFromUtf8(onDisk);
    if (!name || !SameIgnoringCase(*name, wanted)) {
      const std::optional<AnsiString> composed = AnsiFromDecomposedUtf8(onDisk);
      // The raw bytes: as a name written in Windows-1250 has them, or as decomposed UTF-8 is
      // opened.
      name = AnsiString(onDisk);
      if (!(composed && SameIgnoringCase(*composed, wanted)) && !SameIgnoringCase(*name, wanted))
        continue;
    }
    if (!any || *name < found) found = *name;
    any = true;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

AnsiString FindPhotoFile(const AnsiString& folder, const AnsiString& name) {
  const AnsiString inFolder = folder + "/";
  for (const char* extension : {".jpg", ".jpeg"}) {
    const AnsiString fileName = name + extension;
    if (ExistsAsSpelled(inFolder + fileName)) return inFolder + fileName;
    const AnsiString other = FindIgnoringCase(folder.c_str(), fileName);
    if (!other.empty()) return inFolder + other;
  }
  return {};
}
