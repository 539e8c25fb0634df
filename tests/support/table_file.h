// SPDX-License-Identifier: GPL-3.0-or-later
// The data file's bytes as the tests build them and compare them with what was written.
#pragma once

#include <string>
#include <vector>

#include "data/plant_record.h"
#include "data/plant_table.h"

// The bytes of a data file holding these records, back to back.
inline std::string FileOf(const std::vector<TPlantRecord>& records) {
  std::string bytes;
  for (const TPlantRecord& record : records) {
    const auto b = RecordBytes(record);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

// Records 1 ... RecordCount of the table, as the data file holds them.
inline std::string TableAsFile() {
  std::vector<TPlantRecord> records;
  for (int k = 1; k <= RecordCount; ++k) records.push_back(Records[k]);
  return FileOf(records);
}
