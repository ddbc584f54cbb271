// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the body of a version-0 or version-1 patch, run on a small ROM through the
// engine, with scripted answers to the insert-file dialogs. Everything the run leaves behind is
// compared with the plain model of RunModel.h: the ROM file byte for byte (it never shrinks and
// nothing changes where the patch wrote nothing), the failure indication, the insertion
// position, the slots, the insert dialog and every prompt shown. Files the run only reads stay
// as they were, no file is created, none is left open, and the run ends (libFuzzer's -timeout).
//
// The listing of `zqv-patch info` must read the patch as the run did: the same unknown
// instructions, out-of-range lengths and insert dialogs at the same offsets, and a cut-short
// patch exactly when the run says the patch ends inside something, named by the same convention
// (see CheckListing).
//
// An input may also make one step of the ROM's write-back fail, or "crash" the process there
// (rolled back afterwards as the next start would). The ROM must then hold either its old bytes
// exactly or exactly the new ones, the old ones only with the failure reported, and no undo
// journal may be left behind.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFiles.h"
#include "Inputs.h"
#include "RomCheck.h"
#include "RunModel.h"
#include "app/Openers.h"
#include "app/WindowModel.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "fileio/FaultPlan.h"
#include "fileio/File.h"
#include "journal/Journal.h"
#include "patchfile/PatchListing.h"
#include "patchfile/PatchOpener.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace fuzzing;
using testing_support::Join;
using testing_support::ScriptedPrompts;
using testing_support::Text;

// The files an insert-file dialog can offer, made once per process. The run must never change
// or create any of them.
struct InsertFiles {
  const ScratchDir& dir = ScratchDir::Get();
  Bytes small = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  Bytes larger = Pattern(70001, 0x55);  // more than one 64 KiB page
  std::string smallPath = dir.Write("small.dat", small);
  std::string emptyPath = dir.Write("empty.dat", {});
  std::string largerPath = dir.Write("larger.dat", larger);
  std::string missingPath = dir.File("missing.dat");
  std::string folderPath = MakeFolder("folder.dat");
  std::string romFolderPath = MakeFolder("folder.BIN");
  std::string romMissingPath = dir.File("gone.BIN");

  std::string MakeFolder(const char* name) const {
    std::string path = dir.File(name);
    std::filesystem::create_directory(path);
    return path;
  }

  void CheckUnchanged() const {
    Bytes now;
    ZQV_REQUIRE(ReadWholeFile(smallPath, now) && now == small);
    ZQV_REQUIRE(ReadWholeFile(emptyPath, now) && now.empty());
    ZQV_REQUIRE(ReadWholeFile(largerPath, now) && now == larger);
    ZQV_REQUIRE(!Exists(missingPath) && !Exists(romMissingPath));
    ZQV_REQUIRE(IsDirectory(folderPath) && IsDirectory(romFolderPath));
  }
};

// The folder a journal falls back to when the ROM's folder takes no new file: kept in the
// scratch folder, so that a fuzz run never writes into the user's own state folder.
const std::string& StateFolderInScratch() {
  static const std::string folder = [] {
    const std::string state = ScratchDir::Get().File("state");
    ZQV_REQUIRE(::setenv("XDG_STATE_HOME", state.c_str(), 1) == 0);
    return fileio::StateFolder();
  }();
  return folder;
}

// Whether the file at path holds exactly `bytes`; the length is compared first, so a ROM that
// grew is never read.
bool FileHolds(const std::string& path, const Bytes& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  Bytes now;
  return ReadWholeFile(path, now) && now == bytes;
}

// Whether the model's new ROM is the original one: no growth, and every byte written equal to
// the byte that was there.
bool ModelKeepsOriginal(const Bytes& original, const ModelRun& model) {
  if (model.romLength != original.size()) return false;
  for (const auto& [index, chunk] : model.written.Chunks()) {
    for (std::size_t i = 0; i < WrittenBytes::kChunkSize; ++i) {
      if (!chunk.written[i]) continue;
      const std::uint64_t at = index * WrittenBytes::kChunkSize + i;
      if (at >= original.size() || original[at] != chunk.bytes[i]) return false;
    }
  }
  return true;
}

// No journal in folder. A note that says where a journal lay may outlive it when removing the
// note failed: it names nothing then, and goes when the ROM is next used.
bool NoJournalIn(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) return true;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.path().string().ends_with(".zqv-where")) return false;
  }
  return true;
}

// The offset where the run's failure names a cut the listing names at cut.offset. The listing
// names the instruction's opcode (or the record's first byte, or version 0's data block); the
// run names the part of the instruction that ran out where it reads one: the dialog texts
// behind the opcode, a data block's bytes behind its length, the pointer table entry cut short.
std::uint64_t RunNamesCutAt(const patchfile::PatchListing& listing) {
  const patchfile::CutShort& cut = *listing.cutShort;
  switch (cut.missing) {
    case patchfile::Missing::Title:
    case patchfile::Missing::Filter:
      return cut.offset + 1;
    case patchfile::Missing::BlockData:
      return listing.ReadAs() == 0 ? cut.offset : cut.offset + 3;
    case patchfile::Missing::TableAddress:
      return cut.offset + 1 + 3 * listing.instructions.back().addresses.size();
    default:
      return cut.offset;
  }
}

// Every instruction of the listing that the test picks, a run of them counted one by one.
std::vector<std::uint64_t> ListedOffsets(const patchfile::PatchListing& listing,
                                         bool (*picks)(const patchfile::ListedInstruction& step)) {
  std::vector<std::uint64_t> offsets;
  for (const patchfile::ListedInstruction& step : listing.instructions) {
    if (!picks(step)) continue;
    for (std::uint64_t k = 0; k < step.repeat; ++k) offsets.push_back(step.offset + k * step.size);
    ZQV_REQUIRE(step.offset + (step.repeat - 1) * step.size == step.lastOffset);
  }
  return offsets;
}

bool StartsWith(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// The listing `info` gives against what the run did.
void CheckListing(const std::string& patchPath, std::uint64_t patchLength,
                  const engine::PatchSession& session, const ScriptedPrompts& prompts) {
  const auto listing = patchfile::ListPatch(patchPath);
  ZQV_REQUIRE(listing);
  ZQV_REQUIRE(listing->ReadAs() == session.FormatVersion);
  ZQV_REQUIRE(listing->endOffset <= patchLength);
  ZQV_REQUIRE(!listing->cutShort || listing->endOffset == patchLength);

  // Unknown instructions: the run says each, with its offset.
  std::vector<std::uint64_t> unknown;
  std::size_t dialogs = 0;
  for (const auto& shown : prompts.shown) {
    if (shown.kind == ScriptedPrompts::Kind::OpenFile) ++dialogs;
    if (shown.kind != ScriptedPrompts::Kind::Message) continue;
    if (!StartsWith(shown.text, "Unknown instruction: ")) continue;
    unknown.push_back(std::stoull(shown.text.substr(shown.text.rfind(" at ") + 4), nullptr, 16));
  }
  ZQV_REQUIRE(unknown == ListedOffsets(*listing, [](const patchfile::ListedInstruction& step) {
                return step.kind == patchfile::InstructionKind::Unknown;
              }));
  ZQV_REQUIRE(dialogs == ListedOffsets(*listing, [](const patchfile::ListedInstruction& step) {
                           return step.kind == patchfile::InstructionKind::InsertFile;
                         }).size());

  // The run keeps only its first failures; the rest can be compared only when it kept them all.
  if (session.FailureCount > session.Failures.size()) return;
  std::vector<std::uint64_t> outOfRange;
  std::vector<std::uint64_t> ends;
  for (const engine::RunFailure& failure : session.Failures) {
    if (!failure.patchOffset) continue;
    if (StartsWith(failure.what, "the patch ends")) ends.push_back(*failure.patchOffset);
    if (StartsWith(failure.what, "its length ")) outOfRange.push_back(*failure.patchOffset);
  }
  ZQV_REQUIRE(outOfRange == ListedOffsets(*listing, [](const patchfile::ListedInstruction& step) {
                return step.lengthField && !step.LengthInRange();
              }));
  // The listing ends where the run stops: cut short exactly where the run found the patch
  // ending inside something, and whole exactly when it never did.
  // A version-0 run goes on to its data block after records cut short, and finds the patch
  // ending there once more; the listing names the first place, which is where reading stopped.
  if (listing->cutShort) {
    ZQV_REQUIRE(!ends.empty() && ends.front() == RunNamesCutAt(*listing));
    ZQV_REQUIRE(ends.size() == 1 ||
                (listing->ReadAs() == 0 && ends.size() == 2 && ends.back() == patchLength));
  } else {
    ZQV_REQUIRE(ends.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchDir& dir = ScratchDir::Get();
  static const InsertFiles files;
  static const std::string& stateFolder = StateFolderInScratch();

  const RunInput input = RunInput::Decode(data, size);

  // The ROM.
  const Bytes original =
      input.rom == RomKind::Empty ? Bytes{} : Pattern(input.romSize, input.romSeed);
  std::string romPath;
  std::optional<Bytes> romOnDisk;
  if (input.rom == RomKind::Unopenable) {
    romPath = input.romIsDirectory ? files.romFolderPath : files.romMissingPath;
  } else {
    romPath = dir.Write("game.BIN", original);
    romOnDisk = original;
  }
  struct stat romBefore {};
  if (romOnDisk) ZQV_REQUIRE(::stat(romPath.c_str(), &romBefore) == 0);

  // The patch, built the way the tests build theirs.
  const Bytes texts = Join({Text(""), Text(""), Text(""), Text("")});
  Bytes patch;
  if (input.version == 0) {
    patch = testing_support::Patch0(input.recordAreaEnd, input.dataLength, input.body);
  } else if (input.unknownVersion) {
    patch = Join({{'Z', 'Q', 'V', 0x02}, texts, input.body});
  } else {
    patch = testing_support::Patch1(input.body);
  }
  const std::string patchPath = dir.Write("patch.zqv", patch);

  engine::PatchSession session;
  app::WindowModel model;
  engine::FileDialog loadFile;
  loadFile.Kind = engine::DialogKind::InsertFile;
  ScriptedPrompts prompts;
  // Taken per input: libFuzzer itself may open descriptors between inputs.
  const int freeDescriptor = LowestFreeDescriptor();
  session.RomPath = romPath;
  app::OpenPatch(patchPath, session, model, prompts);
  ZQV_REQUIRE(session.PatchPath == patchPath);
  ZQV_REQUIRE(session.FormatVersion == input.version);
  ZQV_REQUIRE(session.BodyStart == (input.version == 0 ? 12 : 8));
  prompts.shown.clear();

  // State that earlier runs may have left.
  if (input.staleSlots) {
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
      session.PointerSlots[slot] = slot * 0x40 + input.romSeed;
    }
  }
  if (input.keptDialog) {
    loadFile.Title = "Earlier";
    loadFile.Filter = "Old|*.*";
  }
  session.ErrorPending = input.romSeed & 1;
  session.PointerSlots[0] = 7;
  session.InsertPos = 0x12345;
  model.OffsetT = input.AddressText();

  ModelRun expected;
  expected.patch = patch;
  expected.formatVersion = session.FormatVersion;
  expected.bodyStart = session.BodyStart;
  expected.recordAreaEnd = session.RecordAreaEnd;
  expected.dataLength = session.DataLength;
  expected.target = model.OffsetT;
  expected.rom = romOnDisk;
  for (std::size_t i = 0; i < expected.slots.size(); ++i)
    expected.slots[i] = session.PointerSlots[i];
  expected.dialogTitle = loadFile.Title;
  expected.dialogFilter = loadFile.Filter;

  // A chosen file as the engine finds it on disk; the ROM as it was before the run.
  expected.contentsOf = [&](const std::string& path) -> std::optional<Bytes> {
    if (path == files.smallPath) return files.small;
    if (path == files.emptyPath) return Bytes{};
    if (path == files.largerPath) return files.larger;
    if (path == patchPath) return patch;
    if (path == romPath) return romOnDisk;
    return std::nullopt;  // missing, or a folder
  };
  for (Pick pick : input.picks) {
    std::optional<std::string> path;
    switch (pick) {
      case Pick::SmallFile:
        path = files.smallPath;
        break;
      case Pick::EmptyFile:
        path = files.emptyPath;
        break;
      case Pick::MissingFile:
        path = files.missingPath;
        break;
      case Pick::Cancel:
        break;
      case Pick::TheRom:
        path = romPath;
        break;
      case Pick::Directory:
        path = files.folderPath;
        break;
      case Pick::LargerFile:
        path = files.largerPath;
        break;
      case Pick::ThePatch:
        path = patchPath;
        break;
    }
    prompts.files.push_back(path);
    expected.answers.push_back(path);
  }

  // Until the write-back at its end the run only reads files, so the plan's steps are all the
  // write-back's.
  if (input.fault) fileio::SetFaultPlan(*input.fault);
  const engine::RunResult result =
      engine::ApplyPatch(session, prompts, loadFile, engine::RunAt(model.OffsetT));
  const std::uint64_t steps = fileio::FaultStepsSeen();
  fileio::ClearFaultPlan();
  const bool fired = input.fault && input.fault->at != 0 && steps >= input.fault->at;
  if (input.fault && input.fault->mode == fileio::FaultPlan::Mode::Crash) {
    // What the next start does after the process died in the write-back.
    const journal::Recovery recovery = journal::RecoverFile(romPath).outcome;
    ZQV_REQUIRE(recovery == journal::Recovery::Nothing ||
                (fired && recovery == journal::Recovery::Restored));
  }
  ZQV_REQUIRE(result == engine::RunResult::Ran);  // nothing changed since the choice
  expected.Run();

  // A failed write-back reports an error the model knows nothing of.
  if (!fired) ZQV_REQUIRE(session.ErrorPending == expected.errorPending);
  ZQV_REQUIRE(session.InsertPos == expected.insertPos);
  for (std::size_t i = 0; i < expected.slots.size(); ++i) {
    ZQV_REQUIRE(session.PointerSlots[i] == expected.slots[i]);
  }
  ZQV_REQUIRE(loadFile.Title == expected.dialogTitle && loadFile.Filter == expected.dialogFilter);
  CheckListing(patchPath, patch.size(), session, prompts);
  ZQV_REQUIRE(prompts.shown.size() == expected.shown.size());
  for (std::size_t i = 0; i < prompts.shown.size(); ++i) {
    const auto& got = prompts.shown[i];
    const auto& want = expected.shown[i];
    if (want.kind == ModelPrompt::Kind::OpenFile) {
      ZQV_REQUIRE(got.kind == ScriptedPrompts::Kind::OpenFile && got.dialogName == "Load_File");
      ZQV_REQUIRE(got.title == want.title && got.filter == want.filter);
    } else {
      ZQV_REQUIRE(got.kind == ScriptedPrompts::Kind::Message);
      ZQV_REQUIRE(got.title == want.title && got.text == want.text);
      ZQV_REQUIRE(got.icon ==
                  (want.title == "Error" ? engine::Icon::Warning : engine::Icon::Information));
    }
  }

  if (romOnDisk) {
    if (fired && FileHolds(romPath, original)) {
      // Rolled back whole: unless the patch changed nothing, the run must say it failed.
      ZQV_REQUIRE(session.ErrorPending || ModelKeepsOriginal(original, expected));
    } else {
      CheckRomFile(romPath, original, expected);  // exactly the new contents
    }
    struct stat romAfter {};
    ZQV_REQUIRE(::stat(romPath.c_str(), &romAfter) == 0);
    ZQV_REQUIRE(romAfter.st_ino == romBefore.st_ino);  // patched in place, never replaced
  }
  // Whatever happened, the write-back ends with its undo journal gone.
  ZQV_REQUIRE(!Exists(journal::JournalBeside(romPath)));
  ZQV_REQUIRE(NoJournalIn(stateFolder));
  // Every run starts without the state folder, as the first ever does, so that the same input
  // takes the same steps each time.
  std::error_code ignored;
  std::filesystem::remove_all(dir.File("state"), ignored);
  Bytes patchNow;
  ZQV_REQUIRE(ReadWholeFile(patchPath, patchNow) && patchNow == patch);
  files.CheckUnchanged();
  ZQV_REQUIRE(LowestFreeDescriptor() == freeDescriptor);
  return 0;
}
