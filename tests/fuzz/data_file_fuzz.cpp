// SPDX-License-Identifier: GPL-3.0-or-later
// The data file's loader on any bytes. Each input is written as "Zoznam" into the private
// folder and loaded:
//   - it replaces a full table; it loads exactly when its length is a whole number of records, at
//   most MaxRecords;
//   - a load gives the file's records byte for byte, the slots behind them zero, and a save
//     right after it writes the very same bytes back, leaving no other file beside it;
//   - a failed load leaves the table empty (every slot zero), and the save after it keeps
//     the unreadable file, unchanged, as the backup it names and writes an empty table.
#include <cstdint>
#include <cstring>
#include <string>

#include "data/plant_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool SlotsZeroFrom(int first) {
  static const TPlantRecord zero{};
  for (int k = first; k <= MaxRecords; ++k)
    if (std::memcmp(&Records[k], &zero, RecordSize) != 0) return false;
  return true;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::PrivateFolder();
  const std::string name = folder + "/Zoznam";
  // A full table of other records, all of which the load must replace or clear.
  ResetTable();
  for (int k = 1; k <= MaxRecords; ++k) std::memset(&Records[k], 0xA5, RecordSize);
  RecordCount = MaxRecords;
  fuzz::WriteBytes(name, data, size);
  const fuzz::Bytes input(data, data + size);

  bool loaded = true;
  try {
    LoadTable(name);
  } catch (const EInOutError&) {
    loaded = false;
  } catch (const ETableError&) {
    loaded = false;
  }
  FUZZ_CHECK(loaded == (size % RecordSize == 0 && size / RecordSize <= size_t(MaxRecords)));
  // The load never touches the file it reads.
  FUZZ_CHECK(fuzz::ReadBytes(name) == input);

  if (loaded) {
    FUZZ_CHECK(size_t(RecordCount) == size / RecordSize);
    for (int k = 1; k <= RecordCount; ++k)
      FUZZ_CHECK(std::memcmp(&Records[k], data + size_t(k - 1) * RecordSize, RecordSize) == 0);
    FUZZ_CHECK(SlotsZeroFrom(RecordCount + 1));

    const AnsiString backup = SaveTable(name);
    FUZZ_CHECK(backup.empty());
    FUZZ_CHECK(fuzz::ReadBytes(name) == input);
    FUZZ_CHECK(SortedNames(folder) == std::vector<std::string>{"Zoznam"});
  } else {
    FUZZ_CHECK(RecordCount == 0);
    FUZZ_CHECK(SlotsZeroFrom(1));

    const AnsiString backup = SaveTable(name);
    FUZZ_CHECK(!backup.empty());
    FUZZ_CHECK(fuzz::ReadBytes(backup) == input);
    FUZZ_CHECK(fuzz::ReadBytes(name).empty());
    FUZZ_CHECK((SortedNames(folder) == std::vector<std::string>{"Zoznam", BaseName(backup)}));
    FUZZ_CHECK(::unlink(backup.c_str()) == 0);
  }
  return 0;
}
