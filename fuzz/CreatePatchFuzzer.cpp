// SPDX-License-Identifier: GPL-3.0-or-later
// A random original and random edits of it (changed runs, growth, a cut end), made into a patch
// by the create action, which the real engine then applies, as Go does, at the address the
// action named (or at the end of the ROM). The result must be the modified image, and the patch
// within the size bounds of the tests; or the action refused for a reason that holds: the
// modified image is shorter, the two are identical, or a text cannot be stored. No hidden file
// is ever left behind, and a refusal writes nothing.
//
// Input layout:
//   byte 0     flags: 1 allow empty, 0x32 all set: an original reaching past 0xFF0000 (16 MiB; only
//   every
//              few inputs, since each costs two large files), 4 cut the modified image's end,
//              8 take the name text from the input
//   bytes 1-2  the original's length (small originals: up to 8 KiB)
//   [byte 3]   with flag 8: a name of that many bytes (at most 15) follows
//   then       edits of 4 bytes each: kind, offset (2 bytes, from a base), length
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzFiles.h"
#include "app/CreatePatch.h"
#include "app/PatchPlan.h"
#include "app/Patcher.h"
#include "base/Text.h"
#include "engine/TargetAddress.h"
#include "fileio/File.h"
#include "support/PatchSizeBounds.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace fuzzing;

const std::string& Folder() {
  static const std::string folder = [] {
    const ScratchDir& dir = ScratchDir::Get();
    const std::string state = dir.File("state");
    ZQV_REQUIRE(::setenv("XDG_STATE_HOME", state.c_str(), 1) == 0);
    std::filesystem::create_directories(dir.File("work"));
    return dir.File("work");
  }();
  return folder;
}

// Writes a whole file; bytes below `from`, all zero, are left as a hole, which costs neither
// time nor memory on tmpfs.
void WriteWhole(const std::string& path, const Bytes& bytes, std::size_t from = 0) {
  std::filesystem::remove(path);
  fileio::File file = fileio::File::CreateNew(path);
  ZQV_REQUIRE(file.IsOpen());
  ZQV_REQUIRE(file.Truncate(bytes.size()));
  ZQV_REQUIRE(from >= bytes.size() || file.WriteAt(from, bytes.data() + from, bytes.size() - from));
}

Bytes ReadWhole(const std::string& path) {
  Bytes out;
  ZQV_REQUIRE(ReadWholeFile(path, out));
  return out;
}

// Whether the file holds exactly these bytes, read a large piece at a time.
bool SameAsFile(const std::string& path, const Bytes& bytes) {
  fileio::File file = fileio::File::OpenForReading(path);
  ZQV_REQUIRE(file.IsOpen());
  if (file.Length() != bytes.size()) return false;
  static Bytes piece(std::size_t{1} << 20);
  for (std::size_t at = 0; at < bytes.size(); at += piece.size()) {
    const std::size_t n = std::min(piece.size(), bytes.size() - at);
    const auto got = file.ReadAt(at, piece.data(), n);
    if (!got || *got != n || std::memcmp(piece.data(), bytes.data() + at, n) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string& folder = Folder();
  const std::uint8_t flags = data[0];
  const bool high = (flags & 0x32) == 0x32;
  std::size_t length = (std::size_t{data[1]} << 8 | data[2]) % 8192;
  // Around 0xFF0000, edits land near the reach of records.
  const std::size_t base = high ? app::kRecordReach - 4096 : 0;
  if (high) length += app::kRecordReach;
  std::size_t at = 3;

  app::CreateOptions options;
  options.allowEmpty = (flags & 1) != 0;
  if ((flags & 8) != 0 && at < size) {
    const std::size_t wanted = data[at] & 15;
    ++at;
    const std::size_t n = std::min(wanted, size - at);
    options.texts[0].assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }

  // A large original is zeros below the edits' base: a hole in its files.
  static Bytes original;
  if (original.size() != length) {
    original = Pattern(length - base, 0x11);
    original.insert(original.begin(), base, 0);
  }
  // Kept across inputs, so that an original of 16 MiB costs no new memory for each one.
  static Bytes modified;
  modified.assign(original.begin(), original.end());
  for (; at + 4 <= size; at += 4) {
    const std::size_t offset = base + (std::size_t{data[at + 1]} << 8 | data[at + 2]);
    const std::size_t n = data[at + 3] * std::size_t{(data[at] & 0x80) ? 300u : 1u};
    switch (data[at] % 3) {
      case 0:  // a changed run, maybe reaching past the end
        if (modified.size() < offset + n) modified.resize(offset + n, 0xE7);
        for (std::size_t i = offset; i < offset + n; ++i) modified[i] ^= (data[at] | 1);
        break;
      case 1:  // the same bytes written again: no change
        break;
      default:  // growth
        modified.resize(modified.size() + n, static_cast<std::uint8_t>(data[at] + n));
        break;
    }
  }
  if ((flags & 4) != 0 && !modified.empty()) modified.resize(modified.size() - 1);

  const std::string originalPath = folder + "/original.bin";
  const std::string modifiedPath = folder + "/modified.bin";
  const std::string patch = folder + "/made.zqv";
  // The original is the same for the same length: written again only when that changes.
  static std::size_t writtenLength = SIZE_MAX;
  if (writtenLength != original.size() || !fileio::FileExists(originalPath)) {
    WriteWhole(originalPath, original, base);
    writtenLength = original.size();
  }
  WriteWhole(modifiedPath, modified, base);
  std::filesystem::remove(patch);

  testing_support::ScriptedPrompts createPrompts;
  const app::CreateResult result =
      app::CreatePatch(originalPath, modifiedPath, patch, options, createPrompts);
  // Plain files of its own, never cut short: nothing to undo, so nothing to say.
  ZQV_REQUIRE(createPrompts.shown.empty());
  // Nothing but the three files, whatever happened.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    ZQV_REQUIRE(name == "original.bin" || name == "modified.bin" || name == "made.zqv" ||
                name == "copy.bin");
  }
  switch (result.outcome) {
    case app::CreateOutcome::Written:
      break;
    case app::CreateOutcome::Shorter:
      ZQV_REQUIRE(modified.size() < original.size());
      ZQV_REQUIRE(!fileio::FileExists(patch));
      return 0;
    case app::CreateOutcome::Identical:
      ZQV_REQUIRE(modified == original && !options.allowEmpty);
      ZQV_REQUIRE(!fileio::FileExists(patch));
      return 0;
    case app::CreateOutcome::TextRefused: {
      const auto stored = base::EncodeWindows1252(options.texts[0]);
      ZQV_REQUIRE(!stored || stored->find('\xFF') != std::string::npos);
      ZQV_REQUIRE(!fileio::FileExists(patch));
      return 0;
    }
    case app::CreateOutcome::NotPlainFile:
    case app::CreateOutcome::SameAsImage:
    case app::CreateOutcome::Busy:
    case app::CreateOutcome::Blocked:
    case app::CreateOutcome::TooLong:
    case app::CreateOutcome::TargetExists:
    case app::CreateOutcome::Failed:
    case app::CreateOutcome::CheckFailed:
      std::fprintf(stderr, "%s (%s)\n", result.what.c_str(), result.system.c_str());
      ZQV_REQUIRE(result.outcome == app::CreateOutcome::Written);
  }
  ZQV_REQUIRE(modified.size() >= original.size());

  // The real engine, as Go runs it, on a copy of the original.
  const std::string copy = folder + "/copy.bin";
  WriteWhole(copy, original, base);
  testing_support::ScriptedPrompts prompts;
  app::Patcher patcher(prompts);
  ZQV_REQUIRE(patcher.ChoosePatch(patch));
  ZQV_REQUIRE(patcher.ChooseRom(copy));
  if (result.applyAt) {
    patcher.Model().OffsetT = engine::FormatAddress(*result.applyAt);
  } else {
    ZQV_REQUIRE(patcher.TakeEof());
  }
  ZQV_REQUIRE(patcher.Go() == app::GoOutcome::Complete);
  ZQV_REQUIRE(prompts.Messages().size() == 1);
  ZQV_REQUIRE(SameAsFile(copy, modified));

  // The size, from the images alone.
  const Bytes made = ReadWhole(patch);
  ZQV_REQUIRE(made.size() == result.patchSize);
  // The bounds walk every byte: for the large originals the tests' table holds them to it.
  if (modified != original && !high) {
    std::size_t header = 8 + options.texts[0].size();
    if (result.applyAt) header += app::ApplyAtComment(*result.applyAt).size();
    const std::uint64_t dataStart =
        result.applyAt ? *result.applyAt
                       : (result.dataBlocks > 0 ? original.size() : modified.size());
    std::uint64_t dataEnd = dataStart;
    if (result.dataBlocks > 0) {
      dataEnd = modified.size();
      if (modified.size() == original.size()) {
        while (original[dataEnd - 1] == modified[dataEnd - 1]) --dataEnd;
      }
    }
    // A name is stored in fewer bytes than its UTF-8: count what was stored.
    header -= options.texts[0].size();
    header += base::EncodeWindows1252(options.texts[0])->size();
    const auto bounds = testing_support::PatchSizeBounds(original, modified, header, dataStart,
                                                         dataEnd, result.recordBlocks);
    ZQV_REQUIRE(made.size() >= bounds.lower && made.size() <= bounds.upper);
  }
  return 0;
}
