// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Patcher.h"

#include "app/Openers.h"
#include "base/Text.h"
#include "engine/Recovery.h"
#include "engine/TargetAddress.h"
#include "fileio/File.h"
#include "patchfile/Format.h"
#include "patchfile/PatchOpener.h"
#include "patchfile/RomFormat.h"
#include "patchfile/RomInfo.h"

namespace app {

Patcher::Patcher(engine::Prompts& prompts)
    : prompts_(prompts),
      loadPatch_{engine::DialogKind::Patch, "Choose a ZQV Patch", "ZQV Patch (*.ZQV)|*.ZQV", {}},
      loadRom_{engine::DialogKind::Rom, "Choose a ROM", "ROM (*.BIN)|*.BIN", {}},
      loadFile_{engine::DialogKind::InsertFile, "", "", {}},
      largestFile_(fileio::LargestFile()) {}

std::string FileTooLargeText(std::uint64_t largest) {
  return "The file is too large for this page: it takes files of at most " +
         std::to_string(largest >> 20) + " MiB.";
}

void Patcher::Warn(const char* text) {
  prompts_.Message(text, engine::kErrorTitle, engine::Icon::Warning);
}

bool Patcher::TooLarge(const std::string& path) {
  if (!largestFile_) return false;
  const auto length = fileio::FileLengthByPath(path);
  if (!length || *length <= *largestFile_) return false;
  Warn(FileTooLargeText(*largestFile_).c_str());
  return true;
}

bool Patcher::ChoosePatch(const std::string& path) {
  // After the name's test, which refuses without a word, and before the patch's own tests.
  if (base::HasExtension(path, patchfile::kPatchExtension) && TooLarge(path)) return false;
  OpenPatch(path, session_, model_, prompts_);
  return !session_.PatchPath.empty() && session_.PatchPath == path;
}

bool Patcher::ChooseRom(const std::string& path) {
  if (!(plainImageNames_ ? patchfile::IsPlainImageName(path) : patchfile::IsRomPath(path))) {
    return false;
  }
  if (TooLarge(path)) return false;
  // The ROM is accepted on its name alone; a header that cannot be read leaves it chosen.
  session_.RomPath = path;
  session_.RomIdentity = fileio::IdentityByPath(path);
  model_.ROMT = path;
  model_.Offset_EOF.Enabled = true;
  if (!session_.PatchPath.empty()) model_.Go.Enabled = true;
  // A run on this ROM that was cut short is undone before its header is read and shown.
  engine::RecoverChosenRom(path, prompts_);
  ShowRomInfo(session_, model_);
  return true;
}

namespace {
// A dialog that was cancelled or failed, or that gave back no usable name, chooses nothing.
bool IsChosenName(const std::optional<std::string>& name) {
  return name && !name->empty() && *name != " ";
}
}  // namespace

void Patcher::SetFile() {
  const auto chosen = prompts_.OpenFile(loadPatch_);
  if (IsChosenName(chosen)) ChoosePatch(*chosen);
}

void Patcher::SetRom() {
  const auto chosen = prompts_.OpenFile(loadRom_);
  if (IsChosenName(chosen)) ChooseRom(*chosen);
}

std::vector<std::string> Patcher::ChooseFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> neither;
  for (const std::string& path : paths) {
    const bool patch = base::HasExtension(path, patchfile::kPatchExtension);
    if (!patch && !patchfile::IsRomPath(path)) {
      neither.push_back(path);
      continue;
    }
    // Named as its dialog would name it, whatever folder the program was started in, and that
    // dialog then opens where the file is, as if it had been chosen there.
    const std::string absolute = fileio::AbsolutePath(path);
    prompts_.RememberFolder(patch ? loadPatch_.Kind : loadRom_.Kind, fileio::FolderOf(absolute));
    if (patch) {
      ChoosePatch(absolute);
    } else {
      ChooseRom(absolute);
    }
  }
  return neither;
}

std::optional<std::vector<std::string>> Patcher::DroppableFiles(
    const std::vector<std::string>& paths) {
  int patches = 0;
  int roms = 0;
  for (const std::string& path : paths) {
    if (base::HasExtension(path, patchfile::kPatchExtension)) {
      ++patches;
    } else if (patchfile::IsRomPath(path)) {
      ++roms;
    } else {
      return std::nullopt;
    }
  }
  // One patch, one ROM, or one of each: anything more could not all be chosen.
  if (paths.empty() || patches > 1 || roms > 1) return std::nullopt;
  return paths;
}

bool Patcher::TakeEof() {
  // The length of a ROM left grown by a run cut short since it was chosen is no place to
  // append at: the run is undone first.
  engine::RecoverChosenRom(session_.RomPath, prompts_);
  const auto length = fileio::FileLengthByPath(session_.RomPath);
  if (!length) {
    Warn(kRomLengthUnreadableText);
    return false;
  }
  // Written as eight hex digits, a longer length would lose its top and send the data over the
  // ROM's start.
  if (*length > 0xFFFFFFFFu) {
    Warn(kRomTooLongForEofText);
    return false;
  }
  model_.OffsetT = engine::FormatAddress(*length);
  return true;
}

GoOutcome Patcher::Go(const engine::RunOptions& options, engine::RunSummary* summary) {
  auto address = engine::NormaliseTargetAddress(model_.OffsetT);
  if (!address) {
    // The box keeps the text as typed, so the user can mend it.
    Warn(kInvalidAddressText);
    return GoOutcome::InvalidAddress;
  }
  model_.OffsetT = *address;
  engine::RunOptions run = options;
  run.targetAddress = model_.OffsetT;
  if (run.keepStep) run.keepStep->patchName = model_.NameT;
  const engine::RunResult result = engine::ApplyPatch(session_, prompts_, loadFile_, run, summary);
  if (result != engine::RunResult::Ran) {
    Warn(engine::RefusalText(result));
    return GoOutcome::Refused;
  }
  std::vector<std::string> details;
  for (const engine::RunFailure& failure : session_.Failures)
    details.push_back(engine::Describe(failure));
  if (session_.FailureCount > session_.Failures.size()) {
    details.push_back("... and " +
                      std::to_string(session_.FailureCount - session_.Failures.size()) +
                      " more steps failed");
  }
  prompts_.FinalMessage(session_.ErrorPending ? kPatchingErrorsText : kPatchingCompleteText,
                        engine::kInformationTitle, engine::Icon::Information, details);
  return session_.ErrorPending ? GoOutcome::CompleteWithErrors : GoOutcome::Complete;
}

void Patcher::RecoverAtStart() {
  engine::RecoverAtStart(prompts_);
}

}  // namespace app
