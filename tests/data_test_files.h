// Small helpers of the plant-data tests: a temporary folder, whole-file reads and writes,
// records made from six texts, and running a check as an unprivileged user.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/plant_record.h"
#include "data/plant_table.h"

namespace data_test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rastliny-data-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// The file's bytes; nothing for a name that is no regular file.
inline Bytes ReadFile(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A record whose six fields hold the given texts; the rest of each field is zero.
inline TPlantRecord MakeRecord(const std::string& slovakName, const std::string& latinName = "",
                               const std::string& characteristics = "") {
  TPlantRecord rec{};
  StoreFields(rec, TPlantFields{latinName, slovakName, "Rosaceae", "ružovité"_ansi, characteristics,
                                "biela"});
  return rec;
}

// The bytes of a data file holding these records.
inline Bytes FileOf(const std::vector<TPlantRecord>& records) {
  Bytes bytes;
  for (const auto& rec : records) {
    const auto b = RecordBytes(rec);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// Records 1 ... RecordCount as a data file would hold them.
inline Bytes TableAsFile() {
  Bytes bytes;
  for (int k = 1; k <= RecordCount; ++k) {
    const auto b = RecordBytes(Records[k]);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// Puts these records into the table, as a load would.
inline void FillTable(const std::vector<TPlantRecord>& records) {
  ResetTable();
  for (std::size_t i = 0; i < records.size(); ++i) Records[static_cast<int>(i) + 1] = records[i];
  RecordCount = static_cast<std::int32_t>(records.size());
}

// Runs check in a child process as the unprivileged user 65534 (root passes every
// permission check); returns the child's exit code, or -1 when it did not exit normally.
inline int RunAsNobody(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(250);
    if (geteuid() == 0) _exit(251);
    _exit(check());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace data_test
