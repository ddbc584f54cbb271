// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/UndoStep.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Checksum.h"
#include "engine/RunFailure.h"
#include "fileio/ReadAhead.h"
#include "journal/Journal.h"

namespace engine {
namespace {

// Small enough to stay in the processor's cache while the spans in it are hashed.
constexpr std::size_t kBufferSize = 128 * 1024;

// The ROM's bytes as they are on disk, read through one window that slides forward: the spans
// of a dense run are thousands of small pieces, and one read each would cost more than the bytes.
class DiskWindow {
 public:
  explicit DiskWindow(RomImage& rom)
      : window_([&rom](std::uint64_t offset, std::uint8_t* data,
                       std::size_t n) { return rom.ReadFile(offset, data, n); },
                kBufferSize) {}

  // A hash of [offset, offset + size); nothing when those bytes cannot all be read.
  std::optional<std::uint64_t> Hash(std::uint64_t offset, std::uint64_t size) {
    base::Checksum sum;
    const bool read = Visit(offset, size, [&](const std::uint8_t* bytes, std::size_t n) {
      sum.Add(bytes, n);
      return true;
    });
    if (!read) return std::nullopt;
    return sum.Value();
  }

  // Whether the ROM holds exactly `data` at [offset, offset + size).
  bool Holds(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    return Visit(offset, size, [&](const std::uint8_t* bytes, std::size_t n) {
      const bool same = std::memcmp(bytes, data, n) == 0;
      data += n;
      return same;
    });
  }

 private:
  // Hands [offset, offset + size) to take in pieces, in order; false when a byte cannot be read
  // or take says stop.
  template <typename Take>
  bool Visit(std::uint64_t offset, std::uint64_t size, Take take) {
    while (size > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, window_.Size()));
      const std::uint8_t* bytes = window_.At(offset, piece);
      if (!bytes || !take(bytes, piece)) return false;
      offset += piece;
      size -= piece;
    }
    return true;
  }

  fileio::ReadAhead window_;
};

// Whether a kept journal, read whole, is the one the step's record speaks of.
bool JournalFits(const journal::KeptJournal& head, const journal::StepRecord& step) {
  return head.identity.SameFile(step.identity) && head.oldLength == step.oldLength &&
         head.newLength == step.newLength &&
         (!step.journalKnown || head.checksum == step.journalChecksum);
}

std::string Range(std::uint64_t start, std::uint64_t size) {
  return base::HexOffset(start) + " to " + base::HexOffset(start + size - 1);
}

}  // namespace

std::string StepMismatch(RomImage& rom, const journal::StepRecord& step) {
  if (rom.Length() != step.newLength) {
    return "the ROM is " + std::to_string(rom.Length()) + " bytes long, while that run left it " +
           std::to_string(step.newLength) + " bytes long";
  }
  // In offset order, so that the window only moves forward and the first difference named is
  // the first in the ROM.
  std::vector<const journal::StepSpan*> spans;
  spans.reserve(step.spans.size());
  for (const journal::StepSpan& span : step.spans) spans.push_back(&span);
  std::stable_sort(
      spans.begin(), spans.end(),
      [](const journal::StepSpan* a, const journal::StepSpan* b) { return a->offset < b->offset; });
  DiskWindow disk(rom);
  for (const journal::StepSpan* each : spans) {
    const journal::StepSpan& span = *each;
    if (span.size == 0) continue;
    const auto hash = disk.Hash(span.offset, span.size);
    if (!hash) return "the bytes " + Range(span.offset, span.size) + " could not be read";
    if (*hash != span.newHash) {
      return "the bytes " + Range(span.offset, span.size) + " are not those that run wrote";
    }
  }
  if (step.newLength > step.oldLength) {
    const std::uint64_t grown = step.newLength - step.oldLength;
    const auto hash = disk.Hash(step.oldLength, grown);
    if (!hash || *hash != step.growthHash) {
      return "the bytes " + Range(step.oldLength, grown) + " that run added are not those it wrote";
    }
  }
  return {};
}

bool LooksAsLeft(RomImage& rom, const journal::StepRecord& step) {
  if (rom.Length() != step.newLength) return false;
  return step.modifiedAfter == 0 || rom.ModifiedTime() == step.modifiedAfter;
}

bool HoldsStateBefore(RomImage& rom, const journal::StepRecord& step) {
  if (rom.Length() != step.oldLength) return false;
  if (step.modifiedBefore != 0 && rom.ModifiedTime() != step.modifiedBefore) return false;
  DiskWindow disk(rom);
  journal::KeptJournal head;
  std::string why;
  const bool holds = journal::ReadKeptJournal(
      step.journalPath, head,
      [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        return disk.Holds(offset, data, n);
      },
      why);
  return holds && JournalFits(head, step);
}

std::string StepJournalDamage(const journal::StepRecord& step) {
  journal::KeptJournal head;
  std::string why;
  const bool read = journal::ReadKeptJournal(
      step.journalPath, head, [](std::uint64_t, const std::uint8_t*, std::size_t) { return true; },
      why);
  if (!read) return "its journal " + step.journalPath + ": " + why;
  if (!JournalFits(head, step)) return "its journal " + step.journalPath + " is not that step's";
  return {};
}

bool LayStepDown(RomImage& rom, const journal::StepRecord& step, std::string& why, bool* damaged) {
  if (damaged) *damaged = false;
  journal::KeptJournal head;
  bool wrote = true;
  const bool read = journal::ReadKeptJournal(
      step.journalPath, head,
      [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        wrote = rom.Seek(offset) && rom.Write(data, n);
        return wrote;
      },
      why);
  // The journal is checked as it is read, so a damaged one may have put bytes into the image
  // already: they go with it, never written, and the damage is what is said.
  if (!read && !why.empty()) {
    if (damaged) *damaged = true;
    why = "its journal " + step.journalPath + ": " + why;
    return false;
  }
  if (!wrote) {
    why = rom.LastFailure().what;
    return false;
  }
  if (!JournalFits(head, step)) {
    if (damaged) *damaged = true;
    why = "its journal " + step.journalPath + " is not that step's";
    return false;
  }
  if (step.oldLength < rom.Length() && !rom.Cut(step.oldLength)) {
    why = "the ROM could not be cut back to " + std::to_string(step.oldLength) + " bytes";
    return false;
  }
  return true;
}

}  // namespace engine
