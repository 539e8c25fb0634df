// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/plant_record.h"

#include <cstring>

// Stored texts keep stale bytes behind a shorter length: storing "Rosa" over "Rosaceae" sets the
// length byte to 4 and leaves "ceae" in bytes 5 to 8.
void StoreFields(TPlantRecord& rec, const TPlantFields& fields) {
  rec.LatinName.Store(fields.LatinName);
  rec.SlovakName.Store(fields.SlovakName);
  rec.LatinFamily.Store(fields.LatinFamily);
  rec.SlovakFamily.Store(fields.SlovakFamily);
  rec.Characteristics.Store(fields.Characteristics);
  rec.FlowerColor.Store(fields.FlowerColor);
}

// One memcpy suffices because the static_asserts hold the record to 471 unpadded, trivially
// copyable bytes.
std::array<unsigned char, RecordSize> RecordBytes(const TPlantRecord& rec) {
  std::array<unsigned char, RecordSize> bytes;
  std::memcpy(bytes.data(), &rec, RecordSize);
  return bytes;
}

// bytes must hold RecordSize readable bytes; length bytes are copied unchecked, and Length() caps
// a damaged one.
TPlantRecord RecordFromBytes(const unsigned char* bytes) {
  TPlantRecord rec;
  std::memcpy(&rec, bytes, RecordSize);
  return rec;
}
