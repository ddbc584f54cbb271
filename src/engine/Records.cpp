// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <string>

#include "core/ReadStream.h"
#include "engine/Operations.h"
#include "engine/RomAccess.h"
#include "engine/TargetAddress.h"
#include "patchfile/Format.h"

namespace engine {
namespace {

// A data record carries N1 + N2 bytes, so never more than this.
constexpr std::size_t kMaxRecordData = 510;

}  // namespace

void ApplyRecords(RunContext& run, std::int64_t length) {
  core::ReadStream& patch = run.patch;
  const auto end = static_cast<std::int64_t>(patch.Offset()) + length;
  static_assert(kMaxRecordData <= core::ReadStream::kMaxView);

  // The first record is always read; the test follows each record.
  do {
    const std::uint64_t at = patch.Offset();
    auto first = patch.ReadByte();
    if (!first) {
      run.Fail({"record", at, {}, "the patch ends before the run of records does", {}});
      return;
    }

    if (*first == patchfile::kPointerRecordMark) {
      if (run.session.FormatVersion != 0) continue;  // version 1: a one-byte record, no effect
      const std::uint8_t* address = patch.ReadView(3);
      if (!address) {
        run.Fail({"pointer record", at, {}, "the patch ends inside it", {}});
        return;
      }
      if (MoveRom(run, Address24(address[0], address[1], address[2]), "pointer record", at)) {
        auto pointer = TargetPointerBytes(run.model.OffsetT);
        WriteRom(run, pointer.data(), pointer.size(), "pointer record", at);
      }
      continue;
    }

    // A data record: A2 (the first byte) A1 A0 N1 N2, then N1 + N2 bytes. The data goes from the
    // patch's read buffer straight into the ROM image: one copy per record, no staging.
    const std::uint8_t* head = patch.ReadView(4);
    if (!head) {
      // Address or length cut short: nothing is written, the ROM does not move.
      run.Fail({"data record", at, {}, "the patch ends inside it", {}});
      return;
    }
    const std::size_t count = std::size_t{head[2]} + head[3];
    const std::uint64_t address = Address24(*first, head[0], head[1]);
    const bool moved = MoveRom(run, address, "data record", at);
    const std::uint8_t* data = patch.ReadView(count);
    if (!data) {
      run.Fail({"data record",
                at,
                address,
                "the patch ends inside its " + std::to_string(count) + " bytes of data",
                {}});
      return;
    }
    if (moved && count > 0) WriteRom(run, data, count, "data record", at);
  } while (static_cast<std::int64_t>(patch.Offset()) < end);
}

void AppendData(RunContext& run, std::int64_t length) {
  const std::uint64_t at = run.patch.Offset();
  const auto insertPos = static_cast<std::uint64_t>(run.session.InsertPos);
  const bool moved = MoveRom(run, insertPos, "data block", at);
  const auto count = static_cast<std::size_t>(length > 0 ? length : 0);
  // A data block holds at most 32767 bytes, which the read buffer serves whole; anything longer
  // (no caller passes it) goes through the scratch buffer.
  const std::uint8_t* data = nullptr;
  if (count <= core::ReadStream::kMaxView) {
    data = run.patch.ReadView(count);
  } else {
    if (run.scratch.size() < count) run.scratch.resize(count);
    if (run.patch.ReadExact(run.scratch.data(), count)) data = run.scratch.data();
  }
  if (!data) {
    run.Fail({"data block",
              at,
              insertPos,
              "the patch ends before its " + std::to_string(count) + " bytes do",
              {}});
    return;
  }
  if (moved && count > 0 && WriteRom(run, data, count, "data block", at)) {
    run.session.InsertPos += static_cast<std::int64_t>(count);
  }
}

}  // namespace engine
