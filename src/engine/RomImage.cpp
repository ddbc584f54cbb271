#include "engine/RomImage.h"

#include <algorithm>
#include <cstring>

namespace engine {
RomImage::~RomImage() { Discard(); }

void RomImage::Discard() {
  pages_.clear();
  file_.Close();
  position_ = fileLength_ = length_ = 0;
  readFailed_ = false;
}

bool RomImage::Open(const std::string& path) {
  Discard();
  file_ = core::File::OpenForUpdate(path);
  if (!file_.IsOpen()) return false;
  auto length = file_.Length();
  if (!length) {
    file_.Close();
    return false;
  }
  fileLength_ = length_ = *length;
  return true;
}

std::optional<std::uint64_t> RomImage::Position() const {
  if (!IsOpen()) return std::nullopt;
  return position_;
}

bool RomImage::Seek(std::uint64_t offset) {
  if (!IsOpen() || offset >= kOffsetLimit) return false;
  position_ = offset;
  return true;
}

RomImage::Page* RomImage::Touch(std::uint64_t index) {
  if (index < pages_.size() && pages_[index]) return pages_[index].get();
  if (index >= pages_.size()) pages_.resize(index + 1);

  auto page = std::make_unique<Page>();
  std::uint64_t start = index * kPageSize;
  std::size_t onDisk = 0;
  if (start < fileLength_) {
    auto want = static_cast<std::size_t>(std::min(kPageSize, fileLength_ - start));
    auto got = file_.ReadAt(start, page->bytes.get(), want);
    if (!got) return nullptr;
    onDisk = *got;
  }
  // Past the end of the file the ROM grows with zeros, as the file system would fill a gap.
  std::memset(page->bytes.get() + onDisk, 0, kPageSize - onDisk);
  pages_[index] = std::move(page);
  return pages_[index].get();
}

bool RomImage::Write(const std::uint8_t* data, std::size_t n) {
  if (!IsOpen()) return false;
  if (n == 0) return true;
  if (position_ >= kOffsetLimit || n > kOffsetLimit - position_) return false;

  const std::uint64_t begin = position_;
  const std::uint64_t end = begin + n;
  const std::uint64_t firstPage = begin / kPageSize;
  const std::uint64_t lastPage = (end - 1) / kPageSize;

  // Bring every page in first, so a failed read leaves the image unchanged.
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    if (!Touch(index)) return false;
  }
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    Page& page = *pages_[index];
    std::uint64_t pageStart = index * kPageSize;
    std::uint64_t low = std::max(begin, pageStart) - pageStart;
    std::uint64_t high = std::min(end, pageStart + kPageSize) - pageStart;
    std::memcpy(page.bytes.get() + low, data + (pageStart + low - begin), high - low);
    if (page.dirtyLow == page.dirtyHigh) {
      page.dirtyLow = low;
      page.dirtyHigh = high;
    } else {
      page.dirtyLow = std::min(page.dirtyLow, low);
      page.dirtyHigh = std::max(page.dirtyHigh, high);
    }
  }
  position_ = end;
  length_ = std::max(length_, end);
  return true;
}

bool RomImage::Commit() {
  if (!IsOpen()) {
    Discard();
    return false;
  }
  bool ok = true;
  // Adjacent dirty spans that meet at a page border go out as one gathered write.
  std::vector<core::File::Piece> pieces;
  std::uint64_t runStart = 0;
  std::uint64_t runEnd = 0;
  auto flush = [&] {
    if (!pieces.empty() && !file_.WriteGatherAt(runStart, pieces.data(), pieces.size())) ok = false;
    pieces.clear();
  };
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    const Page* page = pages_[index].get();
    if (!page || page->dirtyLow == page->dirtyHigh) continue;
    std::uint64_t start = index * kPageSize + page->dirtyLow;
    if (pieces.empty() || start != runEnd) {
      flush();
      runStart = start;
    }
    pieces.push_back({page->bytes.get() + page->dirtyLow,
                      static_cast<std::size_t>(page->dirtyHigh - page->dirtyLow)});
    runEnd = index * kPageSize + page->dirtyHigh;
  }
  flush();
  if (!file_.Sync()) ok = false;
  if (!file_.Close()) ok = false;
  Discard();
  return ok;
}

}  // namespace engine
