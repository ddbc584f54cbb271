// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Info.h"

#include "base/Json.h"
#include "base/Text.h"
#include "engine/Recovery.h"
#include "fileio/File.h"
#include "patchfile/Format.h"
#include "patchfile/PatchListing.h"
#include "patchfile/RomChecksum.h"
#include "patchfile/RomFormat.h"

namespace app {
namespace {

RomDescription Refused(InfoProblem problem, std::string why = {}) {
  RomDescription description;
  description.problem = problem;
  description.why = std::move(why);
  return description;
}

std::string InterleavedBody(std::uint64_t length, InfoFormat format) {
  const std::uint64_t blocks =
      (length - patchfile::kInterleavedHeaderSize) / patchfile::kInterleavedBlockSize;
  if (format == InfoFormat::Text) {
    return "format: interleaved copier image (.smd), " + std::to_string(blocks) +
           " blocks of 16 KiB behind a 512-byte header; zqv-patch convert writes its plain "
           "image\nlength: " +
           std::to_string(length) + " bytes\n";
  }
  base::JsonWriter json(false);
  json.BeginObject(base::JsonLayout::Inline);
  json.Key("format").String("interleaved");
  json.Key("length").UInt(length);
  json.Key("blocks").UInt(blocks);
  json.EndObject();
  return json.Text();
}

}  // namespace

InfoKind KindForInfo(const std::string& path) {
  if (base::HasExtension(path, patchfile::kPatchExtension)) return InfoKind::Patch;
  // The name first: only a file of another name is read for the interleaved layout.
  if (patchfile::IsPlainImageName(path) || patchfile::IsInterleavedImage(path)) {
    return InfoKind::Rom;
  }
  return InfoKind::Neither;
}

std::optional<InfoProblem> DescribePatch(const std::string& path, InfoFormat format,
                                         const InfoOutput& out) {
  auto sink =
      format == InfoFormat::Json ? patchfile::JsonListing(out, false) : patchfile::TextListing(out);
  patchfile::ListFailure failure{};
  if (patchfile::ListPatch(path, *sink, &failure)) return std::nullopt;
  switch (failure) {
    case patchfile::ListFailure::CannotOpen:
      return InfoProblem::CannotOpen;
    case patchfile::ListFailure::NotZqv:
      return InfoProblem::NotZqv;
    case patchfile::ListFailure::BadHeader:
      break;
  }
  return InfoProblem::BadHeader;
}

RomDescription DescribeRom(const std::string& path, InfoFormat format, engine::Prompts& prompts) {
  // Looked at, never opened: a FIFO would read as an empty ROM, or wait for a writer for ever,
  // and a device never ends. A missing file is left to the opening below, which says so.
  const auto identity = fileio::IdentityByPath(path);
  if (identity && !identity->regular) return Refused(InfoProblem::NotPlainFile);
  // A run cut short on it is undone first: its header and checksum are then the ROM's own.
  // One that cannot be undone leaves a mix of two versions, which is not described.
  const journal::RecoveryReport recovery = engine::RecoverChosenRom(path, prompts);
  if (recovery.outcome == journal::Recovery::Failed) {
    return Refused(InfoProblem::RecoveryFailed,
                   base::WithSystemText(recovery.why, recovery.system));
  }
  // An interleaved image's header and checksum mean nothing in its own layout: it is named for
  // what it is, with the way to its plain image.
  fileio::File image = fileio::File::OpenForReading(path);
  if (image.IsOpen() && patchfile::IsInterleavedImage(image)) {
    RomDescription description;
    description.body = InterleavedBody(image.Length().value_or(0), format);
    return description;
  }
  // A file longer than any cartridge is described without its checksum: summing gigabytes
  // would keep a script waiting for minutes.
  const auto summary = patchfile::SummariseRom(path, patchfile::kLongestSummedRom);
  if (!summary) return Refused(InfoProblem::CannotOpen);
  RomDescription description;
  if (format == InfoFormat::Text) {
    description.body = patchfile::RomSummaryText(*summary);
  } else {
    description.body = patchfile::RomSummaryJson(*summary);
    while (!description.body.empty() && description.body.back() == '\n') {
      description.body.pop_back();
    }
  }
  return description;
}

}  // namespace app
