// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RunVisitor.h"

#include <cstdio>

#include "base/Hex.h"
#include "engine/Operations.h"
#include "engine/PatchRun.h"

namespace engine {

using patchfile::InstructionKind;
using patchfile::Missing;

void RunVisitor::DataBlock(std::uint64_t at, std::size_t) {
  // A data block goes where the last one (or an inserted file, or a reserved slot) ended.
  blockAt_ = at;
  // blockTo_ keeps the starting ROM offset: DataBlockBytes moves InsertPos forward, but a
  // BlockData cut still names where the block's bytes were to go.
  blockTo_ = static_cast<std::uint64_t>(run_.session.InsertPos);
  // When the move fails, DataBlockBytes writes none of this block's bytes and InsertPos stays put.
  blockMoved_ = MoveRom(run_, blockTo_, "data block", at);
}

void RunVisitor::DataBlockBytes(const std::uint8_t* data, std::size_t length) {
  // InsertPos moves only by bytes actually written, so what follows starts right behind them: 16
  // bytes written from 0x1000 leave it at 0x1010.
  if (blockMoved_ && length > 0 && WriteRom(run_, data, length, "data block", blockAt_)) {
    run_.session.InsertPos += static_cast<std::int64_t>(length);
  }
}

void RunVisitor::UnknownInstruction(std::uint64_t offset, std::uint8_t opcode) {
  // Shown as a warning only: nothing goes through Fail, so ErrorPending and FailureCount stay as
  // they were.
  run_.prompts.Message(UnknownInstructionText(opcode, offset), kErrorTitle, engine::Icon::Warning);
}

void RunVisitor::ReserveSlot(std::uint64_t, int slot) {
  ReservePointer(run_, slot);
}

void RunVisitor::InsertFile(std::uint64_t offset, const std::optional<std::string>& title,
                            const std::optional<std::string>& filter) {
  // One past the opcode, the same offset CutShort gives this instruction's cut texts.
  engine::InsertFile(run_, offset + 1, title, filter);
}

void RunVisitor::BlockLength(std::uint64_t offset, InstructionKind kind, std::uint16_t field) {
  // An in-range length records nothing; an out-of-range one names its field as four hex digits.
  if (patchfile::BlockLengthInRange(field)) return;
  const std::string what = "its length " + base::Hex(field, 4) + " is out of range";
  run_.Fail(
      {kind == InstructionKind::RecordBlock ? "record block" : "data block", offset, {}, what, {}});
}

void RunVisitor::CutShort(const patchfile::Cut& cut) {
  switch (cut.missing) {
    case Missing::Instruction:
      // A patch that could not be opened has said so already.
      if (run_.patch.IsOpen()) {
        run_.Fail(
            {"instruction", cut.step, {}, "the patch ends where an instruction should begin", {}});
      }
      return;
    case Missing::BlockLength:
      // kind_ is the kind from the last Instruction call, which tells a record block from a data
      // block here.
      run_.Fail({kind_ == InstructionKind::RecordBlock ? "record block" : "data block",
                 cut.step,
                 {},
                 "the patch ends inside its length",
                 {}});
      return;
    case Missing::Record:
      run_.Fail({"record", cut.step, {}, "the patch ends before the run of records does", {}});
      return;
    case Missing::PointerAddress:
      run_.Fail({"pointer record", cut.step, {}, "the patch ends inside it", {}});
      return;
    case Missing::RecordHead:
      // Address or length cut short: nothing is written, the ROM does not move.
      run_.Fail({"data record", cut.step, {}, "the patch ends inside it", {}});
      return;
    case Missing::RecordData:
      // The head was read whole, so cut.address names the ROM offset the data was to go to.
      run_.Fail({"data record",
                 cut.step,
                 cut.address,
                 "the patch ends inside its " + std::to_string(cut.needed) + " bytes of data",
                 {}});
      return;
    case Missing::Title:
    case Missing::Filter:
      // An insert-file instruction's failures lie behind its opcode, where its texts begin.
      run_.Fail({"insert-file instruction",
                 cut.step + 1,
                 {},
                 cut.missing == Missing::Title ? "the patch ends inside its dialog title"
                                               : "the patch ends inside its file filter",
                 {}});
      return;
    case Missing::BlockData:
      // blockAt_ and blockTo_ from the last DataBlock call name where the block began and where it
      // was going, not cut.step.
      run_.Fail({"data block",
                 blockAt_,
                 blockTo_,
                 "the patch ends before its " + std::to_string(cut.needed) + " bytes do",
                 {}});
      return;
    case Missing::TableAddress:
      // The offset named is cut.at, with the entry cut short out of the table's count, as in entry
      // 3 of 5.
      run_.Fail({"pointer table",
                 cut.at,
                 {},
                 "the patch ends inside entry " + std::to_string(cut.entry) + " of " +
                     std::to_string(cut.entries),
                 {}});
      return;
  }
}

}  // namespace engine
