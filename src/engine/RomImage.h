#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/File.h"

namespace engine {

// The ROM as a run sees it: an in-memory image of the parts the run touches, read from the file
// on first touch (zeros past its end), written back in offset order only when the run ends.
// A run that is interrupted (killed, crashed, stuck in a dialog when the power goes) therefore
// leaves the ROM file exactly as it was. The file is updated in place: same name, same inode.
class RomImage {
 public:
  // Offsets at or above this are refused; far beyond any cartridge, and it bounds the page table.
  static constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 36;

  RomImage() = default;
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;
  ~RomImage();

  // Opens an existing file for reading and writing; never creates or truncates it.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }

  // The current offset: 0 after opening, behind the last bytes written. Nothing when not open.
  std::optional<std::uint64_t> Position() const;
  bool Seek(std::uint64_t offset);

  // Writes at the current offset and moves it behind the bytes. Fails (and writes nothing)
  // when the ROM is not open, the range passes kOffsetLimit, or the file cannot be read.
  bool Write(const std::uint8_t* data, std::size_t n);

  // The length the file will have once written back.
  std::uint64_t Length() const { return length_; }

  // Writes the changed bytes back in offset order, syncs and closes. Returns false when any of
  // that failed or the ROM was never open. The image is empty afterwards.
  bool Commit();

 private:
  static constexpr std::uint64_t kPageSize = 64 * 1024;
  struct Page {
    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
    // Changed bytes of the page: [dirtyLow, dirtyHigh). Empty when dirtyLow == dirtyHigh.
    std::uint64_t dirtyLow = 0;
    std::uint64_t dirtyHigh = 0;
  };

  Page* Touch(std::uint64_t index);
  void Discard();

  core::File file_;
  std::uint64_t position_ = 0;
  std::uint64_t fileLength_ = 0;  // length on disk when opened
  std::uint64_t length_ = 0;      // length after the run's writes
  std::vector<std::unique_ptr<Page>> pages_;
  bool readFailed_ = false;
};

}  // namespace engine
