// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Commands.h"

#include <cstdint>
#include <string_view>

#include "app/FixChecksum.h"
#include "app/Patcher.h"
#include "cli/CliPrompts.h"
#include "core/File.h"
#include "core/Journal.h"
#include "core/RunFailure.h"
#include "core/Text.h"
#include "engine/PatchRun.h"
#include "engine/Recovery.h"
#include "engine/RomImage.h"
#include "patchfile/Format.h"
#include "patchfile/InfoJson.h"
#include "patchfile/PatchListing.h"
#include "patchfile/PatchOpener.h"
#include "patchfile/RomChecksum.h"
#include "patchfile/RomInfo.h"

namespace cli {
namespace {

constexpr const char* kProgram = "zqv-patch";

// Why the ROM could not be opened or written, in one line: "zqv-patch: ROM: what (system)".
void PrintFailure(const std::string& rom, const engine::RomImage::Failure& failure,
                  std::FILE* err) {
  std::fprintf(err, "%s: %s: %s", kProgram, rom.c_str(), failure.what.c_str());
  if (!failure.system.empty()) std::fprintf(err, " (%s)", failure.system.c_str());
  std::fputc('\n', err);
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

bool IsEof(std::string_view at) {
  if (at.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((at[i] | 0x20) != "eof"[i]) return false;
  }
  return true;
}

// What the run did (or would do) to the ROM, and why each failed step failed.
void PrintSummary(const engine::RunSummary& summary, const core::PatchSession& session, bool dryRun,
                  std::FILE* out) {
  if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
  std::string ranges;
  for (const auto& [start, end] : summary.ranges) {
    if (!ranges.empty()) ranges += ", ";
    ranges += core::HexOffset(start) + "-" + core::HexOffset(end - 1);
  }
  if (ranges.empty()) ranges = "none";
  const auto written = static_cast<unsigned long long>(summary.bytesWritten);
  const auto changed = static_cast<unsigned long long>(summary.bytesChanged);
  if (dryRun) {
    std::fprintf(out, "Ranges that would change: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes that would be written: %llu (%llu of them changed)\n", written,
                 changed);
  } else if (summary.written || summary.ranges.empty()) {
    std::fprintf(out, "Ranges changed: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes written: %llu (%llu of them changed)\n", written, changed);
  } else {
    std::fprintf(out, "Ranges changed: none (the ROM was left as it was)\n");
    std::fprintf(out, "Bytes written: 0\n");
  }
  if (summary.romOpened) {
    const std::uint64_t newLength =
        dryRun || summary.written ? summary.newLength : summary.oldLength;
    std::fprintf(out, "ROM length: %llu -> %llu bytes\n",
                 static_cast<unsigned long long>(summary.oldLength),
                 static_cast<unsigned long long>(newLength));
  }
  if (dryRun && summary.alreadyApplied) {
    std::fprintf(out, "Already applied: the ROM holds every byte the patch would write.\n");
  }
  std::fflush(out);
  for (const core::RunFailure& failure : session.Failures) {
    std::fprintf(out, "Failed: %s\n", core::Describe(failure).c_str());
  }
  if (session.FailureCount > session.Failures.size()) {
    std::fprintf(out, "Failed: %llu more steps\n",
                 static_cast<unsigned long long>(session.FailureCount - session.Failures.size()));
  }
}

}  // namespace

int Apply(const ApplyArguments& arguments, std::FILE* out, std::FILE* err) {
  // The names first, so that nothing is opened for a call that cannot run.
  if (!core::HasExtension(arguments.patch, patchfile::kPatchExtension)) {
    std::fprintf(err, "%s: %s is no .ZQV patch\n", kProgram, arguments.patch.c_str());
    return kExitNothingRun;
  }
  if (!patchfile::IsRomPath(arguments.rom)) {
    std::fprintf(err, "%s: %s is no .BIN ROM\n", kProgram, arguments.rom.c_str());
    return kExitNothingRun;
  }

  CliPrompts prompts(out, err);
  prompts.AnswerYes(arguments.acceptNewer);
  for (const std::string& insert : arguments.inserts) prompts.AddInsertFile(insert);
  app::Patcher patcher(prompts);
  if (!patcher.ChoosePatch(arguments.patch)) return kExitNothingRun;
  patcher.ChooseRom(arguments.rom);
  if (IsEof(arguments.at)) {
    if (!patcher.TakeEof()) return kExitNothingRun;
  } else {
    patcher.Model().OffsetT = arguments.at;
  }

  engine::RunOptions options;
  options.dryRun = arguments.dryRun;
  engine::RunSummary summary;
  const app::GoOutcome outcome = patcher.Go(options, &summary);
  if (outcome == app::GoOutcome::InvalidAddress || outcome == app::GoOutcome::Refused) {
    return kExitNothingRun;
  }
  PrintSummary(summary, patcher.Session(), arguments.dryRun, out);
  return outcome == app::GoOutcome::Complete ? kExitComplete : kExitErrors;
}

int Info(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  int status = kExitComplete;
  std::vector<std::string> reports;  // JSON objects, one a file
  for (const std::string& file : files) {
    std::string body;
    std::string type;
    if (core::HasExtension(file, patchfile::kPatchExtension)) {
      patchfile::ListFailure failure{};
      auto listing = patchfile::ListPatch(file, &failure);
      if (!listing) {
        if (failure == patchfile::ListFailure::CannotOpen) {
          std::fprintf(err, "%s: %s cannot be opened\n", kProgram, file.c_str());
        } else {
          prompts.Message(patchfile::kInvalidFileText, patchfile::kInvalidFileTitle,
                          core::Icon::Warning);
        }
        status = kExitNothingRun;
        continue;
      }
      type = "patch";
      body = json ? patchfile::ListingJson(*listing) : patchfile::ListingText(*listing);
    } else if (patchfile::IsRomPath(file)) {
      // A run cut short on it is undone first: its header and checksum are then the ROM's own.
      // One that cannot be undone leaves a mix of two versions, which is not described.
      const core::RecoveryReport recovery = engine::RecoverChosenRom(file, prompts);
      if (recovery.outcome == core::Recovery::Failed) {
        PrintFailure(file, {recovery.why, recovery.system}, err);
        status = kExitNothingRun;
        continue;
      }
      auto summary = patchfile::SummariseRom(file);
      if (!summary) {
        std::fprintf(err, "%s: %s cannot be opened\n", kProgram, file.c_str());
        status = kExitNothingRun;
        continue;
      }
      type = "rom";
      body = json ? patchfile::RomSummaryJson(*summary) : patchfile::RomSummaryText(*summary);
    } else {
      std::fprintf(err, "%s: %s is neither a .ZQV patch nor a .BIN ROM\n", kProgram, file.c_str());
      status = kExitNothingRun;
      continue;
    }
    if (json) {
      while (!body.empty() && body.back() == '\n') body.pop_back();
      reports.push_back("{\"file\": " + patchfile::JsonString(core::DecodeWindows1252(file)) +
                        ", \"type\": \"" + type + "\", \"" + type + "\": " + body + "}");
    } else {
      if (!reports.empty()) std::fputc('\n', out);
      std::fprintf(out, "%s: %s\n%s", type.c_str(), file.c_str(), body.c_str());
      if (!body.empty() && body.back() != '\n') std::fputc('\n', out);
      reports.push_back(type);
    }
  }
  if (json) {
    std::fputs("[", out);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      std::fprintf(out, "%s\n%s", i == 0 ? "" : ",", reports[i].c_str());
    }
    std::fputs(reports.empty() ? "]\n" : "\n]\n", out);
  }
  return status;
}

int FixChecksum(const std::string& rom, std::FILE* out, std::FILE* err) {
  if (!patchfile::IsRomPath(rom)) {
    std::fprintf(err, "%s: %s is no .BIN ROM\n", kProgram, rom.c_str());
    return kExitNothingRun;
  }
  CliPrompts prompts(out, err);
  const app::ChecksumResult fix = app::FixRomChecksum(rom, prompts);
  switch (fix.outcome) {
    case app::ChecksumOutcome::Written:
      std::fprintf(out, "Checksum: %s (was %s)\n", Hex4(fix.checksum).c_str(),
                   Hex4(fix.was).c_str());
      return kExitComplete;
    case app::ChecksumOutcome::AlreadyRight:
      std::fprintf(out, "Checksum: %s (already right)\n", Hex4(fix.checksum).c_str());
      return kExitComplete;
    case app::ChecksumOutcome::Busy:
      return kExitNothingRun;
    case app::ChecksumOutcome::TooShort:
      std::fprintf(err, "%s: %s is too short to hold a checksum at %s\n", kProgram, rom.c_str(),
                   core::HexOffset(patchfile::kRomChecksumOffset).c_str());
      return kExitNothingRun;
    case app::ChecksumOutcome::CannotOpen:
    case app::ChecksumOutcome::Blocked:
      PrintFailure(rom, {fix.what, fix.system}, err);
      return kExitNothingRun;
    case app::ChecksumOutcome::WriteFailed:
      PrintFailure(rom, {fix.what, fix.system}, err);
      return kExitErrors;
  }
  return kExitErrors;
}

}  // namespace cli
