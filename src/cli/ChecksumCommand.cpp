// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch fix-checksum: a ROM's header checksum written.
#include <cstdint>

#include "app/FixChecksum.h"
#include "app/RomChecks.h"
#include "base/Hex.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"

namespace cli {

// Writes a plain ROM's header checksum and turns the outcome into lines and an exit status.
// app::KindOfRom sorts the name first, so an interleaved image or a name that is no .bin, .md or
// .gen ROM is refused before the checksum is touched. A step request recording "fix-checksum" with
// 2 bytes changed is passed to app::FixRomChecksum, or null with noUndo so that no undo step is
// kept. Written prints the new and old checksums as four hex digits and the undo line, but a
// non-empty afterWhat still ends in kExitErrors after stdout is flushed. AlreadyRight completes,
// WriteFailed returns kExitErrors, and Busy, TooLong, TooShort, CannotOpen and Blocked return
// kExitNothingRun, with Busy printing nothing here.
int FixChecksum(const std::string& rom, bool noUndo, std::FILE* out, std::FILE* err) {
  switch (app::KindOfRom(rom)) {
    case app::RomKind::Interleaved:
      std::fprintf(err, "%s: %s is an interleaved (.smd) image; convert it first\n", kProgram,
                   rom.c_str());
      return kExitNothingRun;
    case app::RomKind::NotRom:
      std::fprintf(err, "%s: %s is no .bin, .md or .gen ROM\n", kProgram, rom.c_str());
      return kExitNothingRun;
    case app::RomKind::Plain:
      break;
  }
  CliPrompts prompts(out, err);
  journal::StepRequest step;
  step.command = "fix-checksum";
  step.bytesChanged = 2;
  const app::ChecksumResult fix = app::FixRomChecksum(rom, prompts, noUndo ? nullptr : &step);
  switch (fix.outcome) {
    case app::ChecksumOutcome::Written:
      std::fprintf(out, "Checksum: %s (was %s)\n", base::Hex(fix.checksum, 4).c_str(),
                   base::Hex(fix.was, 4).c_str());
      PrintStep(fix.step, rom, out);
      if (fix.afterWhat.empty()) return kExitComplete;
      // Written for good, and then something failed: said, but never as a checksum not written.
      std::fflush(out);
      PrintFailure(rom, "the checksum is written and flushed to disk, but " + fix.afterWhat,
                   fix.afterSystem, err);
      return kExitErrors;
    case app::ChecksumOutcome::AlreadyRight:
      std::fprintf(out, "Checksum: %s (already right)\n", base::Hex(fix.checksum, 4).c_str());
      return kExitComplete;
    case app::ChecksumOutcome::Busy:
      return kExitNothingRun;
    case app::ChecksumOutcome::TooLong:
      std::fprintf(err, "%s: %s is longer than any cartridge (64 MiB); no checksum is written\n",
                   kProgram, rom.c_str());
      return kExitNothingRun;
    case app::ChecksumOutcome::TooShort:
      std::fprintf(err, "%s: %s is too short to hold a checksum at %s\n", kProgram, rom.c_str(),
                   base::HexOffset(app::kChecksumOffset).c_str());
      return kExitNothingRun;
    case app::ChecksumOutcome::CannotOpen:
    case app::ChecksumOutcome::Blocked:
      PrintFailure(rom, fix.what, fix.system, err);
      return kExitNothingRun;
    case app::ChecksumOutcome::WriteFailed:
      PrintFailure(rom, fix.what, fix.system, err);
      return kExitErrors;
  }
  return kExitErrors;
}

}  // namespace cli
