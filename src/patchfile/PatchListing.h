// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patchfile/BodyWalker.h"

// What a patch holds, read the way a run reads it, for `zqv-patch info`: which instructions a
// run would execute, in its order, and where it would stop. Nothing is asked and nothing is
// written; a file chosen in an insert dialog is not known here.
//
// A run of identical records, or of identical instructions, is listed once with a count: a patch
// of millions of no-op records gives a listing of a few lines, and the listing can be written
// out as it is read in memory that does not grow with the patch.
namespace patchfile {

// Why a file gives no listing.
enum class ListFailure {
  CannotOpen,  // the file cannot be opened for reading
  NotZqv,      // it does not start with "ZQV"
  BadHeader,   // the header ends early or holds an out-of-range value
};

enum class RecordKind {
  Data,     // A2 A1 A0 N1 N2, then N1 + N2 bytes written at that ROM address
  Pointer,  // version 0: FF A2 A1 A0, the target address written there
  NoOp,     // version 1: a lone FF
};

// A record read whole. One that is cut short writes nothing and shows only in CutShort.
struct ListedRecord {
  std::uint64_t offset = 0;  // where its first byte lies in the patch
  RecordKind kind = RecordKind::Data;
  std::uint32_t address = 0;     // Data and Pointer
  std::uint32_t dataLength = 0;  // Data: N1 + N2

  // How many records in a row this one stands for: each the same kind with the same address
  // and length, so the same size; the last of them starts at lastOffset. The data bytes of
  // data records are not compared (the listing never shows them).
  std::uint64_t repeat = 1;
  std::uint64_t lastOffset = 0;

  // The same record apart from where it lies and how often it repeats.
  bool SameAs(const ListedRecord& other) const {
    return kind == other.kind && address == other.address && dataLength == other.dataLength;
  }
};

// One version-1 instruction a run executes. An instruction whose opcode was read is executed
// even when the bytes after it are cut short; its fields then hold what was read.
struct ListedInstruction {
  std::uint64_t offset = 0;  // where its opcode lies in the patch
  std::uint8_t opcode = 0;
  InstructionKind kind = InstructionKind::Unknown;

  int slot = 0;  // ReserveSlot: 1..16

  // RecordBlock and DataBlock: the two length bytes as they stand (big-endian), when read.
  std::optional<std::uint16_t> lengthField;
  // The length counts; a value of 0x8000 or more is out of range, and the run then goes on with
  // the bytes behind the length as instructions.
  bool LengthInRange() const { return lengthField && BlockLengthInRange(*lengthField); }

  std::vector<ListedRecord> records;  // RecordBlock: the records the run reads, in order

  // PointerTable: addresses the opcode asks for
  int TableSize() const { return DecodeOpcode(opcode).count; }
  std::vector<std::uint32_t> addresses;  // PointerTable: the addresses read

  // InsertFile: the dialog title and filter as raw bytes (at most kMaxShownTextBytes each), each
  // when it was read to its 0xFF. The filter is the one in the patch; the dialog shows "*.*" at
  // its end as "All files|*.*".
  std::optional<std::string> title;
  std::optional<std::string> filter;

  // How many instructions in a row this one stands for: each of `size` bytes and listed the
  // same apart from offsets (a record block's records included); the last starts at
  // lastOffset. The records listed are those of the first.
  std::uint64_t repeat = 1;
  std::uint64_t lastOffset = 0;
  std::uint64_t size = 0;  // bytes from the opcode to the next instruction
};

struct CutShort {
  std::uint64_t offset = 0;  // the instruction, record or data block whose bytes ran out
  Missing missing = Missing::Instruction;
  std::string what;  // for people, e.g. "record data: 12 bytes needed, 3 left"
};

struct PatchListing {
  std::uint64_t patchLength = 0;

  std::uint8_t versionByte = 0;  // as in the file
  // Above 1: the window asks whether to read the patch as version 1; the listing does so.
  bool UnknownVersion() const { return versionByte > 1; }
  int ReadAs() const { return versionByte == 0 ? 0 : 1; }

  // Raw bytes, at most kMaxShownTextBytes each; DisplayText makes them readable.
  std::string name;
  std::string versionText;
  std::string author;
  std::string comments;

  std::uint64_t bodyStart = 0;  // right behind the fourth text's 0xFF

  // Version 0 only: the header values, the records, and the data block.
  std::int32_t recordAreaEnd = 0;
  std::int32_t dataLength = 0;
  std::vector<ListedRecord> records;
  // Where the data block is read from; nothing when the records were cut short, since a run
  // then writes no data.
  std::optional<std::uint64_t> dataBlockOffset;

  std::vector<ListedInstruction> instructions;  // version 1 only

  // Where a run stops reading; bytes from here to patchLength are never read (a single last
  // byte of a version-1 body, or whatever follows a version-0 data block).
  std::uint64_t endOffset = 0;
  std::optional<CutShort> cutShort;  // the first read that ran past the end; the run stops there
};

// Takes a listing piece by piece as the patch is read, runs of identical records and
// instructions already folded into one.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  // The header fields of listing; its records, instructions and end are not known yet.
  virtual void Header(const PatchListing& listing) = 0;
  // A version-0 record.
  virtual void Record(const ListedRecord& record) = 0;
  // A version-1 instruction, with its records.
  virtual void Instruction(const ListedInstruction& step) = 0;
  // The rest: the version-0 data block, the end and where the patch is cut short.
  virtual void End(const PatchListing& listing) = 0;
};

// Lists the patch at path into sink and returns true; or returns false (and the reason in
// *failure, when given) without a call of the sink, when the file has no readable header.
[[nodiscard]] bool ListPatch(const std::string& path, ListingSink& sink,
                             ListFailure* failure = nullptr);

// Lists the patch at path whole, in memory, or gives nothing (and the reason in *failure).
std::optional<PatchListing> ListPatch(const std::string& path, ListFailure* failure = nullptr);

// ----- Rendering (ListingRender.cpp).

// Where rendered listings go, piece by piece.
using ListingOutput = std::function<void(std::string_view)>;

// Sinks that render the listing as it comes: as text (header lines, then one line per
// instruction or record, offsets as 0x%08X), or as one JSON object (offsets and lengths are
// numbers, texts decoded as DisplayText) followed by a line break when lineBreakAtEnd.
std::unique_ptr<ListingSink> TextListing(ListingOutput out);
std::unique_ptr<ListingSink> JsonListing(ListingOutput out, bool lineBreakAtEnd = true);

// A patch text (or any text from a patch or ROM) as the window shows it: Windows-1252, as UTF-8.
std::string DisplayText(std::string_view raw);

// "1 byte", "12 bytes": how the listing counts bytes, in its lines and in what a cut short
// misses.
std::string ByteCount(std::uint64_t count);

// A listing held in memory, rendered as the sinks above render it.
std::string ListingText(const PatchListing& listing);
std::string ListingJson(const PatchListing& listing);

}  // namespace patchfile
