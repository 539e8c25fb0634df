// SPDX-License-Identifier: GPL-3.0-or-later
// The plant table: the whole database while the program runs. Module-level state, used
// directly by the main window and both record dialogs, always on the user-interface thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/data_file.h"  // EInOutError
#include "data/plant_record.h"

inline constexpr int MaxRecords = 1000;

// Records numbered 1 ... MaxRecords; 1 ... RecordCount are in use, the rest stay zero-filled.
// One static block, never allocated.
class TRecordArray {
 public:
  // Record k, 1 <= k <= MaxRecords; any other k throws std::out_of_range.
  TPlantRecord& operator[](int k);
  const TPlantRecord& operator[](int k) const;

 private:
  TPlantRecord slots_[MaxRecords];
};

extern TRecordArray Records;
extern std::int32_t RecordCount;    // 0 ... MaxRecords
extern std::int32_t CurrentRecord;  // the record last selected in the list; 0 before that

// A failure of the table itself (a file of too many records, a full table); its message is
// Slovak, in Windows-1250.
class ETableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the table with the records of the data file `name`. On any failure the table is
// empty (RecordCount 0) and EInOutError or ETableError is raised; a name that is a pipe, a
// device or a socket fails so, without blocking. A reader that never saves the table (the
// companions) loads with data_file::Access::kToRead, so that a read-only file is read.
void LoadTable(const AnsiString& name, data_file::Access access = data_file::Access::kToSave);

// The message of LoadTable for a data file `name` of more than MaxRecords records.
AnsiString TooManyRecordsMessage(const AnsiString& name);

// Writes records 1 ... RecordCount to the data file `name`, replacing it only once the new
// contents are safely on disk; on failure the old file is untouched and EInOutError is raised
// (in the rare case where that cannot be, its message says what the file now holds). When
// the last load failed although the file existed, or when the file there is no longer the
// one the last load or save left (another program has replaced or changed it, or made it:
// its device, inode, size, modification or change time differ, also when it does so while
// the save is writing, up to the exchange that puts the new file in place), the old file is
// first kept under a free backup name (a second name of the same file, so it costs nothing);
// SaveTable returns that name (empty when no backup was made), and LastSaveBackupReason says
// why.
AnsiString SaveTable(const AnsiString& name);

// Why the last successful SaveTable kept the old file under a backup name.
enum class TBackupReason {
  kNone,              // it made no backup
  kUnreadFile,        // the last load had failed although the file existed
  kChangedByAnother,  // another program had replaced or changed the file since
};
TBackupReason LastSaveBackupReason();

// Adds one record after the last. A full table raises ETableError and changes nothing.
void AppendRecord(const TPlantFields& fields);

// Overwrites record CurrentRecord; one outside 1 ... RecordCount throws std::out_of_range.
void StoreCurrent(const TPlantFields& fields);

// Overwrites record k; one outside 1 ... RecordCount throws std::out_of_range.
void StoreRecord(int k, const TPlantFields& fields);

// Orders records 1 ... RecordCount by SlovakName (selection sort, whole records exchanged).
// Returns the number the record numbered `follow` has after the sort, so that a window
// holding on to one record can find it again; `follow` outside 1 ... RecordCount comes
// back unchanged.
int SortBySlovakName(int follow = 0);

// The order of the sort: the bytes as unsigned values, the first difference decides, and
// where one text is the beginning of the other the shorter comes first. No locale, no case
// folding: "Z" < "a" < "Č". True when text a (la bytes) comes before text b (lb bytes). The
// one comparison of the table: CompareShortText and the sort itself go through it.
inline bool TextBefore(const unsigned char* a, std::size_t la, const unsigned char* b,
                       std::size_t lb) {
  const std::size_t n = la < lb ? la : lb;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return la < lb;
}

// TextBefore as < 0, 0 or > 0.
inline int CompareTextBytes(const unsigned char* a, std::size_t la, const unsigned char* b,
                            std::size_t lb) {
  if (TextBefore(a, la, b, lb)) return -1;
  return TextBefore(b, lb, a, la) ? 1 : 0;
}

// CompareTextBytes of the two texts' bytes.
int CompareShortText(std::string_view a, std::string_view b);

// CompareTextBytes of the two fields' texts.
template <std::size_t N, std::size_t M>
int CompareShortText(const ShortText<N>& a, const ShortText<M>& b) {
  return CompareTextBytes(a.Bytes.data() + 1, a.Length(), b.Bytes.data() + 1, b.Length());
}

// The table as at process start: all slots zero, RecordCount and CurrentRecord 0, no failed
// load remembered. For tests, which run many starts in one process.
void ResetTable();
