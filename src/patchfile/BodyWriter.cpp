// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/BodyWriter.h"

#include <algorithm>

namespace patchfile {
namespace {

// Opcode, then the length high byte first; only its low 16 bits are kept, so 300 gives 80 01 2C
// for a record block.
std::array<std::uint8_t, kBlockOverhead> BlockHead(std::uint8_t opcode, std::size_t length) {
  return {opcode, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Keeps the low 24 bits, high byte first: 0x123456 is appended as 12 34 56.
void AppendAddress24(ByteVector& out, std::uint64_t address) {
  out.push_back(static_cast<std::uint8_t>(address >> 16));
  out.push_back(static_cast<std::uint8_t>(address >> 8));
  out.push_back(static_cast<std::uint8_t>(address));
}

}  // namespace

// The text's bytes go in as they stand, with no escaping, ahead of the terminator.
void AppendText(ByteVector& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(kTextTerminator);
}

// The magic fills bytes 0 to 2 and the version byte lands at kVersionOffset; the four texts follow
// in the array's order, each closed by its own 0xFF.
void AppendVersion1Header(ByteVector& out, const std::array<std::string_view, 4>& texts) {
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.push_back(1);
  for (std::string_view text : texts) AppendText(out, text);
}

// For n = 300 this gives N1 = 255 and N2 = 45; for n = 100, N1 = 100 and N2 = 0.
void AppendDataRecord(ByteVector& out, std::uint64_t address, const std::uint8_t* data,
                      std::size_t n) {
  // The length is the sum of two bytes: the first takes all it can.
  AppendDataRecord(out, address, data, n, static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)));
}

// n1 must not exceed n, and n - n1 must fit in a byte, or the second length byte wraps and the
// record reads back with another length.
void AppendDataRecord(ByteVector& out, std::uint64_t address, const std::uint8_t* data,
                      std::size_t n, std::uint8_t n1) {
  // The head goes in whole, in one insert: a large patch is made of hundreds of thousands of
  // records.
  const std::uint8_t head[kRecordOverhead] = {
      static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
      static_cast<std::uint8_t>(address), n1, static_cast<std::uint8_t>(n - n1)};
  out.insert(out.end(), head, head + kRecordOverhead);
  out.insert(out.end(), data, data + n);
}

// In version 1 a record whose first byte is this mark is read as a lone byte that does nothing.
void AppendNoOpRecord(ByteVector& out) {
  out.push_back(kPointerRecordMark);
}

std::array<std::uint8_t, kBlockOverhead> RecordBlockHead(std::size_t length) {
  return BlockHead(kOpRecordBlock, length);
}

std::array<std::uint8_t, kBlockOverhead> DataBlockHead(std::size_t length) {
  return BlockHead(kOpDataBlock, length);
}

// Slot 1 gives 0x40 and slot 16 gives 0x4F.
void AppendReserveSlot(ByteVector& out, int slot) {
  out.push_back(static_cast<std::uint8_t>(kOpReserveFirst + slot - 1));
}

void AppendInsertFile(ByteVector& out, std::string_view title, std::string_view filter) {
  out.push_back(kOpInsertFile);
  AppendText(out, title);
  AppendText(out, filter);
}

// The opcode carries the count: three addresses give 0xF2, sixteen give 0xFF.
void AppendPointerTable(ByteVector& out, const std::vector<std::uint32_t>& addresses) {
  out.push_back(static_cast<std::uint8_t>(kOpTableFirst + addresses.size() - 1));
  for (std::uint32_t address : addresses) AppendAddress24(out, address);
}

}  // namespace patchfile
