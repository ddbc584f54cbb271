// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RomChecks.h"

#include "core/File.h"
#include "core/Text.h"
#include "patchfile/Format.h"
#include "patchfile/RomFormat.h"

namespace app {

bool IsPatchName(std::string_view path) {
  return core::HasExtension(path, patchfile::kPatchExtension);
}

RomKind KindOfRom(const std::string& path) {
  if (patchfile::IsInterleavedImage(path)) return RomKind::Interleaved;
  return patchfile::IsPlainImageName(path) ? RomKind::Plain : RomKind::NotRom;
}

std::optional<RomProblem> CheckRom(const std::string& path, bool writing) {
  core::File file = writing ? core::File::OpenForUpdate(path) : core::File::OpenForReading(path);
  if (!file.IsOpen()) return RomProblem{RomProblem::Kind::CannotOpen, writing, file.ErrorText()};
  const auto identity = file.Identity();
  if (!identity || !identity->regular)
    return RomProblem{RomProblem::Kind::NotPlainFile, writing, {}};
  return std::nullopt;
}

}  // namespace app
