// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/PatchSession.h"
#include "core/Prompts.h"
#include "core/ReadStream.h"

namespace patchfile {

inline constexpr const char* kInvalidFileText = "This is not a valid ZQV file!";
inline constexpr const char* kInvalidFileTitle = "Invalid file";
inline constexpr const char* kUnknownVersionTitle = "Unknown ZQV version";

// How reading a patch header ended.
enum class HeaderResult {
  Read,      // the whole header was read
  Declined,  // the user said No to an unknown version
  Failed,    // the file could not be opened again, ended early or held an out-of-range value
};

// The question asked for a version byte above 1.
std::string UnknownVersionQuestion(unsigned version);

// Whether the chosen path may be a patch: its extension, then its magic, which alone is refused
// with a message when wrong.
bool IsPatchFile(const std::string& path, core::Prompts& prompts);

// Reads the header of the file named by session.PatchPath into the session, asking about a
// version above 1, and its four texts (name, version, author, comments), decoded, into texts.
// Texts are only complete when the header was Read.
HeaderResult ReadPatchInfo(core::PatchSession& session, core::Prompts& prompts,
                           std::array<std::string, 4>& texts);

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
std::optional<PatchHeader> ReadPatchHeader(core::ReadStream& patch, bool keepTexts);

// Reads one 0xFF-terminated text and consumes the 0xFF. Returns its first kMaxShownTextBytes raw
// bytes, or nothing when the file ends first.
std::optional<std::string> ReadPatchText(core::ReadStream& patch);

}  // namespace patchfile
