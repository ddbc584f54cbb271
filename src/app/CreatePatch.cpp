// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CreatePatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/CreateImages.h"
#include "app/PatchPlan.h"
#include "base/Text.h"
#include "engine/OpenRom.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "engine/Recovery.h"
#include "engine/RomImage.h"
#include "engine/RunFailure.h"
#include "engine/TargetAddress.h"
#include "fileio/File.h"
#include "fileio/NewFile.h"
#include "fileio/ReadAhead.h"
#include "patchfile/BodyWriter.h"

namespace app {
namespace {

using namespace create_images;

// The end of the hidden name a patch is written under where it cannot be written unnamed.
constexpr const char* kCreateSuffix = ".zqv-create";

// The patch file as it is written: buffered, so that records and blocks go out in large writes.
class PatchWriter {
 public:
  // The buffer is reserved once: grown step by step it would move, and take fresh pages from the
  // system, many times over for every chunk.
  explicit PatchWriter(fileio::File& file) : file_(file) { buffer_.reserve(kChunk); }

  void Put(const std::uint8_t* data, std::size_t n) {
    if (buffer_.size() + n > kChunk) Flush();
    if (n >= kChunk) {
      Write(data, n);
    } else {
      buffer_.insert(buffer_.end(), data, data + n);
    }
  }
  bool Flush() {
    if (!buffer_.empty()) Write(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }
  std::uint64_t Size() const { return written_ + buffer_.size(); }

 private:
  void Write(const std::uint8_t* data, std::size_t n) {
    if (ok_ && !file_.WriteAt(written_, data, n)) ok_ = false;
    written_ += n;
  }

  fileio::File& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

// The texts as a patch stores them, or the refusal.
std::optional<CreateResult> EncodeTexts(const CreateOptions& options,
                                        std::array<std::string, 4>& encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    std::string refused;
    auto bytes = base::EncodeWindows1252(options.texts[i], &refused);
    CreateResult result;
    result.outcome = CreateOutcome::TextRefused;
    result.text = i;
    if (!bytes) {
      result.character = refused;
      return result;
    }
    const auto mark = bytes->find(static_cast<char>(patchfile::kTextTerminator));
    if (mark != std::string::npos) {
      result.character = base::DecodeWindows1252(bytes->substr(mark, 1));
      result.endsText = true;
      return result;
    }
    encoded[i] = std::move(*bytes);
  }
  return std::nullopt;
}

}  // namespace

std::string ApplyAtComment(std::uint64_t address) {
  return "Apply this patch at " + engine::FormatAddress(address) + ".";
}

CreateResult CreatePatch(const std::string& original, const std::string& modified,
                         const std::string& patch, const CreateOptions& options,
                         engine::Prompts& prompts) {
  std::array<std::string, 4> texts;
  if (auto refused = EncodeTexts(options, texts)) return *refused;
  if (auto refused = CheckNames(original, modified, patch)) return *refused;
  for (const std::string* image : {&original, &modified}) {
    if (auto refused = TakeImage(*image, prompts)) return *refused;
  }

  Images images;
  if (auto failed = OpenImages(original, modified, images)) return *failed;
  CreateResult result;
  result.originalLength = images.originalLength;
  result.modifiedLength = images.modifiedLength;
  // Refused before a byte is read: the hidden file beside the patch would otherwise grow with a
  // longer image until the disk is full.
  if (images.originalLength > kLongestImage || images.modifiedLength > kLongestImage) {
    result.outcome = CreateOutcome::TooLong;
    result.image = images.originalLength > kLongestImage ? original : modified;
    return result;
  }
  if (images.modifiedLength < images.originalLength) {
    result.outcome = CreateOutcome::Shorter;
    return result;
  }
  if (!options.force && fileio::FileExists(patch)) {
    result.outcome = CreateOutcome::TargetExists;
    return result;
  }
  const std::uint64_t originalLengthValue = images.originalLength;
  const bool grows = images.modifiedLength > originalLengthValue;

  // Changes that no record can reach, from the first of them on, are laid down by data blocks
  // from that address: the patch must then be applied there.
  std::optional<std::uint64_t> unreachable;
  if (originalLengthValue > kRecordReach) {
    const auto first = images.FirstDifference(kRecordReach, originalLengthValue);
    if (!first) return Failure(CreateOutcome::Failed, images.what);
    if (*first < originalLengthValue) unreachable = *first;
  }
  // [dataStart, dataEnd) goes into data blocks, laid down from dataStart on.
  std::uint64_t dataStart = 0;
  std::uint64_t dataEnd = 0;
  if (unreachable) {
    dataStart = *unreachable;
    if (grows) {
      dataEnd = images.modifiedLength;
    } else {
      const auto end = images.LastDifferenceEnd(dataStart, originalLengthValue);
      if (!end) return Failure(CreateOutcome::Failed, images.what);
      dataEnd = *end;
    }
    if (dataStart > 0xFFFFFFFFu) {
      return Failure(CreateOutcome::Failed,
                     "the changes lie beyond what a target address can reach (4 GiB)");
    }
    result.applyAt = dataStart;
  } else if (grows) {
    dataStart = originalLengthValue;
    dataEnd = images.modifiedLength;
  }
  if (!result.applyAt && dataStart > 0xFFFFFFFFu) {
    return Failure(CreateOutcome::Failed, "the original is longer than a target address can reach");
  }

  std::string comments = texts[3];
  if (result.applyAt && !options.commentsGiven) comments = ApplyAtComment(*result.applyAt);

  // Written without a name where the file system can, else under a hidden name beside the
  // patch: a run cut short leaves nothing under the name asked for, and what it left under a
  // hidden name goes at the next run in the folder. Locked, so that another run in the folder
  // leaves this one's alone.
  fileio::NewFile::ClearLeftoversBeside(patch, kCreateSuffix);
  fileio::NewFile made(fileio::NewFile::HiddenBeside(patch, kCreateSuffix));
  fileio::File& file = made.Get();
  if (!made.Create(true)) {
    return Failure(CreateOutcome::Failed, patch + " could not be created", file.ErrorText());
  }
  auto giveUp = [&](CreateResult failure) {
    made.Abandon();
    return failure;
  };

  PatchWriter writer(file);
  patchfile::ByteVector header;
  patchfile::AppendVersion1Header(header, {texts[0], texts[1], texts[2], comments});
  if (header.size() > 0x7FFFFFFF) {
    return giveUp(Failure(CreateOutcome::Failed, "the texts are too long for a patch"));
  }
  writer.Put(header.data(), header.size());

  // The records: everything below the data blocks' area, in windows.
  RecordPlanner planner([&](const std::uint8_t* data, std::size_t n) { writer.Put(data, n); });
  const std::uint64_t scanEnd =
      unreachable ? std::min(*unreachable, kRecordReach) : originalLengthValue;
  for (std::uint64_t at = 0; at < scanEnd; at += kChunk) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, scanEnd - at));
    if (!images.Read(at, n)) return giveUp(Failure(CreateOutcome::Failed, images.what));
    planner.Feed(at, images.a.data(), images.b.data(), n);
  }
  // A short growth that the last record can take costs less there than in a data block, and
  // then the patch needs no target address at all.
  if (!unreachable && grows && planner.CheaperAsRecordThanDataBlock(dataEnd - dataStart)) {
    const auto n = static_cast<std::size_t>(dataEnd - dataStart);
    if (!images.Read(dataStart, n, false)) {
      return giveUp(Failure(CreateOutcome::Failed, images.what));
    }
    planner.FeedWritten(dataStart, images.b.data(), n);
    dataStart = dataEnd = 0;
  }
  planner.Finish();
  result.records = planner.Records();
  result.recordBlocks = planner.Blocks();
  result.bytesWritten = planner.RecordBytes() + (dataEnd - dataStart);

  if (result.records == 0 && dataEnd == dataStart) {
    if (!options.allowEmpty) {
      made.Abandon();
      result.outcome = CreateOutcome::Identical;
      return result;
    }
    // A body of no bytes would be a failed run: one record block holding a record that does
    // nothing.
    patchfile::ByteVector nothing;
    patchfile::AppendNoOpRecord(nothing);
    const auto head = patchfile::RecordBlockHead(nothing.size());
    writer.Put(head.data(), head.size());
    writer.Put(nothing.data(), nothing.size());
    result.recordBlocks = 1;
  }

  // The data blocks, copied from the modified image a window at a time; a window holds whole
  // blocks, so that every block but the last is full.
  const std::size_t blocksPerWindow = images.b.size() / kBlockMax;
  for (std::uint64_t from = dataStart; from < dataEnd;) {
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(blocksPerWindow * kBlockMax, dataEnd - from));
    if (!images.Read(from, size, false)) {
      return giveUp(Failure(CreateOutcome::Failed, images.what));
    }
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min(kBlockMax, size - at);
      const auto head = patchfile::DataBlockHead(n);
      writer.Put(head.data(), head.size());
      writer.Put(images.b.data() + at, n);
      ++result.dataBlocks;
      at += n;
    }
    from += size;
  }
  if (!writer.Flush()) {
    return giveUp(
        Failure(CreateOutcome::Failed, patch + " could not be written", file.ErrorText()));
  }
  result.patchSize = writer.Size();

  if (auto failed = Check(made.TemporaryPath(), header.size(), original,
                          result.applyAt.value_or(originalLengthValue), images)) {
    return giveUp(*failed);
  }

  std::string system;
  switch (made.GiveName(patch, options.force, system)) {
    case fileio::NewFile::Naming::Named:
      break;
    case fileio::NewFile::Naming::NameTaken:
      result.outcome = CreateOutcome::TargetExists;
      return result;
    case fileio::NewFile::Naming::NotFlushed:
      return Failure(CreateOutcome::Failed, patch + " could not be flushed to disk", system);
    case fileio::NewFile::Naming::NotNamed:
      return Failure(CreateOutcome::Failed, patch + " could not be given its name", system);
  }
  result.outcome = CreateOutcome::Written;
  return result;
}

}  // namespace app
