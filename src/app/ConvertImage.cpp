// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ConvertImage.h"

#include <vector>

#include "core/File.h"
#include "patchfile/RomFormat.h"

namespace app {
namespace {

ConvertResult Failure(std::string what, std::string system) {
  ConvertResult result;
  result.what = std::move(what);
  result.system = std::move(system);
  return result;
}

}  // namespace

ConvertResult ConvertInterleavedImage(const std::string& from, const std::string& to) {
  core::File source = core::File::OpenForReading(from);
  if (!source.IsOpen()) return Failure("it could not be opened", source.ErrorText());
  ConvertResult result;
  if (!patchfile::IsInterleavedImage(source)) {
    result.outcome = ConvertOutcome::NotInterleaved;
    return result;
  }
  if (core::FileExists(to)) {
    result.outcome = ConvertOutcome::TargetExists;
    return result;
  }
  const auto length = source.Length();
  if (!length) return Failure("its length could not be read", source.ErrorText());

  // A hidden name beside the target: a conversion cut short leaves no half-written image under
  // the name the user asked for. One left by an earlier conversion cut short is ours to replace.
  const std::string folder = core::FolderOf(to);
  const std::string temporary =
      (folder == "/" ? "" : folder) + "/." + core::NameOf(to) + ".zqv-convert";
  core::RemoveFile(temporary);
  core::File target = core::File::CreateNew(temporary);
  if (!target.IsOpen()) return Failure("the new image could not be created", target.ErrorText());

  std::vector<std::uint8_t> block(patchfile::kInterleavedBlockSize);
  std::vector<std::uint8_t> plain(patchfile::kInterleavedBlockSize);
  std::string what;
  std::string system;
  std::uint64_t written = 0;
  for (std::uint64_t at = patchfile::kInterleavedHeaderSize; at < *length;
       at += patchfile::kInterleavedBlockSize) {
    const auto got = source.ReadAt(at, block.data(), block.size());
    if (!got || *got != block.size()) {
      what = "it could not be read to its end";
      system = source.ErrorText();
      break;
    }
    patchfile::Deinterleave(block.data(), plain.data());
    if (!target.WriteAt(written, plain.data(), plain.size())) {
      what = "the new image could not be written";
      system = target.ErrorText();
      break;
    }
    written += plain.size();
  }
  if (what.empty() && !target.Sync()) {
    what = "the new image could not be flushed to disk";
    system = target.ErrorText();
  }
  if (what.empty() && !target.Close()) {
    what = "the new image could not be closed";
    system = target.ErrorText();
  }
  if (what.empty() && !core::RenameNoReplace(temporary, to)) {
    if (core::FileExists(to)) {
      target.Close();
      core::RemoveFile(temporary);
      result.outcome = ConvertOutcome::TargetExists;
      return result;
    }
    what = "the new image could not be given its name";
    system = core::SystemErrorText();
  }
  if (!what.empty()) {
    target.Close();
    core::RemoveFile(temporary);
    return Failure(what, system);
  }
  core::SyncFolder(folder);
  result.outcome = ConvertOutcome::Written;
  result.length = written;
  return result;
}

}  // namespace app
