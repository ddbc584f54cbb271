// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "engine/Prompts.h"
#include "engine/RomImage.h"
#include "fileio/File.h"
#include "journal/Journal.h"

namespace engine {

enum class RomOpen {
  Opened,      // open, the file chosen, locked, and no journal of a cut-short run in the way
  CannotOpen,  // it could not be opened for writing; the image's LastFailure says why
  Changed,     // its name leads to another file than the one chosen
  Busy,        // another window or process is patching it
  Blocked,     // a run cut short on it left a journal that was not rolled back
};

struct RomOpenResult {
  RomOpen outcome = RomOpen::CannotOpen;
  // What the roll-back found; for Blocked, why the journal stays and where it is.
  journal::RecoveryReport recovery;
  // The file as opened, which is the file chosen but may have another identity than when it
  // was chosen (see OpenRomForWriting): what later checks of the same file compare with.
  std::optional<fileio::FileIdentity> identity;
};

// The one way a ROM is opened for writing, whoever writes it: open it, check that it is the
// file chosen (when `chosen` is given), lock it against other runs, then roll back a journal
// that a cut-short run left on it, telling the user, or refuse when that cannot be done. Every
// outcome but Opened leaves `rom` closed. With `forWriting` false (a dry run, which writes
// nothing) the ROM is opened for reading only, so a write-protected one can be previewed, and a
// journal is left alone.
RomOpenResult OpenRomForWriting(RomImage& rom, const std::string& path,
                                const std::optional<fileio::FileIdentity>& chosen,
                                engine::Prompts& prompts, bool forWriting = true);

// Why nothing was written over a journal that stands in the way, for a failure line:
// "its undo journal PATH could not be read, so nothing was written".
std::string BlockedText(const journal::RecoveryReport& recovery);

}  // namespace engine
