// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/RomInfo.h"

#include <string>

#include "base/Text.h"
#include "fileio/File.h"
#include "patchfile/Format.h"

namespace patchfile {
namespace {

// Nothing when the seek fails or fewer than length bytes can be read; spaces are trimmed from the
// raw bytes before they are decoded from Windows-1252.
std::optional<std::string> ReadField(fileio::File& rom, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  if (!rom.Seek(offset) || !rom.ReadExact(bytes.data(), length)) return std::nullopt;
  return base::DecodeWindows1252(base::TrimSpaces(bytes));
}

}  // namespace

bool IsRomPath(std::string_view path) {
  return base::HasExtension(path, kRomExtension);
}

RomHeaderTexts ReadRomInfo(const std::string& romPath) {
  fileio::File rom = fileio::File::OpenForReading(romPath);
  RomHeaderTexts texts;
  // The product code is read only behind a title that could be.
  texts.title = ReadField(rom, kRomTitleOffset, kRomTitleLength);
  if (texts.title) texts.code = ReadField(rom, kRomCodeOffset, kRomCodeLength);
  return texts;
}

}  // namespace patchfile
