#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace core {

// The one place that talks to the operating system about files. A File owns its handle, is
// move-only, closes on destruction, and reports every failure as a return value. A failed
// operation also sets a sticky error flag, so a caller may check once after a series.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. Never creates a file. Directories are refused.
  static File OpenForReading(const std::string& path);
  // Opens an existing file for reading and writing in place: never creates, never truncates.
  static File OpenForUpdate(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  bool HasError() const { return error_; }
  void ClearError() { error_ = false; }

  // Moves the current offset; an offset at or past the end is allowed.
  bool Seek(std::uint64_t offset);
  std::uint64_t Tell() const { return offset_; }
  std::optional<std::uint64_t> Length();

  // Reads exactly n bytes at the current offset, or fails. On failure the offset is unchanged.
  bool ReadExact(void* buffer, std::size_t n);
  // Reads up to n bytes at the current offset; returns the count, or nothing on an error.
  std::optional<std::size_t> ReadSome(void* buffer, std::size_t n);
  // Positioned read that leaves the current offset alone; returns the count read (short at end).
  std::optional<std::size_t> ReadAt(std::uint64_t offset, void* buffer, std::size_t n);

  // Writes n bytes at the current offset and moves it behind them. Writing past the end grows
  // the file; a gap reads back as zeros.
  bool Write(const void* buffer, std::size_t n);
  // Positioned write that leaves the current offset alone.
  bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t n);

  // Writes several buffers back to back from offset, with as few system calls as possible.
  struct Piece {
    const void* data;
    std::size_t size;
  };
  bool WriteGatherAt(std::uint64_t offset, const Piece* pieces, std::size_t count);

  // Pushes written data to the disk.
  bool Sync();
  // Closes the handle and reports whether closing succeeded. Safe to call twice.
  bool Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  bool Fail() {
    error_ = true;
    return false;
  }

  int fd_ = -1;
  std::uint64_t offset_ = 0;
  bool error_ = false;
};

// The length of the file at path, without opening it; nothing when it cannot be found.
std::optional<std::uint64_t> FileLengthByPath(const std::string& path);

// Memory for in-memory images of file contents, straight from the system in blocks of
// kBlockSize bytes aligned to kBlockSize. The blocks are offered to the system for huge pages:
// filling a block then costs one page fault instead of 512, which is most of what reading a
// 16 MiB ROM into memory costs otherwise. The contents of a new block are unspecified.
class MemoryBlock {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // A new block, or an empty one (data() == nullptr) when the system has no memory to give.
  static MemoryBlock Allocate();

  std::uint8_t* data() const { return data_; }

 private:
  explicit MemoryBlock(std::uint8_t* data) : data_(data) {}
  std::uint8_t* data_ = nullptr;
};

}  // namespace core
