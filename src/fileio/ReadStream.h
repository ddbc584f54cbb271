// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/File.h"

namespace fileio {

// A forward-only, buffered reader over a file, for patches: the engine reads records a byte at a
// time, and one system call per byte would dominate a run.
//
// A read that fails because the file ends consumes the rest of the file: the offset moves to the
// end, so a cut-short record is never read again as something else and every later read fails.
class ReadStream {
 public:
  ReadStream() = default;
  // Opens path for reading; IsOpen() tells whether that worked. The length is taken once here.
  explicit ReadStream(const std::string& path);

  bool IsOpen() const { return file_.IsOpen(); }
  std::uint64_t Offset() const { return offset_; }
  // The file's length as it was when opened; 0 when the file is not open.
  std::uint64_t Length() const { return length_; }
  // Bytes not yet read.
  std::uint64_t Remaining() const { return offset_ < length_ ? length_ - offset_ : 0; }

  // Moves to offset; also at or past the end. Fails only when the file is not open. The buffer
  // is dropped, so the next read refills it.
  [[nodiscard]] bool Seek(std::uint64_t offset);

  // Moves n bytes forward without reading them, or fails (and consumes the rest of the file)
  // when fewer are left, as ReadExact would. A skip that lands inside the buffer keeps it: a
  // reader that skips most bytes (the patch listing skips record data) then costs one refill
  // per buffer, not one per skip.
  [[nodiscard]] bool Skip(std::uint64_t n);

  [[nodiscard]] std::optional<std::uint8_t> ReadByte() {
    if (pos_ < end_) {
      ++offset_;
      return buffer_[pos_++];
    }
    return ReadByteSlow();
  }

  // Reads exactly n bytes into out, or fails (and consumes the rest of the file).
  [[nodiscard]] bool ReadExact(std::uint8_t* out, std::size_t n);

  // The longest read that ReadView serves.
  static constexpr std::size_t kMaxView = 64 * 1024;

  // Reads exactly n bytes (n <= kMaxView) and returns where they lie in the stream's own buffer,
  // or nothing when the file ends first (the rest of the file is then consumed, as by
  // ReadExact). The bytes stay valid until the next call on the stream. Lets a caller copy
  // record data straight from the buffer to its destination, once.
  // n == 0 succeeds exactly when the stream is open (it takes the slow path, as the buffer of a
  // closed stream has no address to give).
  [[nodiscard]] const std::uint8_t* ReadView(std::size_t n) {
    if (n - 1 < end_ - pos_) {
      const std::uint8_t* view = buffer_.data() + pos_;
      pos_ += n;
      offset_ += n;
      return view;
    }
    return ReadViewSlow(n);
  }

  // Reads up to and including the next terminator byte, so the offset ends right behind it, and
  // returns true. *keep is set to the first maxKeep bytes before the terminator; the bytes past
  // those are read but not kept, so a long run costs time but no memory. keep may be null to
  // skip the run. When the file ends first, the rest of the file is consumed and the result is
  // false. The buffer is scanned a chunk at a time, not byte by byte.
  [[nodiscard]] bool ReadUntil(std::uint8_t terminator, std::string* keep, std::size_t maxKeep);

  [[nodiscard]] bool Close() { return file_.Close(); }
  // What the system said when the file would not open or read, or empty.
  std::string ErrorText() const { return file_.ErrorText(); }

 private:
  [[nodiscard]] std::optional<std::uint8_t> ReadByteSlow();
  [[nodiscard]] const std::uint8_t* ReadViewSlow(std::size_t n);
  [[nodiscard]] bool Refill();
  void ConsumeRest();

  File file_;
  std::uint64_t length_ = 0;
  std::uint64_t offset_ = 0;  // logical read offset
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;  // next unread byte in buffer_
  std::size_t end_ = 0;  // bytes valid in buffer_
};

}  // namespace fileio
