// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/plant_table.h"

#include <cstring>
#include <optional>
#include <utility>

TRecordArray Records;
std::int32_t RecordCount = 0;
std::int32_t CurrentRecord = 0;

namespace {

// The messages of a full table and of a file too long name the limit.
static_assert(MaxRecords == 1000, "the messages say 1000 records");

static_assert(sizeof(TRecordArray) == MaxRecords * RecordSize,
              "the table is one block of back-to-back records, as in the file");

// Set when the last load failed although there was a file to load (any failure but "File
// not found"): the table does not hold that file's records, so the next save keeps it first.
bool keepOld = false;

// The data file as the last load or save left it, to tell at the next save whether another
// program has replaced or changed it since; empty when no load or save has said (then the
// next save compares nothing).
std::optional<data_file::FileStamp> lastSeen;

TBackupReason lastBackupReason = TBackupReason::kNone;

// The table's bytes, record 1 first.
unsigned char* TableBytes() {
  return reinterpret_cast<unsigned char*>(&Records[1]);
}

// Zeroes slots first ... MaxRecords.
void ZeroSlotsFrom(int first) {
  std::memset(TableBytes() + static_cast<std::size_t>(first - 1) * RecordSize, 0,
              static_cast<std::size_t>(MaxRecords - first + 1) * RecordSize);
}

}  // namespace

TPlantRecord& TRecordArray::operator[](int k) {
  if (k < 1 || k > MaxRecords) throw std::out_of_range("record number out of range");
  return slots_[k - 1];
}

const TPlantRecord& TRecordArray::operator[](int k) const {
  if (k < 1 || k > MaxRecords) throw std::out_of_range("record number out of range");
  return slots_[k - 1];
}

AnsiString TooManyRecordsMessage(const AnsiString& name) {
  return "Súbor „"_ansi + name +
         "“ má viac ako 1000 záznamov, toľko sa do databázy nezmestí. Nenačítal sa ani jeden "
         "záznam"_ansi;
}

void LoadTable(const AnsiString& name, data_file::Access access) {
  RecordCount = 0;
  data_file::ReadResult read;
  try {
    read = data_file::ReadWhole(name, TableBytes(), MaxRecords * RecordSize, RecordSize, access);
  } catch (const EInOutError& e) {
    // Whatever was read is no record of the table.
    ZeroSlotsFrom(1);
    keepOld = e.ErrorCode != data_file::kFileNotFound;
    lastSeen.reset();
    // No file: one there at the next save was made by another program.
    if (!keepOld) lastSeen = data_file::FileStamp{};
    throw;
  }
  if (read.TooLong) {
    ZeroSlotsFrom(1);
    keepOld = true;
    lastSeen.reset();
    throw ETableError(TooManyRecordsMessage(name));
  }
  const int n = static_cast<int>(read.Bytes / RecordSize);
  ZeroSlotsFrom(n + 1);
  RecordCount = n;
  keepOld = false;
  lastSeen = read.Stamp;
}

AnsiString SaveTable(const AnsiString& name) {
  data_file::WriteResult written;
  try {
    written = data_file::ReplaceWhole(name, TableBytes(),
                                      static_cast<std::size_t>(RecordCount) * RecordSize, keepOld,
                                      lastSeen ? &*lastSeen : nullptr);
  } catch (const data_file::EHoldsNewContents&) {
    // The file holds the table now (and the unread one, if any, its backup), though what
    // it is on disk is not known.
    keepOld = false;
    lastSeen.reset();
    throw;
  }
  // The backup of what another program put there while the save was writing, where there is
  // one: the earlier one (of the file found at the start) is on disk all the same.
  const std::string& backup = !written.LateBackup.empty() ? written.LateBackup : written.Backup;
  lastBackupReason = backup.empty()             ? TBackupReason::kNone
                     : written.ChangedByAnother ? TBackupReason::kChangedByAnother
                                                : TBackupReason::kUnreadFile;
  keepOld = false;
  lastSeen = written.Written;
  return backup;
}

TBackupReason LastSaveBackupReason() {
  return lastBackupReason;
}

void AppendRecord(const TPlantFields& fields) {
  if (RecordCount >= MaxRecords)
    throw ETableError(
        "Databáza je plná: môže mať najviac 1000 záznamov, ďalší sa už nedá pridať"_ansi);
  StoreFields(Records[RecordCount + 1], fields);
  ++RecordCount;
}

namespace {

// Stores text into field unless the field already reads as text, so that a field given back
// unchanged keeps every byte, even a length byte beyond the capacity written elsewhere.
template <std::size_t N>
void StoreIfChanged(ShortText<N>& field, const AnsiString& text) {
  if (field.Text() != text) field.Store(text);
}

void OverwriteRecord(TPlantRecord& rec, const TPlantFields& fields) {
  StoreIfChanged(rec.LatinName, fields.LatinName);
  StoreIfChanged(rec.SlovakName, fields.SlovakName);
  StoreIfChanged(rec.LatinFamily, fields.LatinFamily);
  StoreIfChanged(rec.SlovakFamily, fields.SlovakFamily);
  StoreIfChanged(rec.Characteristics, fields.Characteristics);
  StoreIfChanged(rec.FlowerColor, fields.FlowerColor);
}

}  // namespace

void StoreCurrent(const TPlantFields& fields) {
  if (CurrentRecord < 1 || CurrentRecord > RecordCount)
    throw std::out_of_range("no record selected");
  OverwriteRecord(Records[CurrentRecord], fields);
}

void StoreRecord(int k, const TPlantFields& fields) {
  if (k < 1 || k > RecordCount) throw std::out_of_range("no such record");
  OverwriteRecord(Records[k], fields);
}

int CompareShortText(std::string_view a, std::string_view b) {
  return CompareTextBytes(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                          reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

namespace {

// A Slovak name as the sort looks at it: its characters and its length.
struct NameView {
  const unsigned char* chars;
  std::size_t length;
};

inline NameView SlovakNameOf(const TPlantRecord& rec) {
  return NameView{rec.SlovakName.Bytes.data() + 1, rec.SlovakName.Length()};
}

inline bool NameLess(NameView a, NameView b) {
  return TextBefore(a.chars, a.length, b.chars, b.length);
}

}  // namespace

int SortBySlovakName(int follow) {
  if (RecordCount < 2) return follow;
  TPlantRecord* r = &Records[1];  // r[k - 1] is record k
  const int count = RecordCount;
  // Where each exchange took its record, replayed at the end for the followed one: kept out
  // of the search loop, which is the whole cost of the sort.
  short exchangedWith[MaxRecords];
  for (int i = 0; i < count; ++i) {
    int m = i;
    NameView least = SlovakNameOf(r[i]);
    // Strictly less: among equal names the first in table order stays the minimum.
    for (int j = i + 1; j < count; ++j) {
      const NameView name = SlovakNameOf(r[j]);
      if (NameLess(name, least)) {
        m = j;
        least = name;
      }
    }
    std::swap(r[i], r[m]);
    exchangedWith[i] = static_cast<short>(m);
  }
  if (follow < 1 || follow > count) return follow;
  int followed = follow - 1;
  for (int i = 0; i < count; ++i) {
    if (followed == i) {
      followed = exchangedWith[i];
    } else if (followed == exchangedWith[i]) {
      followed = i;
    }
  }
  return followed + 1;
}

void ResetTable() {
  ZeroSlotsFrom(1);
  RecordCount = 0;
  CurrentRecord = 0;
  keepOld = false;
  lastSeen.reset();
  lastBackupReason = TBackupReason::kNone;
}
