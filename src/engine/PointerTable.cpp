#include <array>

#include "engine/Operations.h"
#include "engine/RomAccess.h"
#include "engine/TargetAddress.h"

namespace engine {

void WritePointerTable(RunContext& run, int count) {
  for (int entry = 0; entry < count; ++entry) {
    std::array<std::uint8_t, 3> address;
    if (!run.patch.ReadExact(address.data(), address.size())) {
      run.Fail();  // an entry cut short has no sound address; the table ends here
      return;
    }
    if (MoveRom(run, Address24(address[0], address[1], address[2]))) {
      auto pointer = TargetPointerBytes(run.model.OffsetT);
      WriteRom(run, pointer.data(), pointer.size());
    }
  }
}

}  // namespace engine
