// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/RomAccess.h"
#include "engine/RunContext.h"
#include "engine/TargetAddress.h"
#include "patchfile/BodyWalker.h"

namespace engine {

// A run: what the body walker reads, applied to the ROM. A failing step is recorded and
// skipped, and the walk goes on.
class RunVisitor final : public patchfile::BodyVisitor {
 public:
  explicit RunVisitor(RunContext& run) : run_(run) {}

  // Records: the hot path of most patches, so defined here, where the walker's loop inlines
  // them.
  void NoOpRecord(std::uint64_t) override {}
  void PointerRecord(std::uint64_t offset, std::uint32_t address) override {
    WriteTargetPointer(address, "pointer record", offset);
  }
  void DataRecordHead(std::uint64_t offset, std::uint32_t address, std::size_t) override {
    // The ROM moves before the data is read, so a bad address is recorded before data cut
    // short.
    recordMoved_ = MoveRom(run_, address, "data record", offset);
  }
  void DataRecord(std::uint64_t offset, std::uint32_t, const std::uint8_t* data,
                  std::size_t length) override {
    // The data goes from the patch's read buffer straight into the ROM image: one copy per
    // record, no staging.
    // A failed write is the run's, recorded by WriteRom; nothing follows it here.
    if (recordMoved_ && length > 0) (void)WriteRom(run_, data, length, "data record", offset);
  }

  void DataBlock(std::uint64_t at, std::size_t length) override;
  void DataBlockBytes(const std::uint8_t* data, std::size_t length) override;

  void Instruction(std::uint64_t, std::uint8_t, patchfile::DecodedOpcode decoded) override {
    kind_ = decoded.kind;
  }
  void UnknownInstruction(std::uint64_t offset, std::uint8_t opcode) override;
  void ReserveSlot(std::uint64_t offset, int slot) override;
  void InsertFile(std::uint64_t offset, const std::optional<std::string>& title,
                  const std::optional<std::string>& filter) override;
  void BlockLength(std::uint64_t offset, patchfile::InstructionKind kind,
                   std::uint16_t field) override;
  void TableEntry(std::uint64_t at, std::uint32_t address) override {
    WriteTargetPointer(address, "pointer table", at);
  }
  void InstructionEnd(std::uint64_t, std::uint64_t) override {}

  void CutShort(const patchfile::Cut& cut) override;

 private:
  // The target address's pointer bytes, taken from its text, written at address.
  void WriteTargetPointer(std::uint32_t address, const char* step, std::uint64_t at) {
    if (!MoveRom(run_, address, step, at)) return;
    const auto pointer = TargetPointerBytes(run_.targetAddress);
    // A failed write is the run's, recorded by WriteRom; nothing follows it here.
    (void)WriteRom(run_, pointer.data(), pointer.size(), step, at);
  }

  RunContext& run_;
  patchfile::InstructionKind kind_ = patchfile::InstructionKind::Unknown;
  bool recordMoved_ = false;
  // The data block being read: where its bytes begin, where they go, whether the ROM got there.
  std::uint64_t blockAt_ = 0;
  std::uint64_t blockTo_ = 0;
  bool blockMoved_ = false;
};

}  // namespace engine
