// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RomChecks.h"

#include "base/Text.h"
#include "fileio/File.h"
#include "patchfile/Format.h"
#include "patchfile/RomFormat.h"

namespace app {

bool IsPatchName(std::string_view path) {
  return base::HasExtension(path, patchfile::kPatchExtension);
}

RomKind KindOfRom(const std::string& path) {
  if (patchfile::IsInterleavedImage(path)) return RomKind::Interleaved;
  return patchfile::IsPlainImageName(path) ? RomKind::Plain : RomKind::NotRom;
}

std::optional<RomProblem> CheckRom(const std::string& path, bool writing) {
  // The file is opened as the call will use it, so a read-only ROM is refused here when `writing`
  // but passes for a read.
  fileio::File file =
      writing ? fileio::File::OpenForUpdate(path) : fileio::File::OpenForReading(path);
  if (!file.IsOpen()) return RomProblem{RomProblem::Kind::CannotOpen, writing, file.ErrorText()};
  const auto identity = file.Identity();
  // A file whose identity cannot be read is also reported as NotPlainFile, with no system words.
  if (!identity || !identity->regular)
    return RomProblem{RomProblem::Kind::NotPlainFile, writing, {}};
  return std::nullopt;
}

}  // namespace app
