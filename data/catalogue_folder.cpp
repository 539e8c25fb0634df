// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/catalogue_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/file_calls.h"

namespace catalogue_folder {

// Picks the folder of a menu-started catalogue and writes paths as shell words. ShellWord leaves a
// path bare when every character is in its plain set, otherwise single-quotes it;
// MenuCatalogueFolder builds candidates from HOME and xdg-user-dir's answer.
std::string ShellWord(const std::string& path) {
  if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789/._-+,:@%") == std::string::npos)
    return path;
  std::string word = "'";
  // A quote becomes '\'' since single quotes cannot hold one: a'b gives 'a'\''b'; an empty path
  // gives ''.
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return sys::Calls.Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MenuCatalogueFolder() {
  const char* homeVariable = std::getenv("HOME");
  // A missing or relative HOME yields an empty result.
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
  // Lstat, so anything already there, even a link or plain file, wins.
  for (const std::string& candidate : {documents + "/Rastliny", home + "/Rastliny"}) {
    struct stat st {};
    if (sys::Calls.Lstat(candidate.c_str(), &st) == 0) return candidate;
  }
  struct stat st {};
  // An existing documents folder that is not a writable, searchable folder falls back to home; a
  // missing one is kept.
  if (documents != home && sys::Calls.Stat(documents.c_str(), &st) == 0 &&
      !(IsFolder(documents) && ::access(documents.c_str(), W_OK | X_OK) == 0))
    documents = home;
  return documents + "/Rastliny";
}

}  // namespace catalogue_folder
