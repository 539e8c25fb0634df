// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers of the plant-data tests: whole-file reads and writes, records made from six
// texts, and running a check as an unprivileged user.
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
#include "tests/support/table_file.h"
#include "tests/support/temp_dir.h"

namespace data_test {

// A file's bytes, as std::string like the other tests' (tests/support/table_file.h).
using Bytes = std::string;

// The file's bytes; nothing for a name that is no regular file.
inline Bytes ReadFile(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A record whose six fields hold the given texts; the rest of each field is zero.
inline TPlantRecord MakeRecord(const std::string& slovakName, const std::string& latinName = "",
                               const std::string& characteristics = "") {
  TPlantRecord rec{};
  StoreFields(rec, TPlantFields{latinName, slovakName, "Rosaceae", "ružovité"_ansi, characteristics,
                                "biela"});
  return rec;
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
