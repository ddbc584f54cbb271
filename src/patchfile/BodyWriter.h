// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "patchfile/Format.h"

// The bytes of a version-1 patch, as BodyWalker reads them back: header and texts, records,
// blocks and the other instructions. Each piece is appended to a byte vector, or (for block
// heads, written in front of bytes that are already somewhere) returned whole.
namespace patchfile {

// What one piece can hold, and what it costs in bytes of the patch.
inline constexpr std::uint64_t kRecordReach = 0xFF0000;  // a record's address starts below this
inline constexpr std::size_t kRecordDataMax = 510;       // N1 + N2, each at most 255
inline constexpr std::size_t kRecordOverhead = 5;        // three address bytes, two length bytes
inline constexpr std::size_t kBlockMax = 32767;          // a signed 16-bit length
inline constexpr std::size_t kBlockOverhead = 3;         // opcode and length

using ByteVector = std::vector<std::uint8_t>;

// A text and the 0xFF that ends it.
void AppendText(ByteVector& out, std::string_view text);

// "ZQV", version byte 1 and the name, version text, author and comments.
void AppendVersion1Header(ByteVector& out, const std::array<std::string_view, 4>& texts);

// A data record: address (below kRecordReach), then n (at most kRecordDataMax) bytes.
void AppendDataRecord(ByteVector& out, std::uint64_t address, const std::uint8_t* data,
                      std::size_t n);
// The same with n split into its two length bytes as n1 + (n - n1), each at most 255: a run
// reads only their sum, so any split is the same record.
void AppendDataRecord(ByteVector& out, std::uint64_t address, const std::uint8_t* data,
                      std::size_t n, std::uint8_t n1);
// Version 1: a record that does nothing.
void AppendNoOpRecord(ByteVector& out);

// The opcode and length in front of a record block's records or a data block's bytes
// (length at most kBlockMax).
std::array<std::uint8_t, kBlockOverhead> RecordBlockHead(std::size_t length);
std::array<std::uint8_t, kBlockOverhead> DataBlockHead(std::size_t length);

// slot: 1..16.
void AppendReserveSlot(ByteVector& out, int slot);
void AppendInsertFile(ByteVector& out, std::string_view title, std::string_view filter);
// 1..16 ROM addresses below 2^24.
void AppendPointerTable(ByteVector& out, const std::vector<std::uint32_t>& addresses);

}  // namespace patchfile
