// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/ReadStream.h"

namespace patchfile {

inline constexpr const char* kInvalidFileText = "This is not a valid ZQV file!";
inline constexpr const char* kInvalidFileTitle = "Invalid file";
inline constexpr const char* kUnknownVersionTitle = "Unknown ZQV version";

// The question asked for a version byte above 1.
std::string UnknownVersionQuestion(unsigned version);

// Whether the path is named as a patch: the openers pass over any other name without a word.
bool HasPatchName(const std::string& path);

// Reads the magic from the start of the stream; false when the file ends first or holds another.
bool ReadPatchMagic(fileio::ReadStream& patch);

// Bytes of a patch text kept, for display only; a longer text is still read to its end.
inline constexpr std::size_t kMaxShownTextBytes = 64 * 1024;

// A patch's header as its file holds it, asking nobody anything: a version byte above 1 is kept
// as it is and read as version 1.
struct PatchHeader {
  std::uint8_t versionByte = 0;
  std::int32_t recordAreaEnd = 0;  // version byte 0 only
  std::int32_t dataLength = 0;     // version byte 0 only
  // Name, version text, author and comments, raw; empty unless asked to be kept.
  std::array<std::string, 4> texts;
  std::uint64_t bodyStart = 0;
};

// Reads the header from the version byte on (the magic is not read), with its texts kept or
// only skipped. Nothing when the file ends inside it, a version-0 value is out of range, or the
// body starts beyond what a 32-bit offset reaches.
std::optional<PatchHeader> ReadPatchHeader(fileio::ReadStream& patch, bool keepTexts);

// A chosen patch read once from its start: the magic, then the header, texts kept, with the
// fields read before any break on their own. The version byte decides the question about an
// unknown version, which is asked before a broken rest of the header is told, and the window
// keeps the version-0 values it could read.
struct ChosenPatchHeader {
  bool magic = false;  // the file opened and starts with the magic; nothing more is read else
  std::optional<std::uint8_t> versionByte;    // nothing when the file ends before it
  std::optional<std::int32_t> recordAreaEnd;  // version byte 0, when read
  std::optional<std::int32_t> dataLength;     // version byte 0, when read
  std::optional<PatchHeader> header;          // nothing when it cannot be read whole
};
ChosenPatchHeader ReadChosenPatchHeader(const std::string& path);

// Reads one 0xFF-terminated text and consumes the 0xFF. Returns its first kMaxShownTextBytes raw
// bytes, or nothing when the file ends first.
std::optional<std::string> ReadPatchText(fileio::ReadStream& patch);

}  // namespace patchfile
