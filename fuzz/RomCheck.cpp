#include "RomCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fuzzing {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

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

using Written = std::vector<std::pair<std::uint64_t, std::uint8_t>>;

Written::const_iterator LowerBound(const Written& written, std::uint64_t offset) {
  return std::lower_bound(written.begin(), written.end(), offset,
                          [](const auto& w, std::uint64_t o) { return w.first < o; });
}

class Comparer {
 public:
  Comparer(int fd, const Bytes& original, const ModelRun& model)
      : fd_(fd), original_(original), written_(model.written) {}

  // Compares [begin, end) of the file with what the model expects there.
  void Range(std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t at = begin; at < end; at += chunk_.size()) {
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunk)));
      ZQV_REQUIRE(ReadAt(fd_, at, chunk_.data(), chunk_.size()));
      const std::uint64_t chunkEnd = at + chunk_.size();
      std::uint64_t cursor = at;
      for (auto it = LowerBound(written_, at); it != written_.end() && it->first < chunkEnd; ++it) {
        Unwritten(at, cursor, it->first);
        ZQV_REQUIRE(chunk_[it->first - at] == it->second);
        cursor = it->first + 1;
      }
      Unwritten(at, cursor, chunkEnd);
    }
  }

 private:
  // Where the run wrote nothing: the original bytes, zeros past the original end.
  void Unwritten(std::uint64_t chunkStart, std::uint64_t from, std::uint64_t to) {
    static const Bytes zeros(kChunk);
    const std::uint64_t split = std::clamp<std::uint64_t>(original_.size(), from, to);
    const std::uint8_t* got = chunk_.data() + (from - chunkStart);
    if (split > from) ZQV_REQUIRE(std::memcmp(got, original_.data() + from, split - from) == 0);
    if (to > split) ZQV_REQUIRE(std::memcmp(got + (split - from), zeros.data(), to - split) == 0);
  }

  int fd_;
  const Bytes& original_;
  const Written& written_;
  Bytes chunk_;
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
  // Every byte written past the original end, also those that a hole would hide.
  for (auto it = LowerBound(model.written, original.size()); it != model.written.end();) {
    const std::uint64_t begin = it->first;
    std::uint64_t end = begin;
    while (it != model.written.end() && it->first == end) ++it, ++end;
    compare.Range(begin, end);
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
