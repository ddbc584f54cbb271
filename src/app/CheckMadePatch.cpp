// SPDX-License-Identifier: GPL-3.0-or-later
// Proving a made patch: the engine runs it over the original without writing, and what the ROM
// would then hold is compared with the modified image as the run writes.
#include <algorithm>
#include <cstring>

#include "app/CreateImages.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/RomImage.h"
#include "engine/TargetAddress.h"
#include "engine/WriteSink.h"
#include "fileio/ReadAhead.h"

namespace app {
namespace create_images {
namespace {

// The engine's run asks nothing and says nothing of a patch made here; anything it shows is a
// sign that the patch is not what it was meant to be.
class SilentPrompts : public engine::Prompts {
 public:
  int shown = 0;
  void Message(const std::string&, const std::string&, engine::Icon) override { ++shown; }
  engine::Answer Question(const std::string&, const std::string&) override {
    ++shown;
    return engine::Answer::No;
  }
  std::optional<std::string> OpenFile(const engine::FileDialog&) override {
    ++shown;
    return std::nullopt;
  }
};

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
      mismatch_ = "it writes at " + base::HexOffset(offset) + ", behind what it wrote before";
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
  static fileio::ReadAhead::ReadAt ReaderOf(fileio::File& file) {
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
    mismatch_ = "it gives another byte at " + base::HexOffset(at + i);
    return false;
  }

  Images& images_;
  fileio::ReadAhead original_;
  fileio::ReadAhead modified_;
  std::uint64_t checkedTo_ = 0;  // every byte before this is checked
  std::string mismatch_;         // the first difference found, or empty
};

}  // namespace

std::optional<CreateResult> Check(const std::string& patch, std::uint64_t bodyStart,
                                  const std::string& original, std::uint64_t target,
                                  Images& images) {
  engine::PatchSession session;
  session.PatchPath = patch;
  session.RomPath = original;
  session.FormatVersion = 1;
  session.ChosenVersionByte = 1;
  session.BodyStart = static_cast<std::int32_t>(bodyStart);
  SilentPrompts prompts;
  engine::FileDialog insertDialog;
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

}  // namespace create_images

using namespace create_images;

std::optional<CreateResult> CheckMadePatch(const std::string& patch, std::uint64_t bodyStart,
                                           const std::string& original, const std::string& modified,
                                           std::uint64_t target) {
  Images images;
  if (auto failed = OpenImages(original, modified, images)) return failed;
  return Check(patch, bodyStart, original, target, images);
}

}  // namespace app
