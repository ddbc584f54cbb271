// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/UndoStep.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Checksum.h"
#include "core/Journal.h"
#include "core/RunFailure.h"

namespace engine {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// A hash of the ROM's bytes [offset, offset + size) as they are on disk; nothing when they
// cannot all be read.
std::optional<std::uint64_t> HashOnDisk(RomImage& rom, std::uint64_t offset, std::uint64_t size,
                                        std::vector<std::uint8_t>& buffer) {
  core::Checksum sum;
  while (size > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    const auto got = rom.ReadFile(offset, buffer.data(), want);
    if (!got || *got != want) return std::nullopt;
    sum.Add(buffer.data(), want);
    offset += want;
    size -= want;
  }
  return sum.Value();
}

std::string Range(std::uint64_t start, std::uint64_t size) {
  return core::HexOffset(start) + " to " + core::HexOffset(start + size - 1);
}

}  // namespace

std::string StepMismatch(RomImage& rom, const core::StepRecord& step) {
  if (rom.Length() != step.newLength) {
    return "the ROM is " + std::to_string(rom.Length()) + " bytes long, while that run left it " +
           std::to_string(step.newLength) + " bytes long";
  }
  std::vector<std::uint8_t> buffer(kBufferSize);
  for (const core::StepSpan& span : step.spans) {
    if (span.size == 0) continue;
    const auto hash = HashOnDisk(rom, span.offset, span.size, buffer);
    if (!hash) return "the bytes " + Range(span.offset, span.size) + " could not be read";
    if (*hash != span.newHash) {
      return "the bytes " + Range(span.offset, span.size) + " are not those that run wrote";
    }
  }
  if (step.newLength > step.oldLength) {
    const std::uint64_t grown = step.newLength - step.oldLength;
    const auto hash = HashOnDisk(rom, step.oldLength, grown, buffer);
    if (!hash || *hash != step.growthHash) {
      return "the bytes " + Range(step.oldLength, grown) + " that run added are not those it wrote";
    }
  }
  return {};
}

bool HoldsStateBefore(RomImage& rom, const core::StepRecord& step) {
  if (rom.Length() != step.oldLength) return false;
  std::vector<std::uint8_t> onDisk;
  core::KeptJournal head;
  std::string why;
  return core::ReadKeptJournal(
      step.journalPath, head,
      [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        onDisk.resize(n);
        const auto got = rom.ReadFile(offset, onDisk.data(), n);
        return got && *got == n && std::memcmp(onDisk.data(), data, n) == 0;
      },
      why);
}

bool LayStepDown(RomImage& rom, const core::StepRecord& step, std::string& why) {
  core::KeptJournal head;
  bool wrote = true;
  const bool read = core::ReadKeptJournal(
      step.journalPath, head,
      [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        wrote = rom.Seek(offset) && rom.Write(data, n);
        return wrote;
      },
      why);
  if (!wrote) {
    why = rom.LastFailure().what;
    return false;
  }
  if (!read) {
    why = "its journal " + step.journalPath + " " + why;
    return false;
  }
  if (!head.identity.SameFile(step.identity) || head.oldLength != step.oldLength ||
      head.newLength != step.newLength) {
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
