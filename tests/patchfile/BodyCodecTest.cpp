// SPDX-License-Identifier: GPL-3.0-or-later
// The body walker and the writer beside it: what the writer writes the walker reads back
// piece by piece, and a body cut short is reported where its bytes run out.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fileio/ReadStream.h"
#include "patchfile/BodyWalker.h"
#include "patchfile/BodyWriter.h"
#include "patchfile/PatchOpener.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;
using patchfile::BodyShape;
using patchfile::Cut;
using patchfile::DecodedOpcode;
using patchfile::InstructionKind;
using patchfile::Missing;

// Formats a value as uppercase hex with no leading zeros and no prefix, so 0x0C gives "C" and 0
// gives "0"; the expected traces below are written in this form, and 24 chars hold the 16 digits
// of any 64-bit value.
std::string HexOf(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Writes down every call, so that a walk reads as one line per piece.
class Trace final : public patchfile::BodyVisitor {
 public:
  // One string per visitor call, in the order the walker made the calls; the tests compare the
  // whole vector, so an extra, missing or reordered call fails them.
  std::vector<std::string> lines;

  void NoOpRecord(std::uint64_t offset) override { Add("noop @" + HexOf(offset)); }
  void PointerRecord(std::uint64_t offset, std::uint32_t address) override {
    Add("pointer @" + HexOf(offset) + " " + HexOf(address));
  }
  void DataRecordHead(std::uint64_t offset, std::uint32_t address, std::size_t length) override {
    Add("head @" + HexOf(offset) + " " + HexOf(address) + " n=" + std::to_string(length));
  }
  void DataRecord(std::uint64_t offset, std::uint32_t, const std::uint8_t* data,
                  std::size_t length) override {
    // The address is left out because the head line just before it already shows it.
    Add("record @" + HexOf(offset) + " " + Bytes(data, length));
  }
  void DataBlock(std::uint64_t at, std::size_t length) override {
    Add("block @" + HexOf(at) + " n=" + std::to_string(length));
  }
  void DataBlockBytes(const std::uint8_t* data, std::size_t length) override {
    Add("bytes " + Bytes(data, length));
  }
  void Instruction(std::uint64_t offset, std::uint8_t opcode, DecodedOpcode) override {
    Add("op @" + HexOf(offset) + " " + HexOf(opcode));
  }
  void UnknownInstruction(std::uint64_t, std::uint8_t) override { Add("unknown"); }
  void ReserveSlot(std::uint64_t, int slot) override { Add("slot " + std::to_string(slot)); }
  // An absent title or filter prints as "-", so "insert - -" in the cut cases means the walker
  // reported the instruction with neither text read.
  void InsertFile(std::uint64_t, const std::optional<std::string>& title,
                  const std::optional<std::string>& filter) override {
    Add("insert " + title.value_or("-") + " " + filter.value_or("-"));
  }
  void BlockLength(std::uint64_t, InstructionKind, std::uint16_t field) override {
    Add("length " + HexOf(field));
  }
  void TableEntry(std::uint64_t at, std::uint32_t address) override {
    Add("entry @" + HexOf(at) + " " + HexOf(address));
  }
  void InstructionEnd(std::uint64_t, std::uint64_t next) override {
    Add("end next=" + HexOf(next));
  }
  // The Missing kind prints as its integer value, so the expected "cut N" lines depend on the
  // order of that enum's values; step and at are hex, needed and left decimal.
  void CutShort(const Cut& cut) override {
    Add("cut " + std::to_string(static_cast<int>(cut.missing)) + " step=" + HexOf(cut.step) +
        " at=" + HexOf(cut.at) + " needed=" + std::to_string(cut.needed) +
        " left=" + std::to_string(cut.left));
  }

 private:
  // Bytes are space-separated with no padding; no bytes give an empty string, which is why an
  // empty version-0 block traces as "bytes " with a trailing space.
  static std::string Bytes(const std::uint8_t* data, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? " " : "") + HexOf(data[i]);
    return text;
  }
  void Add(std::string line) { lines.push_back(std::move(line)); }
};

class BodyCodecTest : public ::testing::Test {
 protected:
  // Walks a whole patch file from its body on, as its header says.
  std::vector<std::string> Walk(const Bytes& patch) {
    fileio::ReadStream stream(dir.Write("p.zqv", patch));
    // ReadPatchHeader reads on from offset 3, and the walk then goes on from wherever the header
    // reading leaves the stream.
    EXPECT_TRUE(stream.Skip(3));  // the magic
    const auto header = patchfile::ReadPatchHeader(stream, false);
    if (!header) {
      ADD_FAILURE() << "no header";
      return {};
    }
    Trace trace;
    // A version byte of 0 selects body shape 0 and any other value selects shape 1.
    patchfile::WalkBody(stream,
                        BodyShape{header->versionByte == 0 ? 0 : 1, header->recordAreaEnd,
                                  header->dataLength, header->bodyStart},
                        trace);
    return trace.lines;
  }
  TempDir dir;
};

TEST_F(BodyCodecTest, WhatTheWriterWritesTheWalkerReadsBackInOrder) {
  patchfile::ByteVector patch;
  patchfile::AppendVersion1Header(patch, {"N", "", "", ""});  // the body starts at 0x09
  patchfile::ByteVector records;
  const std::uint8_t two[] = {0xAA, 0xBB};
  patchfile::AppendDataRecord(records, 0x123456, two, 2);
  patchfile::AppendNoOpRecord(records);
  // The head is built from the records' size only after both records are appended; here 8 bytes: a
  // data record of 7 (0xC to 0x12) and a one-byte no-op at 0x13.
  const auto recordHead = patchfile::RecordBlockHead(records.size());
  patch.insert(patch.end(), recordHead.begin(), recordHead.end());
  patch.insert(patch.end(), records.begin(), records.end());
  const auto dataHead = patchfile::DataBlockHead(1);
  patch.insert(patch.end(), dataHead.begin(), dataHead.end());
  patch.push_back(0x77);
  // Slot n is written as opcode 0x40 + n - 1, so 16 gives 0x4F, as OpcodesMeanOneThingEach also
  // pins.
  patchfile::AppendReserveSlot(patch, 16);
  patchfile::AppendInsertFile(patch, "T", "F");
  patchfile::AppendPointerTable(patch, {0x000010, 0xABCDEF});
  patch.push_back(0x00);  // a last byte is never read

  // Offsets traced: the record block opcode sits at 9 with a big-endian two-byte length at A, so
  // records start at C and the block ends at 0x14; the data block's opcode, length and one byte
  // end at 0x18; the insert instruction spends 1 + 4 bytes for its two one-letter texts; the F1
  // table holds two three-byte entries.
  EXPECT_EQ(
      Walk(patch),
      (std::vector<std::string>{
          "op @9 80",    "length 8",     "head @C 123456 n=2", "record @C AA BB", "noop @13",
          "end next=14",  //
          "op @14 81",   "length 1",     "block @17 n=1",      "bytes 77",        "end next=18",
          "op @18 4F",   "slot 16",      "end next=19",  //
          "op @19 0",    "insert T F",   "end next=1E",  //
          "op @1E F1",   "entry @1F 10", "entry @22 ABCDEF",   "end next=25"}));
}

// The cases sit on the edges of each opcode range, the first and last opcode of each kind and the
// unknown ones just outside; count is 0 for kinds that carry none.
TEST_F(BodyCodecTest, OpcodesMeanOneThingEach) {
  struct Case {
    std::uint8_t opcode;
    InstructionKind kind;
    int count;
  };
  const Case cases[] = {
      {0x00, InstructionKind::InsertFile, 0},    {0x01, InstructionKind::Unknown, 0},
      {0x3F, InstructionKind::Unknown, 0},       {0x40, InstructionKind::ReserveSlot, 1},
      {0x4F, InstructionKind::ReserveSlot, 16},  {0x50, InstructionKind::Unknown, 0},
      {0x7F, InstructionKind::Unknown, 0},       {0x80, InstructionKind::RecordBlock, 0},
      {0x81, InstructionKind::DataBlock, 0},     {0x82, InstructionKind::Unknown, 0},
      {0xEF, InstructionKind::Unknown, 0},       {0xF0, InstructionKind::PointerTable, 1},
      {0xFF, InstructionKind::PointerTable, 16},
  };
  for (const Case& c : cases) {
    const DecodedOpcode decoded = patchfile::DecodeOpcode(c.opcode);
    EXPECT_EQ(decoded.kind, c.kind) << HexOf(c.opcode);
    EXPECT_EQ(decoded.count, c.count) << HexOf(c.opcode);
  }
}

// step is where the instruction or record being read began, at is where the missing piece starts;
// needed is 0 for texts, which run to a terminator rather than a byte count.
TEST_F(BodyCodecTest, ABodyCutShortIsReportedWhereItsBytesRunOutAndTheWalkGoesOnAsARunDoes) {
  struct Case {
    const char* what;
    Bytes patch;
    // The whole walk expected for the case, cut line included.
    std::vector<std::string> trace;
  };
  // Version 1 bodies start at 0x08, version 0 bodies at 0x0C.
  const Case cases[] = {
      {"no body", Patch1({}), {"cut 0 step=8 at=8 needed=1 left=0"}},
      {"block length",
       Patch1(Hex("80 00")),
       {"op @8 80", "cut 1 step=8 at=9 needed=2 left=1", "end next=A"}},
      {"record head",
       Patch1(Hex("80 00 05 00 10 00")),
       {"op @8 80", "length 5", "cut 3 step=B at=C needed=4 left=2", "end next=E"}},
      {"record data",
       Patch1(Hex("80 00 05 00 10 00 02 01 AA")),
       {"op @8 80", "length 5", "head @B 1000 n=3", "cut 5 step=B at=10 needed=3 left=1",
        "end next=11"}},
      {"title",
       Patch1(Hex("00 41 42")),
       {"op @8 0", "cut 6 step=8 at=9 needed=0 left=2", "insert - -", "end next=B"}},
      {"filter",
       Patch1(Join({Hex("00"), Text("T"), Hex("46")})),
       {"op @8 0", "cut 7 step=8 at=B needed=0 left=1", "insert T -", "end next=C"}},
      {"data block",
       Patch1(Hex("81 00 04 01 02")),
       {"op @8 81", "length 4", "block @B n=4", "cut 8 step=8 at=B needed=4 left=2", "end next=D"}},
      {"table entry",
       Patch1(Hex("F1 00 00 01 02 03")),
       {"op @8 F1", "entry @9 1", "cut 9 step=8 at=C needed=3 left=2", "end next=E"}},
      {"out-of-range length read on as instructions",
       Patch1(Hex("81 80 00 42 00")),
       {"op @8 81", "length 8000", "end next=B", "op @B 42", "slot 3", "end next=C"}},
      // Version 0: records cut short, and the data block read behind them all the same.
      {"version-0 pointer record",
       Patch0(0x12, 0, Hex("FF 00 01")),
       {"cut 4 step=C at=D needed=3 left=2", "block @F n=0", "bytes "}},
      {"version-0 data block",
       Patch0(0x0E, 3, Hex("FF 00 01 02 AB CD")),
       {"pointer @C 102", "block @10 n=3", "cut 8 step=10 at=10 needed=3 left=2"}},
  };
  // After a cut the instruction still ends, with next at the file's end; a length past the file's
  // end is not a cut: the walk resumes right behind the length field, as the 8000 case shows with
  // "42" read as slot 3.
  for (const Case& c : cases) EXPECT_EQ(Walk(c.patch), c.trace) << c.what;
}

}  // namespace
