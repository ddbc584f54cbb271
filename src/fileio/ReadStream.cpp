// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/ReadStream.h"

#include <algorithm>
#include <cstring>

namespace fileio {
namespace {
// The buffer is exactly as long as the longest view, so ReadViewSlow can always gather any view it
// serves into the one buffer after moving the unread bytes to its front.
constexpr std::size_t kBufferSize = ReadStream::kMaxView;
}

// The length is taken once, here. A file that cannot tell its length is closed, so IsOpen() is
// false, length_ stays 0 and every later read fails.
ReadStream::ReadStream(const std::string& path) : file_(File::OpenForReading(path)) {
  if (!file_.IsOpen()) return;
  auto length = file_.Length();
  if (!length) {
    // Only read from: the failure to tell is the length's.
    (void)file_.Close();
    return;
  }
  length_ = *length;
  // Only an open stream gets a buffer. A closed one keeps an empty buffer, which is why
  // ReadViewSlow gives no address for it.
  buffer_.resize(kBufferSize);
}

bool ReadStream::Seek(std::uint64_t offset) {
  if (!IsOpen()) return false;
  offset_ = offset;
  // The buffer is dropped even when offset lies inside it. An offset past the end is kept as it
  // is: Remaining() is then 0, so reads fail.
  pos_ = end_ = 0;
  return true;
}

bool ReadStream::Skip(std::uint64_t n) {
  if (!IsOpen() || Remaining() < n) {
    ConsumeRest();
    return false;
  }
  // Example: pos_ 10, end_ 100, n 50 moves pos_ to 60. With n 200 the buffer goes, and the next
  // read refills at the new offset_.
  if (n <= end_ - pos_) {
    pos_ += static_cast<std::size_t>(n);
  } else {
    pos_ = end_ = 0;
  }
  offset_ += n;
  return true;
}

void ReadStream::ConsumeRest() {
  // max keeps an offset that Seek already put past the end. Remaining() becomes 0 either way.
  offset_ = std::max(offset_, length_);
  pos_ = end_ = 0;
}

bool ReadStream::Refill() {
  pos_ = end_ = 0;
  // At most Remaining() bytes are asked for, so the buffer never holds bytes past the length taken
  // at open. A read of 0 bytes (the file shrank) counts as failure, which ends the loops in
  // ReadExact and ReadUntil.
  if (!IsOpen() || offset_ >= length_) return false;
  std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length_ - offset_));
  auto got = file_.ReadAt(offset_, buffer_.data(), want);
  if (!got || *got == 0) return false;
  end_ = *got;
  return true;
}

std::optional<std::uint8_t> ReadStream::ReadByteSlow() {
  if (!Refill()) {
    ConsumeRest();
    return std::nullopt;
  }
  // After Refill, pos_ is 0, so this is the buffer's first byte.
  ++offset_;
  return buffer_[pos_++];
}

const std::uint8_t* ReadStream::ReadViewSlow(std::size_t n) {
  if (n == 0) return IsOpen() ? buffer_.data() + pos_ : nullptr;
  // This check goes by the length taken at open. A file that shrank since is caught below by end_
  // < n.
  if (!IsOpen() || n > buffer_.size() || Remaining() < n) {
    ConsumeRest();
    return nullptr;
  }
  // Keep the unread bytes, move them to the front and fill the buffer behind them.
  const std::size_t kept = end_ - pos_;
  std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
  pos_ = 0;
  end_ = kept;
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer_.size() - kept, length_ - offset_ - kept));
  auto got = file_.ReadAt(offset_ + kept, buffer_.data() + kept, want);
  // A failed read leaves only the kept bytes, and the check below then fails the view.
  if (got) end_ += *got;
  if (end_ < n) {
    ConsumeRest();
    return nullptr;
  }
  pos_ = n;
  offset_ += n;
  return buffer_.data();
}

bool ReadStream::ReadExact(std::uint8_t* out, std::size_t n) {
  if (n == 0) return IsOpen();
  // Decide up front: a read that cannot be completed takes nothing but the rest of the file.
  if (!IsOpen() || Remaining() < n) {
    ConsumeRest();
    return false;
  }
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_) {
      // Large reads bypass the buffer.
      if (n - done >= buffer_.size()) {
        auto got = file_.ReadAt(offset_, out + done, n - done);
        if (!got || *got != n - done) {
          ConsumeRest();
          return false;
        }
        offset_ += n - done;
        return true;
      }
      if (!Refill()) {
        ConsumeRest();
        return false;
      }
    }
    std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
    offset_ += take;
  }
  return true;
}

bool ReadStream::ReadUntil(std::uint8_t terminator, std::string* keep, std::size_t maxKeep) {
  if (keep) keep->clear();
  for (;;) {
    // There is no up-front check here, because where the terminator lies is not known until it is
    // found.
    if (pos_ == end_ && !Refill()) {
      ConsumeRest();
      return false;
    }
    const std::uint8_t* chunk = buffer_.data() + pos_;
    const std::size_t available = end_ - pos_;
    const auto* hit = static_cast<const std::uint8_t*>(std::memchr(chunk, terminator, available));
    const std::size_t length = hit ? static_cast<std::size_t>(hit - chunk) : available;
    // Example: maxKeep 4 and a chunk "abcdef" followed by the terminator: keep gets "abcd", while
    // consumed is 7, so the offset ends behind the terminator.
    if (keep && keep->size() < maxKeep) {
      keep->append(reinterpret_cast<const char*>(chunk), std::min(length, maxKeep - keep->size()));
    }
    const std::size_t consumed = hit ? length + 1 : length;
    pos_ += consumed;
    offset_ += consumed;
    if (hit) return true;
  }
}

}  // namespace fileio
