// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FixChecksum.h"

#include <array>

#include "engine/OpenRom.h"
#include "engine/PatchRun.h"
#include "engine/RomImage.h"
#include "patchfile/RomChecksum.h"

namespace app {

// Opens the ROM locked for writing, sums it, and writes the computed checksum over the stored one
// only when the two differ; nothing is written for any other outcome.
ChecksumResult FixRomChecksum(const std::string& romPath, engine::Prompts& prompts,
                              const journal::StepRequest* keepStep) {
  ChecksumResult result;
  engine::RomImage image;
  const engine::RomOpenResult open = engine::OpenRomForWriting(image, romPath, {}, prompts);
  switch (open.outcome) {
    case engine::RomOpen::Opened:
      break;
    case engine::RomOpen::CannotOpen:
    case engine::RomOpen::Changed:
      // The outcome stays at ChecksumResult's default; only the image's failure words are passed
      // on.
      result.what = image.LastFailure().what;
      result.system = image.LastFailure().system;
      return result;
    case engine::RomOpen::Busy:
      prompts.Message(engine::kRomBusyText, engine::kErrorTitle, engine::Icon::Warning);
      result.outcome = ChecksumOutcome::Busy;
      return result;
    case engine::RomOpen::Blocked:
      result.outcome = ChecksumOutcome::Blocked;
      result.what = engine::BlockedText(open.recovery);
      result.system = open.recovery.system;
      return result;
  }

  // Summed now, with the ROM locked and whole: not a ROM half put back.
  const auto summary = patchfile::SummariseRom(romPath, patchfile::kLongestSummedRom);
  // Checked before a missing summary, so a ROM too long to sum is not reported as too short.
  if (summary && summary->tooLongToSum) {
    result.outcome = ChecksumOutcome::TooLong;
    return result;
  }
  // A summary that could not be made counts as too short, like one with no stored checksum.
  if (!summary || !summary->storedChecksum) {
    result.outcome = ChecksumOutcome::TooShort;
    return result;
  }
  result.checksum = summary->computedChecksum;
  if (summary->ChecksumMatches()) {
    result.outcome = ChecksumOutcome::AlreadyRight;
    return result;
  }
  result.was = *summary->storedChecksum;
  // Stored high byte first: a checksum of 0x1234 becomes the bytes 0x12, 0x34.
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(result.checksum >> 8),
                                             static_cast<std::uint8_t>(result.checksum)};
  // The steps stop at the first that fails; Commit takes keepStep and fills result.step.
  if (!image.Seek(patchfile::kRomChecksumOffset) || !image.Write(bytes.data(), bytes.size()) ||
      !image.Commit(keepStep, &result.step)) {
    result.outcome = ChecksumOutcome::WriteFailed;
    result.what = image.LastFailure().what;
    result.system = image.LastFailure().system;
    return result;
  }
  result.outcome = ChecksumOutcome::Written;
  // The commit has already succeeded, so anything reported after it is passed on beside the
  // Written outcome.
  result.afterWhat = image.AfterCommit().what;
  result.afterSystem = image.AfterCommit().system;
  return result;
}

}  // namespace app
