// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <string>

#include "engine/Operations.h"
#include "engine/RomAccess.h"
#include "engine/TargetAddress.h"

namespace engine {

// Reads count three-byte addresses from the patch, one per entry, and at each writes the bytes of
// the target pointer built from run.model.OffsetT; a count of zero or less reads nothing.
void WritePointerTable(RunContext& run, int count) {
  for (int entry = 0; entry < count; ++entry) {
    const std::uint64_t at = run.patch.Offset();
    std::array<std::uint8_t, 3> address;
    if (!run.patch.ReadExact(address.data(), address.size())) {
      // An entry cut short has no sound address; the table ends here.
      run.Fail({"pointer table",
                at,
                {},
                "the patch ends inside entry " + std::to_string(entry + 1) + " of " +
                    std::to_string(count),
                {}});
      return;
    }
    // Where the ROM cannot be moved to the address, MoveRom has recorded the failure and this
    // entry writes nothing, but later entries still go on.
    if (MoveRom(run, Address24(address[0], address[1], address[2]), "pointer table", at)) {
      auto pointer = TargetPointerBytes(run.model.OffsetT);
      WriteRom(run, pointer.data(), pointer.size(), "pointer table", at);
    }
  }
}

}  // namespace engine
