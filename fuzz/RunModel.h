// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second, deliberately plain account of what a patch run does, written from the format's
// rules rather than from the engine: a byte vector for the patch, a log of written bytes for
// the ROM, no buffering, no write-back. The run fuzzer compares the engine against it byte for
// byte, so any stray write, lost write, wrong offset or wrong failure indication shows.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FuzzFiles.h"

namespace fuzzing {

// The bytes a run wrote, kept by 4 KiB chunk: cheap to write into byte by byte, and walked in
// offset order by the checks. A later write to the same offset replaces the earlier one.
class WrittenBytes {
 public:
  static constexpr std::uint64_t kChunkSize = 4096;
  struct Chunk {
    std::array<std::uint8_t, kChunkSize> bytes{};
    std::bitset<kChunkSize> written;
  };

  void Write(std::uint64_t offset, std::uint8_t byte) {
    const std::uint64_t index = offset / kChunkSize;
    if (!last_ || index != lastIndex_) {
      last_ = &chunks_[index];
      lastIndex_ = index;
    }
    last_->bytes[offset % kChunkSize] = byte;
    last_->written.set(offset % kChunkSize);
  }
  void Clear() {
    chunks_.clear();
    last_ = nullptr;
  }
  // Keyed by offset / kChunkSize.
  const std::map<std::uint64_t, Chunk>& Chunks() const { return chunks_; }

 private:
  std::map<std::uint64_t, Chunk> chunks_;
  Chunk* last_ = nullptr;
  std::uint64_t lastIndex_ = 0;
};

struct ModelPrompt {
  enum class Kind { Message, OpenFile } kind;
  std::string title;
  std::string text;    // messages
  std::string filter;  // file dialogs
  bool operator==(const ModelPrompt&) const = default;
};

struct ModelRun {
  // Before the run.
  Bytes patch;  // the whole patch file
  std::uint8_t formatVersion = 1;
  std::int64_t bodyStart = 0;
  std::int64_t recordAreaEnd = 0;
  std::int64_t dataLength = 0;
  std::string target;        // the text in OffsetT
  std::optional<Bytes> rom;  // nothing when the ROM cannot be opened
  std::array<std::int64_t, 17> slots{};
  std::string dialogTitle;
  std::string dialogFilter;
  // The answers of the insert-file dialogs, in order; nothing is a cancel, and so is every
  // dialog past the end of the list.
  std::vector<std::optional<std::string>> answers;
  // The contents of a chosen file as it is on disk before the run; nothing when unreadable.
  std::function<std::optional<Bytes>(const std::string&)> contentsOf;

  // After the run.
  WrittenBytes written;
  std::uint64_t romLength = 0;
  bool errorPending = false;
  std::int64_t insertPos = 0;
  std::vector<ModelPrompt> shown;

  void Run();
};

}  // namespace fuzzing
