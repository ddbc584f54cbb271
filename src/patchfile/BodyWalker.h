// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/ReadStream.h"
#include "patchfile/Format.h"
#include "patchfile/PatchOpener.h"

// The one reader of a patch body. A run applies a patch and `zqv-patch info` lists one, and both
// must read exactly the same bytes in exactly the same order, so they share this walker and
// differ only in what they do with what it reads: each is a BodyVisitor.
//
// The body is read strictly forward and never stops early on its own: a step whose bytes run out
// is reported (BodyVisitor::CutShort) and the walk goes on as a run goes on, which past the end
// of the patch means that every later read fails at once.
namespace patchfile {

// What an opcode of a version-1 body means. Decided here and nowhere else.
enum class InstructionKind {
  InsertFile,
  ReserveSlot,
  RecordBlock,
  DataBlock,
  PointerTable,
  Unknown
};

struct DecodedOpcode {
  InstructionKind kind = InstructionKind::Unknown;
  int count = 0;  // ReserveSlot: the slot (1..16); PointerTable: how many addresses (1..16)
};

constexpr DecodedOpcode DecodeOpcode(std::uint8_t opcode) {
  if (opcode == kOpInsertFile) return {InstructionKind::InsertFile, 0};
  if (opcode >= kOpReserveFirst && opcode <= kOpReserveLast) {
    return {InstructionKind::ReserveSlot, opcode - kOpReserveFirst + 1};
  }
  if (opcode == kOpRecordBlock) return {InstructionKind::RecordBlock, 0};
  if (opcode == kOpDataBlock) return {InstructionKind::DataBlock, 0};
  if (opcode >= kOpTableFirst) return {InstructionKind::PointerTable, opcode - kOpTableFirst + 1};
  return {InstructionKind::Unknown, 0};
}

// A 24-bit big-endian ROM address, as records and pointer tables hold it.
constexpr std::uint32_t Address24(std::uint8_t a2, std::uint8_t a1, std::uint8_t a0) {
  return (std::uint32_t{a2} << 16) | (std::uint32_t{a1} << 8) | a0;
}

// A block's length field counts only below 0x8000; above, the run reads the bytes behind it as
// instructions.
constexpr bool BlockLengthInRange(std::uint16_t field) {
  return field < 0x8000;
}

// Which read ran past the end of the patch.
enum class Missing {
  Instruction,     // the body holds no byte at all
  BlockLength,     // the two length bytes of a record or data block
  Record,          // the first byte of a record
  RecordHead,      // the A1 A0 N1 N2 behind a data record's first byte
  PointerAddress,  // the three address bytes of a version-0 pointer record
  RecordData,      // a data record's N1 + N2 bytes
  Title,           // an insert dialog title: no 0xFF before the end
  Filter,          // an insert dialog filter: no 0xFF before the end
  BlockData,       // the bytes of a data block
  TableAddress,    // an address of a pointer table
};

// A read that ran past the end of the patch.
struct Cut {
  Missing missing = Missing::Instruction;
  // The instruction or record whose bytes ran out; for a version-0 data block, where its bytes
  // begin.
  std::uint64_t step = 0;
  std::uint64_t at = 0;       // where the read that ran out began
  std::uint64_t needed = 0;   // bytes it needed (a text: none known)
  std::uint64_t left = 0;     // bytes the patch still held when it began
  std::uint32_t address = 0;  // RecordData: the record's ROM address
  int entry = 0;              // TableAddress: which address (from 1) ...
  int entries = 0;            // ... of how many
};

// What the walker finds, in the order it reads it. A visitor that needs no data bytes (the
// listing) says so and gets none: they are skipped, which ends exactly as reading them would.
class BodyVisitor {
 public:
  virtual ~BodyVisitor() = default;

  // Whether DataRecord and DataBlockBytes are handed the bytes (else a null pointer).
  virtual bool WantsData() const { return true; }

  // ----- Records: version 0's record area and version 1's record blocks.
  // Version 1 only: a lone 0xFF, which does nothing.
  virtual void NoOpRecord(std::uint64_t offset) = 0;
  // Version 0: 0xFF A2 A1 A0, the target address to be written at address.
  virtual void PointerRecord(std::uint64_t offset, std::uint32_t address) = 0;
  // A data record's address and length, read before its data.
  virtual void DataRecordHead(std::uint64_t offset, std::uint32_t address, std::size_t length) = 0;
  // The data record whole.
  virtual void DataRecord(std::uint64_t offset, std::uint32_t address, const std::uint8_t* data,
                          std::size_t length) = 0;

  // ----- Data blocks: version 0's one after its records, version 1's instructions.
  // Before its bytes are read: at is where they begin.
  virtual void DataBlock(std::uint64_t at, std::size_t length) = 0;
  virtual void DataBlockBytes(const std::uint8_t* data, std::size_t length) = 0;

  // ----- Version-1 instructions. Each opens with Instruction and closes with InstructionEnd;
  // its operands, records and any cut come between.
  virtual void Instruction(std::uint64_t offset, std::uint8_t opcode, DecodedOpcode decoded) = 0;
  virtual void UnknownInstruction(std::uint64_t offset, std::uint8_t opcode) = 0;
  virtual void ReserveSlot(std::uint64_t offset, int slot) = 0;
  // After its texts are read, or cut short (each nothing when not read to its 0xFF).
  virtual void InsertFile(std::uint64_t offset, const std::optional<std::string>& title,
                          const std::optional<std::string>& filter) = 0;
  // The two length bytes of a record or data block as they stand, in range or not.
  virtual void BlockLength(std::uint64_t offset, InstructionKind kind, std::uint16_t field) = 0;
  // One address of a pointer table; at is where its three bytes lie.
  virtual void TableEntry(std::uint64_t at, std::uint32_t address) = 0;
  // next: where the next instruction begins.
  virtual void InstructionEnd(std::uint64_t offset, std::uint64_t next) = 0;

  virtual void CutShort(const Cut& cut) = 0;
};

// How the header says the body is to be read.
struct BodyShape {
  int readAs = 1;                  // 0 or 1
  std::int32_t recordAreaEnd = 0;  // version 0
  std::int32_t dataLength = 0;     // version 0
  std::uint64_t bodyStart = 0;
};

// The bytes of a version-0 record area: recordAreaEnd counts from two bytes before the body.
constexpr std::int64_t RecordAreaBytes(std::int32_t recordAreaEnd, std::uint64_t bodyStart) {
  return std::int64_t{recordAreaEnd} - static_cast<std::int64_t>(bodyStart) - 2;
}

// Reads the body from the stream's offset (the body's start) and hands what it reads to
// the visitor. A template so that the run's visitor, a final class, is called directly: a run
// of millions of records pays no virtual call per record. WalkBody(stream, shape, BodyVisitor&)
// serves any other visitor.
template <class Visitor>
class BodyWalker {
 public:
  BodyWalker(fileio::ReadStream& patch, Visitor& visitor) : patch_(patch), visitor_(visitor) {}

  void Walk(const BodyShape& shape) {
    if (shape.readAs == 0) {
      Version0(RecordAreaBytes(shape.recordAreaEnd, shape.bodyStart), shape.dataLength);
    } else {
      Version1();
    }
  }

 private:
  void Version0(std::int64_t recordBytes, std::int64_t dataLength) {
    // The data block is read also behind records cut short, as a run reads it.
    Records(recordBytes, false);
    const std::uint64_t at = patch_.Offset();
    DataBlock(at, at, static_cast<std::size_t>(dataLength > 0 ? dataLength : 0));
  }

  void Version1() {
    // The first instruction is always read; the stream ends when at most one byte is left.
    do {
      const std::uint64_t offset = patch_.Offset();
      if (auto opcode = patch_.ReadByte()) {
        Instruction(offset, *opcode);
      } else {
        visitor_.CutShort(
            Cut{.missing = Missing::Instruction, .step = offset, .at = offset, .needed = 1});
      }
    } while (patch_.Offset() + 1 < patch_.Length());
  }

  void Instruction(std::uint64_t offset, std::uint8_t opcode) {
    const DecodedOpcode decoded = DecodeOpcode(opcode);
    visitor_.Instruction(offset, opcode, decoded);
    switch (decoded.kind) {
      case InstructionKind::InsertFile:
        InsertFile(offset);
        break;
      case InstructionKind::ReserveSlot:
        visitor_.ReserveSlot(offset, decoded.count);
        break;
      case InstructionKind::RecordBlock:
      case InstructionKind::DataBlock:
        Block(offset, decoded.kind);
        break;
      case InstructionKind::PointerTable:
        PointerTable(offset, decoded.count);
        break;
      case InstructionKind::Unknown:
        visitor_.UnknownInstruction(offset, opcode);
        break;
    }
    visitor_.InstructionEnd(offset, patch_.Offset());
  }

  void InsertFile(std::uint64_t offset) {
    // A title cut short leaves the filter unread.
    std::uint64_t at = patch_.Offset();
    std::uint64_t left = patch_.Remaining();
    std::optional<std::string> title = ReadPatchText(patch_);
    std::optional<std::string> filter;
    if (!title) {
      visitor_.CutShort(Cut{.missing = Missing::Title, .step = offset, .at = at, .left = left});
    } else {
      at = patch_.Offset();
      left = patch_.Remaining();
      filter = ReadPatchText(patch_);
      if (!filter) {
        visitor_.CutShort(Cut{.missing = Missing::Filter, .step = offset, .at = at, .left = left});
      }
    }
    visitor_.InsertFile(offset, title, filter);
  }

  void Block(std::uint64_t offset, InstructionKind kind) {
    const std::uint64_t left = patch_.Remaining();
    const auto high = patch_.ReadByte();
    const auto low = high ? patch_.ReadByte() : std::nullopt;
    if (!low) {
      visitor_.CutShort(Cut{.missing = Missing::BlockLength,
                            .step = offset,
                            .at = offset + 1,
                            .needed = 2,
                            .left = left});
      return;
    }
    const auto field = static_cast<std::uint16_t>(*high << 8 | *low);
    visitor_.BlockLength(offset, kind, field);
    std::int32_t length = 0;
    if (!ToSigned16(*high, *low, length)) return;  // the run goes on behind the length bytes
    if (kind == InstructionKind::RecordBlock) {
      Records(length, true);
    } else {
      DataBlock(offset, patch_.Offset(), static_cast<std::size_t>(length));
    }
  }

  void PointerTable(std::uint64_t offset, int count) {
    for (int entry = 1; entry <= count; ++entry) {
      const std::uint64_t at = patch_.Offset();
      const std::uint64_t left = patch_.Remaining();
      std::uint8_t address[3];
      if (!patch_.ReadExact(address, sizeof address)) {
        // An entry cut short has no sound address; the table ends here.
        visitor_.CutShort(Cut{.missing = Missing::TableAddress,
                              .step = offset,
                              .at = at,
                              .needed = 3,
                              .left = left,
                              .entry = entry,
                              .entries = count});
        return;
      }
      visitor_.TableEntry(at, Address24(address[0], address[1], address[2]));
    }
  }

  // A run of records spanning length bytes from the read offset: the first record is always
  // read (also for a length of 0 or less), and each is read whole even where it reaches past
  // the span. A record cut short ends the run.
  void Records(std::int64_t length, bool version1) {
    const auto end = static_cast<std::int64_t>(patch_.Offset()) + length;
    do {
      const std::uint64_t at = patch_.Offset();
      const auto first = patch_.ReadByte();
      if (!first) {
        visitor_.CutShort(Cut{.missing = Missing::Record, .step = at, .at = at, .needed = 1});
        return;
      }
      std::uint64_t left = patch_.Remaining();
      if (*first == kPointerRecordMark) {
        if (version1) {
          visitor_.NoOpRecord(at);
          continue;
        }
        const std::uint8_t* address = patch_.ReadView(3);
        if (!address) {
          visitor_.CutShort(Cut{.missing = Missing::PointerAddress,
                                .step = at,
                                .at = at + 1,
                                .needed = 3,
                                .left = left});
          return;
        }
        visitor_.PointerRecord(at, Address24(address[0], address[1], address[2]));
        continue;
      }

      // A data record: A2 (the first byte) A1 A0 N1 N2, then N1 + N2 bytes.
      const std::uint8_t* head = patch_.ReadView(4);
      if (!head) {
        visitor_.CutShort(Cut{
            .missing = Missing::RecordHead, .step = at, .at = at + 1, .needed = 4, .left = left});
        return;
      }
      const std::size_t count = std::size_t{head[2]} + head[3];
      const std::uint32_t address = Address24(*first, head[0], head[1]);
      visitor_.DataRecordHead(at, address, count);
      const std::uint64_t dataAt = patch_.Offset();
      left = patch_.Remaining();
      const std::uint8_t* data = nullptr;
      bool read;
      if (visitor_.WantsData()) {
        // Straight from the stream's buffer: a record is far shorter than what it serves.
        data = patch_.ReadView(count);
        read = data != nullptr;
      } else {
        read = patch_.Skip(count);
      }
      if (!read) {
        visitor_.CutShort(Cut{.missing = Missing::RecordData,
                              .step = at,
                              .at = dataAt,
                              .needed = count,
                              .left = left,
                              .address = address});
        return;
      }
      visitor_.DataRecord(at, address, data, count);
    } while (static_cast<std::int64_t>(patch_.Offset()) < end);
  }

  void DataBlock(std::uint64_t step, std::uint64_t at, std::size_t count) {
    visitor_.DataBlock(at, count);
    const std::uint64_t left = patch_.Remaining();
    const std::uint8_t* data = nullptr;
    bool read;
    if (!visitor_.WantsData()) {
      read = patch_.Skip(count);
    } else if (count <= fileio::ReadStream::kMaxView) {
      // A version-1 block holds at most 32767 bytes, which the read buffer serves whole.
      data = patch_.ReadView(count);
      read = data != nullptr;
    } else {
      if (scratch_.size() < count) scratch_.resize(count);
      read = patch_.ReadExact(scratch_.data(), count);
      data = scratch_.data();
    }
    if (!read) {
      visitor_.CutShort(Cut{
          .missing = Missing::BlockData, .step = step, .at = at, .needed = count, .left = left});
      return;
    }
    visitor_.DataBlockBytes(data, count);
  }

  fileio::ReadStream& patch_;
  Visitor& visitor_;
  // A version-0 data block longer than the read buffer serves is read here.
  std::vector<std::uint8_t> scratch_;
};

template <class Visitor>
void WalkBody(fileio::ReadStream& patch, const BodyShape& shape, Visitor& visitor) {
  BodyWalker<Visitor>(patch, visitor).Walk(shape);
}

// For visitors known only by their interface.
void WalkBody(fileio::ReadStream& patch, const BodyShape& shape, BodyVisitor& visitor);

}  // namespace patchfile
