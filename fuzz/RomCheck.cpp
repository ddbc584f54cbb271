// SPDX-License-Identifier: GPL-3.0-or-later
#include "RomCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fuzzing {
namespace {

constexpr std::uint64_t kChunk = WrittenBytes::kChunkSize;

bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

class Comparer {
 public:
  Comparer(int fd, const Bytes& original, const ModelRun& model)
      : fd_(fd), original_(original), chunks_(model.written.Chunks()) {}

  // Compares [begin, end) of the file with what the model expects there, a chunk at a time.
  void Range(std::uint64_t begin, std::uint64_t end) {
    Bytes got(kChunk);
    for (std::uint64_t at = begin; at < end;) {
      const std::uint64_t index = at / kChunk;
      const std::uint64_t stop = std::min(end, (index + 1) * kChunk);
      const auto n = static_cast<std::size_t>(stop - at);
      ZQV_REQUIRE(ReadAt(fd_, at, got.data(), n));
      auto chunk = chunks_.find(index);
      if (chunk == chunks_.end()) {
        Unwritten(got.data(), at, stop);
      } else {
        // What the chunk should hold: the untouched bytes with the written ones laid over them.
        expected_.resize(n);
        Untouched(expected_.data(), at, stop);
        const auto first = static_cast<std::size_t>(at % kChunk);
        for (std::size_t i = 0; i < n; ++i) {
          if (chunk->second.written[first + i]) expected_[i] = chunk->second.bytes[first + i];
        }
        ZQV_REQUIRE(std::memcmp(got.data(), expected_.data(), n) == 0);
      }
      at = stop;
    }
  }

 private:
  // What [from, to) holds where the run wrote nothing: the original bytes, zeros past its end.
  void Untouched(std::uint8_t* out, std::uint64_t from, std::uint64_t to) const {
    const std::uint64_t split = std::clamp<std::uint64_t>(original_.size(), from, to);
    if (split > from) std::memcpy(out, original_.data() + from, split - from);
    if (to > split) std::memset(out + (split - from), 0, to - split);
  }
  void Unwritten(const std::uint8_t* got, std::uint64_t from, std::uint64_t to) {
    expected_.resize(static_cast<std::size_t>(to - from));
    Untouched(expected_.data(), from, to);
    ZQV_REQUIRE(std::memcmp(got, expected_.data(), expected_.size()) == 0);
  }

  int fd_;
  const Bytes& original_;
  const std::map<std::uint64_t, WrittenBytes::Chunk>& chunks_;
  Bytes expected_;
};

}  // namespace

void CheckRomFile(const std::string& path, const Bytes& original, const ModelRun& model) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ZQV_REQUIRE(fd >= 0);
  struct stat st {};
  ZQV_REQUIRE(::fstat(fd, &st) == 0);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  ZQV_REQUIRE(length >= original.size());  // a ROM never shrinks
  ZQV_REQUIRE(length == model.romLength);

  Comparer compare(fd, original, model);
  compare.Range(0, original.size());
  // Every chunk the run wrote into past the original end, also where a hole would hide it.
  for (const auto& [index, chunk] : model.written.Chunks()) {
    const std::uint64_t begin = std::max<std::uint64_t>(index * kChunk, original.size());
    const std::uint64_t end = std::min<std::uint64_t>((index + 1) * kChunk, length);
    if (begin < end) compare.Range(begin, end);
  }
  // Every stretch of data past the original end: nothing there but what the model wrote.
  for (std::uint64_t at = original.size(); at < length;) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) compare.Range(at, length);  // no hole support here: compare it all
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    const std::uint64_t end =
        hole < 0 ? length : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), length);
    compare.Range(static_cast<std::uint64_t>(data), end);
    at = end;
  }
  ::close(fd);
}

}  // namespace fuzzing
