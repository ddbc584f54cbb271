// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and comparing the two images a patch is made from, and taking them as chosen ROMs are.
#include "app/CreateImages.h"

#include <algorithm>
#include <cstring>

#include "engine/OpenRom.h"
#include "engine/Recovery.h"
#include "engine/RomImage.h"
#include "patchfile/BodyWriter.h"

namespace app::create_images {

CreateResult Failure(CreateOutcome outcome, std::string what, std::string system) {
  CreateResult result;
  result.outcome = outcome;
  result.what = std::move(what);
  result.system = std::move(system);
  return result;
}

CreateResult Refusal(CreateOutcome outcome, const std::string& image) {
  CreateResult result;
  result.outcome = outcome;
  result.image = image;
  return result;
}

bool ReadChunk(fileio::File& file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  const auto got = file.ReadAt(offset, out, n);
  return got && *got == n;
}

std::optional<CreateResult> OpenImages(const std::string& original, const std::string& modified,
                                       Images& images) {
  images.original = fileio::File::OpenForReading(original);
  if (!images.original.IsOpen()) {
    return Failure(CreateOutcome::Failed, original + " cannot be opened",
                   images.original.ErrorText());
  }
  images.modified = fileio::File::OpenForReading(modified);
  if (!images.modified.IsOpen()) {
    return Failure(CreateOutcome::Failed, modified + " cannot be opened",
                   images.modified.ErrorText());
  }
  // What was opened, whatever the names led to when they were looked at: a FIFO swapped in must
  // not be read, where a read waits for a writer that may never come.
  for (const bool isOriginal : {true, false}) {
    const auto identity = (isOriginal ? images.original : images.modified).Identity();
    if (!identity || !identity->regular) {
      return Refusal(CreateOutcome::NotPlainFile, isOriginal ? original : modified);
    }
  }
  const auto originalLength = images.original.Length();
  const auto modifiedLength = images.modified.Length();
  if (!originalLength || !modifiedLength) {
    return Failure(CreateOutcome::Failed, "the length of an image could not be read");
  }
  images.originalLength = *originalLength;
  images.modifiedLength = *modifiedLength;
  const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(
      kChunk, std::max<std::uint64_t>(images.modifiedLength, patchfile::kBlockMax)));
  images.a.Resize(window);
  images.b.Resize(window);
  return std::nullopt;
}

std::optional<CreateResult> TakeImage(const std::string& image, engine::Prompts& prompts) {
  {
    // Only to see whether the lock is free: a run holds it from its start, before it has a
    // journal. One that cannot be opened is left to the reading, which says why.
    engine::RomImage probe;
    if (engine::OpenRomForWriting(probe, image, {}, prompts, false).outcome ==
        engine::RomOpen::Busy) {
      return Refusal(CreateOutcome::Busy, image);
    }
  }
  const journal::RecoveryReport recovery = engine::RecoverChosenRom(image, prompts);
  switch (recovery.outcome) {
    case journal::Recovery::Nothing:
    case journal::Recovery::Restored:
      return std::nullopt;
    case journal::Recovery::Busy:
      return Refusal(CreateOutcome::Busy, image);
    case journal::Recovery::Failed:
      break;
  }
  // The image is then a mix of two versions, and a patch made from it fits neither.
  CreateResult blocked = Refusal(CreateOutcome::Blocked, image);
  blocked.what = recovery.why;
  blocked.system = recovery.system;
  return blocked;
}

std::optional<CreateResult> CheckNames(const std::string& original, const std::string& modified,
                                       const std::string& patch) {
  const auto target = fileio::IdentityByPath(patch);
  for (const std::string* image : {&original, &modified}) {
    const auto identity = fileio::IdentityByPath(*image);
    if (!identity) continue;
    if (!identity->regular) return Refusal(CreateOutcome::NotPlainFile, *image);
    if (target && target->SameFile(*identity)) return Refusal(CreateOutcome::SameAsImage, *image);
  }
  return std::nullopt;
}

}  // namespace app::create_images
