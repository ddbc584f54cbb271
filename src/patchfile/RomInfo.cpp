// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/RomInfo.h"

#include <string>

#include "core/File.h"
#include "core/Text.h"
#include "patchfile/Format.h"

namespace patchfile {
namespace {

bool ReadField(core::File& rom, std::uint64_t offset, std::size_t length, std::string& box) {
  std::string bytes(length, '\0');
  if (!rom.Seek(offset) || !rom.ReadExact(bytes.data(), length)) return false;
  box = core::DecodeWindows1252(core::TrimSpaces(bytes));
  return true;
}

}  // namespace

bool IsRomPath(std::string_view path) {
  return core::HasExtension(path, kRomExtension);
}

void ReadRomInfo(const core::PatchSession& session, core::WindowModel& model) {
  core::File rom = core::File::OpenForReading(session.RomPath);
  if (ReadField(rom, kRomTitleOffset, kRomTitleLength, model.RNameT)) {
    ReadField(rom, kRomCodeOffset, kRomCodeLength, model.IDT);
  }
}

}  // namespace patchfile
