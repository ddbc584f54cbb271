// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/RomInfo.h"

#include <string>

#include "core/File.h"
#include "core/Text.h"
#include "patchfile/Format.h"

namespace patchfile {
namespace {

std::optional<std::string> ReadField(core::File& rom, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  if (!rom.Seek(offset) || !rom.ReadExact(bytes.data(), length)) return std::nullopt;
  return core::DecodeWindows1252(core::TrimSpaces(bytes));
}

}  // namespace

bool IsRomPath(std::string_view path) {
  return core::HasExtension(path, kRomExtension);
}

RomHeaderTexts ReadRomInfo(const std::string& romPath) {
  core::File rom = core::File::OpenForReading(romPath);
  RomHeaderTexts texts;
  // The product code is read only behind a title that could be.
  texts.title = ReadField(rom, kRomTitleOffset, kRomTitleLength);
  if (texts.title) texts.code = ReadField(rom, kRomCodeOffset, kRomCodeLength);
  return texts;
}

}  // namespace patchfile
