// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ConvertImage.h"

#include <vector>

#include "fileio/File.h"
#include "fileio/NewFile.h"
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
  fileio::File source = fileio::File::OpenForReading(from);
  if (!source.IsOpen()) return Failure("it could not be opened", source.ErrorText());
  ConvertResult result;
  if (!patchfile::IsInterleavedImage(source)) {
    result.outcome = ConvertOutcome::NotInterleaved;
    return result;
  }
  if (fileio::FileExists(to)) {
    result.outcome = ConvertOutcome::TargetExists;
    return result;
  }
  const auto length = source.Length();
  if (!length) return Failure("its length could not be read", source.ErrorText());

  // Written without a name where the file system can, else under a hidden name beside the
  // target: a conversion cut short leaves no half-written image under the name the user asked
  // for, and what it left under a hidden name goes at the next conversion in the folder.
  fileio::NewFile::ClearLeftoversBeside(to, ".zqv-convert");
  fileio::NewFile made(fileio::NewFile::HiddenBeside(to, ".zqv-convert"));
  fileio::File& target = made.Get();
  if (!made.Create(true)) return Failure("the new image could not be created", target.ErrorText());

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
  if (!what.empty()) return Failure(what, system);
  switch (made.GiveName(to, false, system)) {
    case fileio::NewFile::Naming::Named:
      break;
    case fileio::NewFile::Naming::NameTaken:
      result.outcome = ConvertOutcome::TargetExists;
      return result;
    case fileio::NewFile::Naming::NotFlushed:
      return Failure("the new image could not be flushed to disk", system);
    case fileio::NewFile::Naming::NotNamed:
      return Failure("the new image could not be given its name", system);
  }
  result.outcome = ConvertOutcome::Written;
  result.length = written;
  return result;
}

}  // namespace app
