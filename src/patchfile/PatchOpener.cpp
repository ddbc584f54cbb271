// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/PatchOpener.h"

#include <array>
#include <cstdint>
#include <limits>

#include "core/File.h"
#include "core/Text.h"
#include "patchfile/Format.h"

namespace patchfile {
namespace {

bool HasMagic(const std::string& path) {
  core::File file = core::File::OpenForReading(path);
  std::array<char, 3> magic{};
  return file.ReadExact(magic.data(), magic.size()) &&
         std::string_view(magic.data(), magic.size()) == kMagic;
}

bool ReadHeaderValue(core::ReadStream& patch, std::int32_t& target) {
  auto high = patch.ReadByte();
  if (!high) return false;
  auto low = patch.ReadByte();
  if (!low) return false;
  return ToSigned16(*high, *low, target);
}

}  // namespace

std::string UnknownVersionQuestion(unsigned version) {
  return "This ZQV format (version " + std::to_string(version) +
         ") is not supported. Do you want to try to open it as a ZQV version 1 ?";
}

std::optional<PatchHeader> ReadPatchHeader(core::ReadStream& patch, bool keepTexts) {
  if (!patch.Seek(kVersionOffset)) return std::nullopt;
  auto version = patch.ReadByte();
  if (!version) return std::nullopt;
  PatchHeader header;
  header.versionByte = *version;
  if (header.versionByte == 0 && (!ReadHeaderValue(patch, header.recordAreaEnd) ||
                                  !ReadHeaderValue(patch, header.dataLength))) {
    return std::nullopt;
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

std::optional<std::string> ReadPatchText(core::ReadStream& patch) {
  std::string text;
  if (!patch.ReadUntil(kTextTerminator, &text, kMaxShownTextBytes)) return std::nullopt;
  return text;
}

HeaderResult ReadPatchInfo(core::PatchSession& session, core::Prompts& prompts,
                           std::array<std::string, 4>& texts) {
  core::ReadStream patch(session.PatchPath);
  if (!patch.Seek(kVersionOffset)) return HeaderResult::Failed;

  auto version = patch.ReadByte();
  if (!version) return HeaderResult::Failed;
  session.FormatVersion = *version;
  session.ChosenVersionByte = *version;

  if (session.FormatVersion > 1) {
    auto answer =
        prompts.Question(UnknownVersionQuestion(session.FormatVersion), kUnknownVersionTitle);
    if (answer != core::Answer::Yes) return HeaderResult::Declined;
    session.FormatVersion = 1;
  }

  if (session.FormatVersion == 0) {
    if (!ReadHeaderValue(patch, session.RecordAreaEnd)) return HeaderResult::Failed;
    if (!ReadHeaderValue(patch, session.DataLength)) return HeaderResult::Failed;
  }

  for (std::string& box : texts) {
    auto text = ReadPatchText(patch);
    if (!text) return HeaderResult::Failed;
    box = core::DecodeWindows1252(*text);
  }

  // Offsets in the session are 32-bit; a header of gigabytes of text is no patch we can run.
  if (patch.Offset() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return HeaderResult::Failed;
  }
  session.BodyStart = static_cast<std::int32_t>(patch.Offset());
  return HeaderResult::Read;
}

bool IsPatchFile(const std::string& path, core::Prompts& prompts) {
  if (!core::HasExtension(path, kPatchExtension)) return false;
  if (HasMagic(path)) return true;
  prompts.Message(kInvalidFileText, kInvalidFileTitle, core::Icon::Warning);
  return false;
}

}  // namespace patchfile
