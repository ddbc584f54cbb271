// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CreatePatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/PatchPlan.h"
#include "core/File.h"
#include "core/ForwardWindow.h"
#include "core/NewFile.h"
#include "core/PatchSession.h"
#include "core/Prompts.h"
#include "core/RunFailure.h"
#include "core/Text.h"
#include "engine/OpenRom.h"
#include "engine/PatchRun.h"
#include "engine/Recovery.h"
#include "engine/RomImage.h"
#include "engine/TargetAddress.h"
#include "patchfile/BodyWriter.h"

namespace app {
namespace {

// Both images are read, compared and checked through windows of this size: small enough that a
// window stays in the processor's cache between its read and its comparison.
constexpr std::size_t kChunk = std::size_t{1} << 17;

CreateResult Failure(CreateOutcome outcome, std::string what, std::string system = {}) {
  CreateResult result;
  result.outcome = outcome;
  result.what = std::move(what);
  result.system = std::move(system);
  return result;
}

// A refusal that names the image it is about.
CreateResult Refusal(CreateOutcome outcome, const std::string& image) {
  CreateResult result;
  result.outcome = outcome;
  result.image = image;
  return result;
}

// Reads [offset, offset + n) of a file whole, or fails.
bool ReadChunk(core::File& file, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  const auto got = file.ReadAt(offset, out, n);
  return got && *got == n;
}

// The patch file as it is written: buffered, so that records and blocks go out in large writes.
class PatchWriter {
 public:
  // The buffer is reserved once: grown step by step it would move, and take fresh pages from the
  // system, many times over for every chunk.
  explicit PatchWriter(core::File& file) : file_(file) { buffer_.reserve(kChunk); }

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

  core::File& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

// The engine's run asks nothing and says nothing of a patch made here; anything it shows is a
// sign that the patch is not what it was meant to be.
class SilentPrompts : public core::Prompts {
 public:
  int shown = 0;
  void Message(const std::string&, const std::string&, core::Icon) override { ++shown; }
  core::Answer Question(const std::string&, const std::string&) override {
    ++shown;
    return core::Answer::No;
  }
  std::optional<std::string> OpenFile(const core::FileDialog&) override {
    ++shown;
    return std::nullopt;
  }
};

// A window's bytes, left as they are on allocation: every use reads into them first, so zeroing
// them would only touch each page one time more.
class Window {
 public:
  void Resize(std::size_t size) {
    bytes_.reset(new std::uint8_t[size]);
    size_ = size;
  }
  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

struct Images {
  core::File original;
  core::File modified;
  std::uint64_t originalLength = 0;
  std::uint64_t modifiedLength = 0;
  // Windows of kChunk bytes, or of the longer image when that is shorter.
  Window a;
  Window b;
  std::string what;  // why reading failed

  // Reads [offset, offset + n) of both, n at most kChunk.
  bool Read(std::uint64_t offset, std::size_t n, bool alsoOriginal = true) {
    if (alsoOriginal && !ReadChunk(original, offset, a.data(), n)) {
      what = "the original could not be read";
      return false;
    }
    if (!ReadChunk(modified, offset, b.data(), n)) {
      what = "the modified image could not be read";
      return false;
    }
    return true;
  }

  // The first offset in [from, to) where the two differ, or `to`; nothing when reading fails.
  std::optional<std::uint64_t> FirstDifference(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t at = from; at < to; at += kChunk) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, to - at));
      if (!Read(at, n)) return std::nullopt;
      if (std::memcmp(a.data(), b.data(), n) == 0) continue;
      std::size_t i = 0;
      while (a[i] == b[i]) ++i;
      return at + i;
    }
    return to;
  }

  // One past the last offset in [from, to) where the two differ, or `from`.
  std::optional<std::uint64_t> LastDifferenceEnd(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t end = to; end > from;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - from));
      const std::uint64_t at = end - n;
      if (!Read(at, n)) return std::nullopt;
      if (std::memcmp(a.data(), b.data(), n) != 0) {
        std::size_t i = n;
        while (a[i - 1] == b[i - 1]) --i;
        return at + i;
      }
      end = at;
    }
    return from;
  }
};

// The texts as a patch stores them, or the refusal.
std::optional<CreateResult> EncodeTexts(const CreateOptions& options,
                                        std::array<std::string, 4>& encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    std::string refused;
    auto bytes = core::EncodeWindows1252(options.texts[i], &refused);
    CreateResult result;
    result.outcome = CreateOutcome::TextRefused;
    result.text = i;
    if (!bytes) {
      result.character = refused;
      return result;
    }
    const auto mark = bytes->find(static_cast<char>(patchfile::kTextTerminator));
    if (mark != std::string::npos) {
      result.character = core::DecodeWindows1252(bytes->substr(mark, 1));
      result.endsText = true;
      return result;
    }
    encoded[i] = std::move(*bytes);
  }
  return std::nullopt;
}

// Opens both images and makes their windows.
std::optional<CreateResult> OpenImages(const std::string& original, const std::string& modified,
                                       Images& images) {
  images.original = core::File::OpenForReading(original);
  if (!images.original.IsOpen()) {
    return Failure(CreateOutcome::Failed, original + " cannot be opened",
                   images.original.ErrorText());
  }
  images.modified = core::File::OpenForReading(modified);
  if (!images.modified.IsOpen()) {
    return Failure(CreateOutcome::Failed, modified + " cannot be opened",
                   images.modified.ErrorText());
  }
  // What was opened, whatever the names led to when they were looked at: a FIFO swapped in must
  // not be read, where a read waits for a writer that may never come.
  for (const bool isOriginal : {true, false}) {
    const auto identity = (isOriginal ? images.original : images.modified).Identity();
    if (!identity || !identity->regular) {
      return Refusal(CreateOutcome::NotPlainFile, isOriginal ? original : modified);
    }
  }
  const auto originalLength = images.original.Length();
  const auto modifiedLength = images.modified.Length();
  if (!originalLength || !modifiedLength) {
    return Failure(CreateOutcome::Failed, "the length of an image could not be read");
  }
  images.originalLength = *originalLength;
  images.modifiedLength = *modifiedLength;
  const auto window = static_cast<std::size_t>(
      std::min<std::uint64_t>(kChunk, std::max<std::uint64_t>(images.modifiedLength, kBlockMax)));
  images.a.Resize(window);
  images.b.Resize(window);
  return std::nullopt;
}

// Checks the engine's dry run of a made patch against the modified image as the run writes, so
// that nothing of what it writes is held: each write against the modified image where it lands,
// and each stretch the run leaves alone against the original, which is what the ROM keeps there
// (zeros where it grows without being written). That is the whole result only while each write
// comes after the last, as the made patch lays them down; a write behind is a mismatch itself.
class RunChecker final : public engine::WriteSink {
 public:
  explicit RunChecker(Images& images)
      : images_(images),
        original_(ReaderOf(images.original), images.b.size()),
        modified_(ReaderOf(images.modified), images.b.size()) {}

  void Take(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
    if (!mismatch_.empty()) return;
    if (offset < checkedTo_) {
      mismatch_ = "it writes at " + core::HexOffset(offset) + ", behind what it wrote before";
      return;
    }
    if (!Untouched(checkedTo_, offset)) return;
    // Past the modified image's end the length tells.
    const std::uint64_t end = std::min(offset + n, images_.modifiedLength);
    for (std::uint64_t at = offset; at < end;) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(Window(), end - at));
      const std::uint8_t* expected = modified_.At(at, piece);
      if (!expected) {
        mismatch_ = "the modified image could not be read";
        return;
      }
      if (!Same(at, data + (at - offset), expected, piece)) return;
      at += piece;
    }
    checkedTo_ = offset + n;
  }

  // What differs once the run has ended with the ROM `length` bytes long, or empty.
  std::string Finish(std::uint64_t length) {
    if (length != images_.modifiedLength) {
      return "it gives " + std::to_string(length) + " bytes, not " +
             std::to_string(images_.modifiedLength);
    }
    if (mismatch_.empty()) Untouched(checkedTo_, length);
    return mismatch_;
  }

 private:
  static core::ForwardWindow::ReadAt ReaderOf(core::File& file) {
    return [&file](std::uint64_t offset, std::uint8_t* data, std::size_t n) {
      return file.ReadAt(offset, data, n);
    };
  }
  std::size_t Window() const { return modified_.Size(); }

  // [from, to), where the run wrote nothing, against the modified image.
  bool Untouched(std::uint64_t from, std::uint64_t to) {
    to = std::min(to, images_.modifiedLength);
    static const std::uint8_t kZeros[4096] = {};
    for (std::uint64_t at = from; at < to;) {
      const bool kept = at < images_.originalLength;
      std::uint64_t stretch = std::min<std::uint64_t>(
          Window(), (kept ? std::min(to, images_.originalLength) : to) - at);
      if (!kept) stretch = std::min<std::uint64_t>(stretch, sizeof kZeros);
      const auto piece = static_cast<std::size_t>(stretch);
      const std::uint8_t* expected = modified_.At(at, piece);
      if (!expected) {
        mismatch_ = "the modified image could not be read";
        return false;
      }
      const std::uint8_t* result = kept ? original_.At(at, piece) : kZeros;
      if (!result) {
        mismatch_ = "the original could not be read";
        return false;
      }
      if (!Same(at, result, expected, piece)) return false;
      at += piece;
    }
    return true;
  }

  bool Same(std::uint64_t at, const std::uint8_t* result, const std::uint8_t* expected,
            std::size_t n) {
    if (std::memcmp(result, expected, n) == 0) return true;
    std::size_t i = 0;
    while (result[i] == expected[i]) ++i;
    mismatch_ = "it gives another byte at " + core::HexOffset(at + i);
    return false;
  }

  Images& images_;
  core::ForwardWindow original_;
  core::ForwardWindow modified_;
  std::uint64_t checkedTo_ = 0;  // every byte before this is checked
  std::string mismatch_;         // the first difference found, or empty
};

// Runs the patch through the engine over the original without writing, and compares what the
// ROM would then hold with the modified image as the run goes.
std::optional<CreateResult> Check(const std::string& patch, std::uint64_t bodyStart,
                                  const std::string& original, std::uint64_t target,
                                  Images& images) {
  core::PatchSession session;
  session.PatchPath = patch;
  session.RomPath = original;
  session.FormatVersion = 1;
  session.ChosenVersionByte = 1;
  session.BodyStart = static_cast<std::int32_t>(bodyStart);
  SilentPrompts prompts;
  core::FileDialog insertDialog;
  RunChecker checker(images);
  engine::RunOptions options;
  options.dryRun = true;
  options.dryRunSink = &checker;
  options.targetAddress = engine::FormatAddress(target);
  bool inspected = false;
  std::string mismatch;
  options.inspectDryRun = [&](engine::RomImage& image) {
    inspected = true;
    mismatch = checker.Finish(image.Length());
  };
  const engine::RunResult ran =
      engine::ApplyPatch(session, prompts, insertDialog, options, nullptr);
  // The original being patched by another window or process at the same time is no fault of
  // the patch.
  if (ran != engine::RunResult::Ran) {
    return Failure(CreateOutcome::Failed,
                   std::string("the patch could not be checked: ") + engine::RefusalText(ran));
  }
  std::string what;
  if (!inspected) {
    what = "the original could not be opened for the check";
  } else if (session.ErrorPending || prompts.shown > 0) {
    what = "a step of the engine's run failed";
  } else {
    what = mismatch;
  }
  if (what.empty()) return std::nullopt;
  return Failure(CreateOutcome::CheckFailed,
                 "the made patch does not give the modified image: " + what);
}

// An image is taken as a chosen ROM is: refused while another window or process patches it,
// and a run cut short on it undone first, so that the patch is made from what the ROM really
// holds and not from a half-written one.
std::optional<CreateResult> TakeImage(const std::string& image, core::Prompts& prompts) {
  {
    // Only to see whether the lock is free: a run holds it from its start, before it has a
    // journal. One that cannot be opened is left to the reading, which says why.
    engine::RomImage probe;
    if (engine::OpenRomForWriting(probe, image, {}, prompts, false).outcome ==
        engine::RomOpen::Busy) {
      return Refusal(CreateOutcome::Busy, image);
    }
  }
  const core::RecoveryReport recovery = engine::RecoverChosenRom(image, prompts);
  switch (recovery.outcome) {
    case core::Recovery::Nothing:
    case core::Recovery::Restored:
      return std::nullopt;
    case core::Recovery::Busy:
      return Refusal(CreateOutcome::Busy, image);
    case core::Recovery::Failed:
      break;
  }
  // The image is then a mix of two versions, and a patch made from it fits neither.
  CreateResult blocked = Refusal(CreateOutcome::Blocked, image);
  blocked.what = recovery.why;
  blocked.system = recovery.system;
  return blocked;
}

// What is wrong with the two images and the patch's name before anything is opened: an image
// that is no plain file (a FIFO, a device or a folder, which would read as empty, or never end),
// or a patch name that leads to one of the images, by any name of it, which even --force must not
// write over. A missing image is left to the opening, which says why.
std::optional<CreateResult> CheckNames(const std::string& original, const std::string& modified,
                                       const std::string& patch) {
  const auto target = core::IdentityByPath(patch);
  for (const std::string* image : {&original, &modified}) {
    const auto identity = core::IdentityByPath(*image);
    if (!identity) continue;
    if (!identity->regular) return Refusal(CreateOutcome::NotPlainFile, *image);
    if (target && target->SameFile(*identity)) return Refusal(CreateOutcome::SameAsImage, *image);
  }
  return std::nullopt;
}

}  // namespace

std::optional<CreateResult> CheckMadePatch(const std::string& patch, std::uint64_t bodyStart,
                                           const std::string& original, const std::string& modified,
                                           std::uint64_t target) {
  Images images;
  if (auto failed = OpenImages(original, modified, images)) return failed;
  return Check(patch, bodyStart, original, target, images);
}

std::string ApplyAtComment(std::uint64_t address) {
  return "Apply this patch at " + engine::FormatAddress(address) + ".";
}

CreateResult CreatePatch(const std::string& original, const std::string& modified,
                         const std::string& patch, const CreateOptions& options,
                         core::Prompts& prompts) {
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
  if (!options.force && core::FileExists(patch)) {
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

  // A hidden name beside the patch: a run cut short leaves nothing under the name asked for.
  core::NewFile made(core::NewFile::HiddenBeside(patch, ".zqv-create"));
  core::File& file = made.Get();
  const std::string& temporary = made.TemporaryPath();
  if (!made.Create()) {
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

  if (auto failed = Check(temporary, header.size(), original,
                          result.applyAt.value_or(originalLengthValue), images)) {
    return giveUp(*failed);
  }

  std::string system;
  switch (made.GiveName(patch, options.force, system)) {
    case core::NewFile::Naming::Named:
      break;
    case core::NewFile::Naming::NameTaken:
      result.outcome = CreateOutcome::TargetExists;
      return result;
    case core::NewFile::Naming::NotFlushed:
      return Failure(CreateOutcome::Failed, patch + " could not be flushed to disk", system);
    case core::NewFile::Naming::NotNamed:
      return Failure(CreateOutcome::Failed, patch + " could not be given its name", system);
  }
  result.outcome = CreateOutcome::Written;
  return result;
}

}  // namespace app
