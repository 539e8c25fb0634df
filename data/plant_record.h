// SPDX-License-Identifier: GPL-3.0-or-later
// The plant record: six length-prefixed texts, 471 bytes, stored in the data file exactly as
// held in memory.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "base/ansi_text_literal.h"

// A text of at most N single-byte characters in N + 1 bytes: byte 0 is the length, bytes
// 1 ... length the characters; the bytes behind the length carry no meaning but are kept.
template <std::size_t N>
struct ShortText {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t Capacity = N;

  std::array<unsigned char, N + 1> Bytes{};

  // The length in use. A damaged length byte (above the capacity) reads as the capacity.
  std::size_t Length() const { return Bytes[0] > N ? N : Bytes[0]; }

  // The text: the Length() bytes after the length byte.
  AnsiString Text() const {
    return AnsiString(reinterpret_cast<const char*>(Bytes.data() + 1), Length());
  }

  // Stores text cut to its first N bytes; the bytes behind the new length stay as they were.
  void Store(std::string_view text) {
    const std::size_t n = text.size() < N ? text.size() : N;
    Bytes[0] = static_cast<unsigned char>(n);
    for (std::size_t i = 0; i < n; ++i) Bytes[1 + i] = static_cast<unsigned char>(text[i]);
  }
};

struct TPlantRecord {
  ShortText<50> LatinName;
  ShortText<50> SlovakName;
  ShortText<30> LatinFamily;
  ShortText<30> SlovakFamily;
  ShortText<255> Characteristics;  // may hold line breaks, CR LF
  ShortText<50> FlowerColor;       // last in the record, although shown above the description
};

inline constexpr std::size_t RecordSize = 471;

// Records are copied as their bytes: no padding, no pointers, nothing but the six fields.
static_assert(sizeof(TPlantRecord) == RecordSize);
static_assert(std::is_trivially_copyable_v<TPlantRecord>);
static_assert(std::is_standard_layout_v<TPlantRecord>);
static_assert(alignof(TPlantRecord) == 1);
static_assert(offsetof(TPlantRecord, LatinName) == 0);
static_assert(offsetof(TPlantRecord, SlovakName) == 51);
static_assert(offsetof(TPlantRecord, LatinFamily) == 102);
static_assert(offsetof(TPlantRecord, SlovakFamily) == 133);
static_assert(offsetof(TPlantRecord, Characteristics) == 164);
static_assert(offsetof(TPlantRecord, FlowerColor) == 420);

// The six texts that AppendRecord and StoreCurrent store, each cut to its field's capacity.
struct TPlantFields {
  AnsiString LatinName;
  AnsiString SlovakName;
  AnsiString LatinFamily;
  AnsiString SlovakFamily;
  AnsiString Characteristics;
  AnsiString FlowerColor;
};

// Stores the six texts into rec by the cutting rule.
void StoreFields(TPlantRecord& rec, const TPlantFields& fields);

// The record's 471 bytes, and a record made from 471 bytes.
std::array<unsigned char, RecordSize> RecordBytes(const TPlantRecord& rec);
TPlantRecord RecordFromBytes(const unsigned char* bytes);
