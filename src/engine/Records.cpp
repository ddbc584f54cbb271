#include <array>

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
  std::array<std::uint8_t, kMaxRecordData> data;

  // The first record is always read; the test follows each record.
  do {
    auto first = patch.ReadByte();
    if (!first) {
      run.Fail();  // the run of records reaches past the end of the patch
      return;
    }

    if (*first == patchfile::kPointerRecordMark) {
      if (run.session.FormatVersion != 0) continue;  // version 1: a one-byte record, no effect
      std::array<std::uint8_t, 3> address;
      if (!patch.ReadExact(address.data(), address.size())) {
        run.Fail();
        return;
      }
      if (MoveRom(run, Address24(address[0], address[1], address[2]))) {
        auto pointer = TargetPointerBytes(run.model.OffsetT);
        WriteRom(run, pointer.data(), pointer.size());
      }
      continue;
    }

    // A data record: A2 (the first byte) A1 A0 N1 N2, then N1 + N2 bytes.
    std::array<std::uint8_t, 4> head;
    if (!patch.ReadExact(head.data(), head.size())) {
      run.Fail();  // address or length cut short: nothing is written, the ROM does not move
      return;
    }
    const std::size_t count = std::size_t{head[2]} + head[3];
    const bool moved = MoveRom(run, Address24(*first, head[0], head[1]));
    if (!patch.ReadExact(data.data(), count)) {
      run.Fail();
      return;
    }
    if (moved && count > 0) WriteRom(run, data.data(), count);
  } while (static_cast<std::int64_t>(patch.Offset()) < end);
}

void AppendData(RunContext& run, std::int64_t length) {
  const bool moved = MoveRom(run, static_cast<std::uint64_t>(run.session.InsertPos));
  const auto count = static_cast<std::size_t>(length > 0 ? length : 0);
  if (run.scratch.size() < count) run.scratch.resize(count);
  if (!run.patch.ReadExact(run.scratch.data(), count)) {
    run.Fail();
    return;
  }
  if (moved && count > 0 && WriteRom(run, run.scratch.data(), count)) {
    run.session.InsertPos += static_cast<std::int64_t>(count);
  }
}

}  // namespace engine
