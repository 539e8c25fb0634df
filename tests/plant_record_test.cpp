// SPDX-License-Identifier: GPL-3.0-or-later
// The plant record: where each field lies in the 471 bytes, how a text is cut to its
// field, and that a record's bytes survive a trip through its fields unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/plant_record.h"

namespace {

// Every field of the record, with its offset and capacity.
struct FieldCase {
  const char* name;
  std::size_t offset;
  std::size_t capacity;
  // Stores text into the field of rec and reads it back.
  void (*store)(TPlantRecord& rec, std::string_view text);
  AnsiString (*text)(const TPlantRecord& rec);
};

#define FIELD(f)                                                                                   \
  FieldCase {                                                                                      \
#f, offsetof(TPlantRecord, f), decltype(TPlantRecord::f)::Capacity,                            \
        [](TPlantRecord & r,                                                                       \
           std::string_view t) { r.f.Store(t); }, [](const TPlantRecord& r) { return r.f.Text(); } \
  }

const FieldCase kFields[] = {FIELD(LatinName),    FIELD(SlovakName),      FIELD(LatinFamily),
                             FIELD(SlovakFamily), FIELD(Characteristics), FIELD(FlowerColor)};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, LiesAtItsOffsetWithItsLengthByteFirst) {
  const FieldCase& f = GetParam();
  TPlantRecord rec{};
  f.store(rec, "Ab");
  const auto bytes = RecordBytes(rec);
  for (std::size_t i = 0; i < RecordSize; ++i) {
    const unsigned char expected = i == f.offset       ? 2
                                   : i == f.offset + 1 ? 'A'
                                   : i == f.offset + 2 ? 'b'
                                                       : 0;
    ASSERT_EQ(bytes[i], expected) << f.name << ", byte " << i;
  }
}

TEST_P(FieldTest, TextOfCapacityIsStoredWholeOneMoreLosesItsLast) {
  const FieldCase& f = GetParam();
  const std::string full(f.capacity, '\x8A');  // Š, a byte above 127
  TPlantRecord rec{};
  f.store(rec, full);
  EXPECT_EQ(f.text(rec), full);
  EXPECT_EQ(RecordBytes(rec)[f.offset], f.capacity);

  f.store(rec, full.substr(1) + "xy");  // capacity + 1 characters
  EXPECT_EQ(f.text(rec), full.substr(1) + "x");
  EXPECT_EQ(RecordBytes(rec)[f.offset], f.capacity);
}

TEST_P(FieldTest, ShorterTextKeepsTheRemnantsOfTheLongerBehindItsLength) {
  const FieldCase& f = GetParam();
  TPlantRecord rec{};
  f.store(rec, "abcdef");
  f.store(rec, "XY");
  EXPECT_EQ(f.text(rec), "XY");
  const auto bytes = RecordBytes(rec);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[f.offset]), 7),
            std::string("\x02XYcdef", 7));

  f.store(rec, "");
  EXPECT_EQ(f.text(rec), "");
  EXPECT_EQ(RecordBytes(rec)[f.offset], 0);
  EXPECT_EQ(RecordBytes(rec)[f.offset + 1], 'X');
}

INSTANTIATE_TEST_SUITE_P(AllFields, FieldTest, ::testing::ValuesIn(kFields),
                         [](const auto& p) { return std::string(p.param.name); });

// A damaged file may hold a length above the field's capacity (255 fits every byte, so the
// description cannot be damaged this way).
TEST(DamagedLength, ReadsAsTheCapacityAndIsWrittenBackUnchanged) {
  for (const FieldCase& f : kFields) {
    if (f.capacity == 255) continue;
    for (const std::size_t damaged : {f.capacity + 1, std::size_t{255}}) {
      auto bytes = RecordBytes(TPlantRecord{});
      for (std::size_t i = 1; i <= f.capacity + 1 && f.offset + i < RecordSize; ++i)
        bytes[f.offset + i] = static_cast<unsigned char>('a' + i % 26);
      bytes[f.offset] = static_cast<unsigned char>(damaged);
      const TPlantRecord rec = RecordFromBytes(bytes.data());
      const AnsiString text = f.text(rec);
      EXPECT_EQ(text.size(), f.capacity) << f.name << " " << damaged;
      EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(&bytes[f.offset + 1]), f.capacity));
      EXPECT_EQ(RecordBytes(rec), bytes) << f.name << ": the damaged byte is kept";
    }
  }
}

TEST(Characteristics, LineBreaksCountAsTwoCharacters) {
  TPlantRecord rec{};
  // 253 characters and one CR LF: exactly the 255 the field holds.
  const std::string fits = std::string(126, 'a') + "\r\n" + std::string(127, 'b');
  rec.Characteristics.Store(fits);
  EXPECT_EQ(rec.Characteristics.Text(), fits);

  // One character more: the cut falls behind the CR, which stays without its LF.
  const std::string lines = std::string(253, 'a') + "\r\n";
  rec.Characteristics.Store(lines);
  EXPECT_EQ(rec.Characteristics.Text(), std::string(253, 'a') + "\r\n");
  rec.Characteristics.Store("x" + lines);
  EXPECT_EQ(rec.Characteristics.Text(), std::string("x").append(253, 'a') + "\r");
}

TEST(StoreFields, StoresEachTextInItsOwnField) {
  TPlantRecord rec{};
  StoreFields(rec, TPlantFields{"Rosa canina", "Ruža šípová"_ansi, "Rosaceae", "ružovité"_ansi,
                                "Ker.\r\nKvitne v júni."_ansi, std::string(60, 'r')});
  EXPECT_EQ(rec.LatinName.Text(), "Rosa canina");
  EXPECT_EQ(rec.SlovakName.Text(), "Ruža šípová"_ansi);
  EXPECT_EQ(rec.LatinFamily.Text(), "Rosaceae");
  EXPECT_EQ(rec.SlovakFamily.Text(), "ružovité"_ansi);
  EXPECT_EQ(rec.Characteristics.Text(), "Ker.\r\nKvitne v júni."_ansi);
  EXPECT_EQ(rec.FlowerColor.Text(), std::string(50, 'r'));
}

TEST(RecordBytes, WrittenReadAndWrittenAgainGivesTheSameBytesRemnantsIncluded) {
  TPlantRecord rec{};
  StoreFields(rec, TPlantFields{std::string(50, 'L'), std::string(50, 'S'), std::string(30, 'l'),
                                std::string(30, 's'), std::string(255, 'c'), std::string(50, 'f')});
  StoreFields(rec, TPlantFields{"a", "b", "c", "d", "e", "f"});  // remnants behind each length
  const auto first = RecordBytes(rec);
  const TPlantRecord again = RecordFromBytes(first.data());
  EXPECT_EQ(RecordBytes(again), first);
  EXPECT_EQ(again.SlovakName.Text(), "b");
  EXPECT_EQ(first[51 + 2], 'S');
}

}  // namespace
