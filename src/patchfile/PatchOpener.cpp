// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/PatchOpener.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/Text.h"
#include "patchfile/Format.h"

namespace patchfile {
namespace {

bool ReadHeaderValue(fileio::ReadStream& patch, std::int32_t& target) {
  auto high = patch.ReadByte();
  if (!high) return false;
  auto low = patch.ReadByte();
  if (!low) return false;
  return ToSigned16(*high, *low, target);
}

// Reads the header from the version byte on; `seen`, when given, takes each field as it is read,
// so that a header that breaks off still tells what stood before the break.
std::optional<PatchHeader> ReadHeader(fileio::ReadStream& patch, bool keepTexts,
                                      ChosenPatchHeader* seen) {
  if (!patch.Seek(kVersionOffset)) return std::nullopt;
  auto version = patch.ReadByte();
  if (!version) return std::nullopt;
  PatchHeader header;
  header.versionByte = *version;
  if (seen) seen->versionByte = header.versionByte;
  if (header.versionByte == 0) {
    if (!ReadHeaderValue(patch, header.recordAreaEnd)) return std::nullopt;
    if (seen) seen->recordAreaEnd = header.recordAreaEnd;
    if (!ReadHeaderValue(patch, header.dataLength)) return std::nullopt;
    if (seen) seen->dataLength = header.dataLength;
  }
  for (std::string& text : header.texts) {
    if (keepTexts) {
      auto read = ReadPatchText(patch);
      if (!read) return std::nullopt;
      text = std::move(*read);
    } else if (!patch.ReadUntil(kTextTerminator, nullptr, 0)) {
      return std::nullopt;
    }
  }
  // Offsets in the session are 32-bit; a header of gigabytes of text is no patch we can run.
  if (patch.Offset() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  header.bodyStart = patch.Offset();
  return header;
}

}  // namespace

std::string UnknownVersionQuestion(unsigned version) {
  return "This ZQV format (version " + std::to_string(version) +
         ") is not supported. Do you want to try to open it as a ZQV version 1 ?";
}

bool ReadPatchMagic(fileio::ReadStream& patch) {
  std::array<std::uint8_t, kMagic.size()> magic{};
  return patch.ReadExact(magic.data(), magic.size()) &&
         std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) == kMagic;
}

bool HasPatchName(const std::string& path) {
  return base::HasExtension(path, kPatchExtension);
}

std::optional<PatchHeader> ReadPatchHeader(fileio::ReadStream& patch, bool keepTexts) {
  return ReadHeader(patch, keepTexts, nullptr);
}

ChosenPatchHeader ReadChosenPatchHeader(const std::string& path) {
  ChosenPatchHeader chosen;
  fileio::ReadStream patch(path);
  chosen.magic = ReadPatchMagic(patch);
  if (chosen.magic) chosen.header = ReadHeader(patch, true, &chosen);
  return chosen;
}

std::optional<std::string> ReadPatchText(fileio::ReadStream& patch) {
  std::string text;
  if (!patch.ReadUntil(kTextTerminator, &text, kMaxShownTextBytes)) return std::nullopt;
  return text;
}

}  // namespace patchfile
