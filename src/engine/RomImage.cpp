#include "engine/RomImage.h"

namespace engine {

RomImage::~RomImage() { Discard(); }

// Out of line on purpose: a call to the library's memcpy, not an inline expansion.
void RomImage::CopyLarge(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::memcpy(to, from, n);
}

static_assert(core::MemoryBlock::kBlockSize % RomImage::kPageSize == 0);

void RomImage::Discard() {
  pages_.clear();
  pages_.shrink_to_fit();
  blocks_.clear();
  blockUsed_ = core::MemoryBlock::kBlockSize;
  file_.Close();
  position_ = fileLength_ = length_ = 0;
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

std::uint8_t* RomImage::NewPage() {
  if (blockUsed_ == core::MemoryBlock::kBlockSize) {
    core::MemoryBlock block = core::MemoryBlock::Allocate();
    if (!block.data()) return nullptr;
    blocks_.push_back(std::move(block));
    blockUsed_ = 0;
  }
  std::uint8_t* page = blocks_.back().data() + blockUsed_;
  blockUsed_ += kPageSize;
  return page;
}

bool RomImage::Load(std::uint64_t index, std::uint32_t from, std::uint32_t to) {
  if (from >= to) return true;
  Page& page = pages_[index];
  const std::uint64_t start = index * kPageSize + from;
  std::size_t got = 0;
  if (start < fileLength_) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, fileLength_ - start));
    auto read = file_.ReadAt(start, page.bytes + from, want);
    if (!read) return false;
    got = *read;
  }
  // Past the end of the file the ROM grows with zeros, as the file system fills a gap.
  std::memset(page.bytes + from + got, 0, to - from - got);
  return true;
}

bool RomImage::Prepare(std::uint64_t index, std::uint32_t low, std::uint32_t high) {
  if (index >= pages_.size()) pages_.resize(index + 1);
  Page& page = pages_[index];
  if (!page.bytes) {
    // Not read now: a page written in one span never needs its old bytes.
    page.bytes = NewPage();
    return page.bytes != nullptr;
  }
  if (page.low == page.high || page.complete) return true;
  if (low <= page.high && high >= page.low) return true;  // the span stays one span
  // The write would leave a hole of unknown bytes: read everything around the span, once.
  if (!Load(index, 0, page.low) || !Load(index, page.high, kPageSize)) return false;
  page.complete = true;
  return true;
}

bool RomImage::WriteSlow(const std::uint8_t* data, std::size_t n) {
  if (!IsOpen()) return false;
  if (n == 0) return true;
  if (position_ >= kOffsetLimit || n > kOffsetLimit - position_) return false;

  const std::uint64_t begin = position_;
  const std::uint64_t end = begin + n;
  const std::uint64_t firstPage = begin / kPageSize;
  const std::uint64_t lastPage = (end - 1) / kPageSize;
  auto span = [&](std::uint64_t index, std::uint32_t& low, std::uint32_t& high) {
    const std::uint64_t pageStart = index * kPageSize;
    low = static_cast<std::uint32_t>(std::max(begin, pageStart) - pageStart);
    high = static_cast<std::uint32_t>(std::min(end, pageStart + kPageSize) - pageStart);
  };

  // Make every page ready first, so that a failed read leaves the image as it was.
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    std::uint32_t low, high;
    span(index, low, high);
    if (!Prepare(index, low, high)) return false;
  }
  for (std::uint64_t index = firstPage; index <= lastPage; ++index) {
    std::uint32_t low, high;
    span(index, low, high);
    Page& page = pages_[index];
    std::memcpy(page.bytes + low, data + (index * kPageSize + low - begin), high - low);
    if (page.low == page.high) {
      page.low = low;
      page.high = high;
    } else {
      page.low = std::min(page.low, low);
      page.high = std::max(page.high, high);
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
  // Spans that meet at a page border go out together as one gathered write. A page whose bytes
  // are all valid may widen its span to the border it shares with a neighbour that is written
  // too: that rewrites a few unchanged bytes and saves a system call per page for dense patches.
  auto dirty = [&](std::uint64_t index) {
    return index < pages_.size() && pages_[index].low != pages_[index].high;
  };
  auto reachesEnd = [&](std::uint64_t index) {
    return pages_[index].high == kPageSize || pages_[index].complete;
  };
  auto reachesStart = [&](std::uint64_t index) {
    return pages_[index].low == 0 || pages_[index].complete;
  };
  std::vector<core::File::Piece> pieces;
  std::uint64_t runStart = 0;
  std::uint64_t runEnd = 0;
  auto flush = [&] {
    if (!pieces.empty() && !file_.WriteGatherAt(runStart, pieces.data(), pieces.size())) ok = false;
    pieces.clear();
  };
  for (std::uint64_t index = 0; index < pages_.size(); ++index) {
    if (!dirty(index)) continue;
    const Page& page = pages_[index];
    std::uint32_t low = page.low;
    std::uint32_t high = page.high;
    if (index > 0 && dirty(index - 1) && reachesEnd(index - 1) && reachesStart(index)) low = 0;
    if (dirty(index + 1) && reachesEnd(index) && reachesStart(index + 1)) high = kPageSize;
    const std::uint64_t start = index * kPageSize + low;
    if (pieces.empty() || start != runEnd) {
      flush();
      runStart = start;
    }
    pieces.push_back({page.bytes + low, static_cast<std::size_t>(high - low)});
    runEnd = index * kPageSize + high;
  }
  flush();
  if (!file_.Sync()) ok = false;
  if (!file_.Close()) ok = false;
  Discard();
  return ok;
}

}  // namespace engine
