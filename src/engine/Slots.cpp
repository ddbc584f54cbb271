// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Text.h"
#include "engine/Operations.h"
#include "engine/PatchRun.h"
#include "engine/RomAccess.h"
#include "fileio/File.h"

namespace engine {
namespace {

// Inserted files are held whole in memory, and their offsets must fit a 32-bit pointer.
constexpr std::uint64_t kMaxInsertSize = std::uint64_t{1} << 32;

// Reads the whole file at path; on failure says why. Never throws.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& contents,
                   engine::RunFailure& why) {
  fileio::File file = fileio::File::OpenForReading(path);
  why.what = fileio::NameOf(path) + " could not be read";
  if (!file.IsOpen()) {
    why.systemError = file.ErrorText();
    return false;
  }
  auto length = file.Length();
  if (!length) {
    why.systemError = file.ErrorText();
    return false;
  }
  if (*length > kMaxInsertSize) {
    why.what = fileio::NameOf(path) + " is larger than 4 GiB";
    return false;
  }
  try {
    contents.resize(static_cast<std::size_t>(*length));
  } catch (const std::bad_alloc&) {
    why.what = "no memory is left to hold " + fileio::NameOf(path);
    return false;
  } catch (const std::length_error&) {
    why.what = "no memory is left to hold " + fileio::NameOf(path);
    return false;
  }
  if (file.ReadExact(contents.data(), contents.size())) return true;
  why.systemError = file.ErrorText();
  return false;
}

// A filter that ends in "*.*" gets an entry for all files in place of those three characters.
void AddAllFilesEntry(std::string& filter) {
  constexpr std::string_view kAll = "*.*";
  if (filter.size() >= kAll.size() &&
      filter.compare(filter.size() - kAll.size(), kAll.size(), kAll) == 0) {
    filter.replace(filter.size() - kAll.size(), kAll.size(), "All files|*.*");
  }
}

}  // namespace

void ReservePointer(RunContext& run, int slot) {
  // Without an open ROM there is no current offset to take.
  auto position = run.rom.Position();
  if (!position) return;
  run.session.PointerSlots[slot] = static_cast<std::int64_t>(*position);
  run.reservedThisRun[slot] = true;
  run.session.InsertPos = static_cast<std::int64_t>(*position) + 4;
}

void InsertFile(RunContext& run, std::uint64_t at, const std::optional<std::string>& title,
                const std::optional<std::string>& filter) {
  constexpr const char* kInstruction = "insert-file instruction";
  // A text the patch cuts short leaves the dialog with what it had before.
  if (title) run.insertDialog.Title = base::DecodeWindows1252(*title);
  if (filter) run.insertDialog.Filter = base::DecodeWindows1252(*filter);
  AddAllFilesEntry(run.insertDialog.Filter);

  auto chosen = run.prompts.OpenFile(run.insertDialog);

  // A cancelled choice uses up its slot number too.
  auto& counter = run.session.PointerSlots[0];
  counter = counter + 1 > engine::kSlotCount ? 1 : counter + 1;
  if (!chosen) {
    run.prompts.Message(kFileSkippedText, kInformationTitle, engine::Icon::Information);
    return;
  }
  const auto slot = static_cast<std::size_t>(counter);

  const auto start = static_cast<std::uint64_t>(run.session.InsertPos);
  std::vector<std::uint8_t> contents;
  engine::RunFailure why{"inserted file", at, start, {}, {}};
  const bool read = ReadWholeFile(*chosen, contents, why);
  if (!read) run.Fail(why);

  const bool moved = MoveRom(run, start, "inserted file", at);
  if (read && moved && !contents.empty() &&
      WriteRom(run, contents.data(), contents.size(), "inserted file", at)) {
    run.session.InsertPos += static_cast<std::int64_t>(contents.size());
  }
  contents = {};

  // Only a slot reserved in this run has an offset that means something for this ROM.
  if (!run.reservedThisRun[slot]) {
    run.Fail({kInstruction,
              at,
              {},
              "pointer slot " + std::to_string(slot) +
                  " was not reserved in this run, so no pointer to the file was written",
              {}});
    return;
  }
  const auto slotOffset = static_cast<std::uint64_t>(run.session.PointerSlots[slot]);
  if (!MoveRom(run, slotOffset, "pointer to an inserted file", at)) return;
  if (start > std::numeric_limits<std::uint32_t>::max()) {
    run.Fail({"pointer to an inserted file",
              at,
              slotOffset,
              "the file lies beyond 4 GiB, where no pointer reaches",
              {}});
    return;
  }
  const std::array<std::uint8_t, 4> pointer = {
      static_cast<std::uint8_t>(start >> 24), static_cast<std::uint8_t>(start >> 16),
      static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)};
  // A failed write is the run's, recorded by WriteRom; nothing follows it here.
  (void)WriteRom(run, pointer.data(), pointer.size(), "pointer to an inserted file", at);
}

}  // namespace engine
