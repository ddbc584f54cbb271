// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OpenRom.h"

#include "engine/Recovery.h"

namespace engine {

RomOpenResult OpenRomForWriting(RomImage& rom, const std::string& path,
                                const std::optional<fileio::FileIdentity>& chosen,
                                engine::Prompts& prompts, bool forWriting) {
  RomOpenResult result;
  // Opening a file to write may give it another identity: a union mount (overlayfs) copies a
  // file of its lower layer up to its upper layer then, a new file with a new birth time. So the
  // file is compared with the one chosen while it is open for reading only, and held open while
  // it is opened to write: what the name leads to then must be the file held, whatever identity
  // it has by now.
  fileio::File held;
  if (chosen && forWriting) {
    held = fileio::File::OpenForReading(path);
    const auto identity = held.Identity();
    if (held.IsOpen() && (!identity || !identity->SameFile(*chosen))) {
      result.outcome = RomOpen::Changed;
      return result;
    }
  }
  if (!rom.Open(path, forWriting)) return result;
  // The identity of the file actually opened: a symbolic link swapped in since the choice must
  // not lead the write to another file.
  result.identity = rom.Identity();
  const auto expected = held.IsOpen() ? held.Identity() : chosen;
  // Only read from, to tell the file: closing it decides nothing.
  (void)held.Close();
  if (chosen && (!result.identity || !expected || !result.identity->SameFile(*expected))) {
    rom.Close();
    result.outcome = RomOpen::Changed;
    return result;
  }
  if (rom.Lock() == fileio::LockResult::Busy) {
    rom.Close();
    result.outcome = RomOpen::Busy;
    return result;
  }
  result.outcome = RomOpen::Opened;
  if (!forWriting) return result;
  result.recovery = rom.Recover();
  switch (result.recovery.outcome) {
    case journal::Recovery::Nothing:
      break;
    case journal::Recovery::Restored:
      TellRestored(path, prompts);
      break;
    case journal::Recovery::Busy:
      // The journal is held by a commit under way, which only another run can be.
      rom.Close();
      result.outcome = RomOpen::Busy;
      break;
    case journal::Recovery::Failed:
      // The journal holds the only way back to the old ROM: nothing may be written over it.
      rom.Close();
      result.outcome = RomOpen::Blocked;
      break;
  }
  return result;
}

std::string BlockedText(const journal::RecoveryReport& recovery) {
  return recovery.why + ", so nothing was written";
}

}  // namespace engine
