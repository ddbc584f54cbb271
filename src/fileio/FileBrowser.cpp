// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer of the web page. A page sees no file system: it gets the files the user picks
// or drops, each as a handle it may read (and, where the browser has the File System Access API,
// write through a writable stream) or as a plain read-only File. Those live in the page's script
// (web/zqv-files.js); here every file is an entry of an in-memory store, named by a path
// "/files/N/NAME", whose source is asked anew each time it is opened, so a file changed since it
// was chosen is seen as it is now. A file opened for reading is read by ranges, as they are
// asked for: choosing a ROM reads its header, not the whole of a ROM of hundreds of megabytes. A
// file opened for update, or written, is read whole into the store, since the browser writes a
// file only whole. Flushing a changed file hands its bytes back to the source, which
// writes them through one writable stream that the browser commits all at once when it closes,
// or keeps them as the patched file the page offers for download. Files the program makes itself
// (an undo journal) live in the store only and vanish with the page.
#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fileio/File.h"
#include "fileio/FileInternal.h"

// The page's side of its sources (web/zqv-files.js). The calls that wait for the browser return
// a number only: while they wait, the program is suspended and nothing may be called in it, so
// bytes and texts are fetched by the quick calls after them.
// Reads source `id` whole and holds its bytes; its size, or -1 when it could not be read.
EM_ASYNC_JS(double, zqv_source_read, (int id), { return await Module.zqvFiles.read(id); });
// Reads `length` bytes of source `id` from `offset` on, as it was when last asked, and holds
// them; their count (short at the end), or -1 when they could not be read.
EM_ASYNC_JS(double, zqv_source_read_range, (int id, double offset, double length),
            { return await Module.zqvFiles.readRange(id, offset, length); });
// Asks the size and modification time of source `id` anew; 0, or -1 when it could not.
EM_ASYNC_JS(int, zqv_source_stat, (int id), { return await Module.zqvFiles.stat(id); });
// Replaces the whole of source `id` with `size` bytes at `data`, all or nothing; 0 or -1.
EM_ASYNC_JS(int, zqv_source_write, (int id, const std::uint8_t* data, double size),
            { return await Module.zqvFiles.write(id, data, size); });
// Moves the bytes held by the last read of source `id` to `data`.
EM_JS(void, zqv_source_take, (int id, std::uint8_t* data), { Module.zqvFiles.take(id, data); });
// The size and modification time last seen of source `id`.
EM_JS(double, zqv_source_size, (int id), { return Module.zqvFiles.size(id); });
EM_JS(double, zqv_source_time, (int id), { return Module.zqvFiles.time(id); });
// Why the last call on source `id` failed, malloc'ed.
EM_JS(char*, zqv_source_error, (int id), { return Module.zqvFiles.error(id); });
// The largest file the page takes.
EM_JS(double, zqv_source_largest, (), { return Module.zqvFiles.largest(); });

namespace fileio {
namespace {

using file_internal::FitsOffset;
using file_internal::NextWrite;
using file_internal::StepGoesAhead;
using file_internal::WriteStep;

constexpr const char* kFolder = "/files";
// The most a file of the page can hold: what 32-bit WebAssembly can address.
constexpr std::uint64_t kLargest = std::numeric_limits<std::size_t>::max();
constexpr const char* kNoMemory = "the browser has no memory left for the file";
// Reading by ranges: each range is one wait for the browser, so a read asks for more than it
// needs and the next reads are served from what came. The first read of an opening asks for
// little (a header is all that choosing a file needs); every further one, as Go reads on through
// a patch, asks for kLargestWindow: a patch of megabytes then costs a wait or two, not one per
// buffer (measured: a 4 MiB patch read in windows doubling from 64 KiB took seven waits).
constexpr std::size_t kFirstWindow = 64 * 1024;
constexpr std::size_t kLargestWindow = 4 * 1024 * 1024;

// A file's bytes, in memory from malloc, so that a file read in by the page's script is taken
// over as it is, not copied, and a failed allocation is an answer rather than the end of the
// program.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Takes over memory from malloc.
  void Adopt(std::uint8_t* data, std::size_t size) {
    std::free(data_);
    data_ = data;
    size_ = capacity_ = size;
  }
  // New bytes from `zeroUpTo` on are left for the caller to fill; those before it are zeros.
  // False when there is no memory for them.
  bool Resize(std::size_t size, std::size_t zeroUpTo = std::numeric_limits<std::size_t>::max()) {
    if (size > capacity_) {
      const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
      auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, capacity));
      if (!grown) return false;
      data_ = grown;
      capacity_ = capacity;
    }
    const std::size_t zeros = std::min(size, zeroUpTo);
    if (zeros > size_) std::memset(data_ + size_, 0, zeros - size_);
    size_ = size;
    return true;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Entry {
  Bytes bytes;
  int source = -1;  // the page's source of the file, or -1 for a file of the store alone
  // Bytes of a source not held whole (not loaded): the last range read, from windowStart on,
  // and how much the next range read asks for.
  Bytes window;
  std::uint64_t windowStart = 0;
  std::size_t nextWindow = kFirstWindow;
  // The size and modification time the source had when last read or written by us; a change
  // of either seen later means someone else changed the file, which then counts as another one.
  double knownSize = -1;
  double knownTime = -1;
  std::uint64_t generation = 0;
  std::uint64_t serial = 0;
  std::uint64_t lastOpened = 0;  // when it was last opened, in openings of the store
  bool loaded = false;           // bytes holds what was read from or written to the source
  bool changed = false;          // written since it was last read from or written to its source
  std::intptr_t lockedBy = 0;    // the handle that holds its lock, or 0
};

struct Store {
  std::map<std::string, std::shared_ptr<Entry>> entries;
  std::map<std::intptr_t, std::shared_ptr<Entry>> open;
  std::intptr_t nextHandle = 1;
  std::uint64_t nextSerial = 1;
  std::uint64_t openings = 0;
  std::string lastError;
};

Store& TheStore() {
  static Store store;
  return store;
}

std::string TakeText(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// Notes what the source looks like now; a change since we last knew it is another file.
void Observe(Entry& entry, double size, double time) {
  if (entry.knownSize >= 0 && (size != entry.knownSize || time != entry.knownTime)) {
    ++entry.generation;
  }
  entry.knownSize = size;
  entry.knownTime = time;
}

// The bytes of closed files kept for their next opening, the most recently opened first: enough
// for the patch and the ROM chosen, which Go opens again, while every file picked since the page
// opened would soon fill the page's memory.
constexpr std::uint64_t kKeptClosedBytes = std::uint64_t{32} << 20;

// Called before `incoming` bytes of a file are read in, the one time the store takes more
// memory: lets go of the bytes of closed files beyond kKeptClosedBytes less what comes in, so
// that it can take the memory let go. Those are read again if opened.
void ForgetOldBytes(Store& store, std::uint64_t incoming) {
  std::vector<Entry*> closed;
  for (const auto& named : store.entries) {
    Entry* entry = named.second.get();
    if (entry->source < 0 || !entry->loaded || entry->changed) continue;
    const bool open = std::any_of(store.open.begin(), store.open.end(),
                                  [&](const auto& handle) { return handle.second.get() == entry; });
    if (!open) closed.push_back(entry);
  }
  std::sort(closed.begin(), closed.end(),
            [](const Entry* a, const Entry* b) { return a->lastOpened > b->lastOpened; });
  std::uint64_t kept = incoming;
  for (Entry* entry : closed) {
    kept += entry->bytes.size();
    if (kept <= kKeptClosedBytes) continue;
    entry->bytes.Adopt(nullptr, 0);
    entry->loaded = false;
  }
}

// Asks the entry's source for its size and time now; false when it cannot be asked.
bool Stat(Entry& entry, std::string& error) {
  if (zqv_source_stat(entry.source) != 0) {
    error = TakeText(zqv_source_error(entry.source));
    return false;
  }
  Observe(entry, zqv_source_size(entry.source), zqv_source_time(entry.source));
  return true;
}

void DropWindow(Entry& entry) {
  entry.window.Adopt(nullptr, 0);
  entry.windowStart = 0;
  entry.nextWindow = kFirstWindow;
}

// Reads the whole of the entry's source into the store.
bool ReadWhole(Entry& entry, std::string& error) {
  DropWindow(entry);
  const double size = zqv_source_read(entry.source);
  if (size < 0) {
    error = TakeText(zqv_source_error(entry.source));
    return false;
  }
  const auto n = static_cast<std::size_t>(size);
  ForgetOldBytes(TheStore(), n);
  auto* data = static_cast<std::uint8_t*>(std::malloc(n == 0 ? 1 : n));
  if (!data) {
    zqv_source_take(entry.source, nullptr);
    error = "the file is too large for the browser's memory";
    return false;
  }
  zqv_source_take(entry.source, data);
  entry.bytes.Adopt(data, n);
  entry.loaded = true;
  entry.changed = false;
  Observe(entry, size, zqv_source_time(entry.source));
  return true;
}

// Brings the entry in line with its source as it is now, as an opening must. Opened whole (for
// update), the store reads the source whole; bytes already held are kept when the source's size
// and modification time are still the ones they were read or written with: the same test that
// tells a file changed since it was chosen. Opened for reading, only the size and time are
// asked, and bytes are read by ranges as they are asked for, or taken from whole bytes still
// held of the same file.
bool Refresh(Entry& entry, bool whole, std::string& error) {
  if (entry.source < 0) return true;
  DropWindow(entry);
  if (!whole || (entry.loaded && !entry.changed)) {
    const bool held = entry.loaded && !entry.changed;
    const std::uint64_t generation = entry.generation;
    if (!Stat(entry, error)) return false;
    if (held && entry.generation == generation) return true;
    if (held) {
      entry.bytes.Adopt(nullptr, 0);
      entry.loaded = false;
    }
    if (!whole) return true;
  }
  return ReadWhole(entry, error);
}

// The size of the entry's file as the store knows it.
std::uint64_t SizeOf(const Entry& entry) {
  if (entry.source < 0 || entry.loaded) return entry.bytes.size();
  return static_cast<std::uint64_t>(entry.knownSize);
}

// Reads [offset, offset + n) of an entry not held whole, through its window; the count read,
// short at the end, or nothing when the source could not be read.
std::optional<std::size_t> ReadRange(Entry& entry, std::uint64_t offset, void* buffer,
                                     std::size_t n) {
  const std::uint64_t size = SizeOf(entry);
  if (offset >= size || n == 0) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
  const std::uint64_t windowEnd = entry.windowStart + entry.window.size();
  if (offset < entry.windowStart || offset + want > windowEnd) {
    // A read larger than any window goes straight to the caller's buffer.
    const bool direct = want >= kLargestWindow;
    const auto ask = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(want, entry.nextWindow), size - offset));
    const double got = zqv_source_read_range(entry.source, static_cast<double>(offset),
                                             static_cast<double>(direct ? want : ask));
    if (got < 0) {
      TheStore().lastError = TakeText(zqv_source_error(entry.source));
      return std::nullopt;
    }
    const auto count = static_cast<std::size_t>(got);
    if (direct) {
      zqv_source_take(entry.source, static_cast<std::uint8_t*>(buffer));
      return std::min(count, want);
    }
    if (!entry.window.Resize(count, 0)) {
      zqv_source_take(entry.source, nullptr);
      TheStore().lastError = kNoMemory;
      return std::nullopt;
    }
    zqv_source_take(entry.source, entry.window.data());
    entry.windowStart = offset;
    entry.nextWindow = kLargestWindow;
  }
  const std::uint64_t held = entry.windowStart + entry.window.size();
  const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(want, held - offset));
  std::memcpy(buffer, entry.window.data() + (offset - entry.windowStart), got);
  return got;
}

// Reads the entry whole, if it is a source's not held whole yet: before it is written.
bool HoldWhole(Entry& entry) {
  if (entry.source < 0 || entry.loaded) return true;
  return ReadWhole(entry, TheStore().lastError);
}

std::shared_ptr<Entry> Find(const std::string& path) {
  Store& store = TheStore();
  const auto found = store.entries.find(path);
  return found == store.entries.end() ? nullptr : found->second;
}

std::intptr_t OpenEntry(const std::string& path, bool whole) {
  Store& store = TheStore();
  std::shared_ptr<Entry> entry = Find(path);
  if (!entry) {
    store.lastError = "the file was not found";
    return File::kNoHandle;
  }
  entry->lastOpened = ++store.openings;
  if (!Refresh(*entry, whole, store.lastError)) return File::kNoHandle;
  const std::intptr_t handle = store.nextHandle++;
  store.open[handle] = entry;
  return handle;
}

// Whether [offset, offset + n) lies within what a file of the page can hold.
bool Reachable(std::uint64_t offset, std::uint64_t n) {
  return offset <= kLargest && n <= kLargest - offset;
}

std::shared_ptr<Entry> EntryOf(std::intptr_t handle) {
  Store& store = TheStore();
  const auto found = store.open.find(handle);
  return found == store.open.end() ? nullptr : found->second;
}

}  // namespace

std::string AddBrowserFile(const std::string& name, int source) {
  Store& store = TheStore();
  auto entry = std::make_shared<Entry>();
  entry->source = source;
  entry->serial = store.nextSerial++;
  // Where a name has a slash (no browser gives one), only its last part is the name.
  const std::string path =
      std::string(kFolder) + "/" + std::to_string(entry->serial) + "/" + NameOf(name);
  store.entries[path] = std::move(entry);
  return path;
}

File::File(Handle fd) : fd_(fd) {
  if (fd < 0) errorCode_ = 1;
}

std::string File::ErrorText() const {
  return errorCode_ == 0 ? std::string() : TheStore().lastError;
}

File File::OpenForReading(const std::string& path) {
  return File(OpenEntry(path, false));
}

File File::OpenForUpdate(const std::string& path) {
  return File(OpenEntry(path, true));
}

// The store has no links and no FIFOs: every file in it is a plain one.
File File::OpenOwnForReading(const std::string& path) {
  return File(OpenEntry(path, false));
}

File File::CreateNew(const std::string& path) {
  Store& store = TheStore();
  if (path.empty() || Find(path) || !StepGoesAhead()) {
    store.lastError = path.empty() ? "no name was given" : "the file exists already";
    return File(kNoHandle);
  }
  auto entry = std::make_shared<Entry>();
  entry->serial = store.nextSerial++;
  store.entries[path] = entry;
  const std::intptr_t handle = store.nextHandle++;
  store.open[handle] = std::move(entry);
  return File(handle);
}

// Every file of the store has a name: a new file is written under a temporary name of its own
// and renamed once whole.
std::optional<File> File::CreateUnnamed(const std::string&) {
  return std::nullopt;
}

std::string File::UnnamedPath() const {
  return {};
}

bool File::LinkAs(const std::string&) {
  return Fail();
}

std::optional<std::uint64_t> File::Length() {
  const auto entry = EntryOf(fd_);
  if (!entry) {
    Fail();
    return std::nullopt;
  }
  return SizeOf(*entry);
}

std::optional<std::size_t> File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  const auto entry = EntryOf(fd_);
  if (!entry || !FitsOffset(offset, n) || file_internal::ReadsFail()) {
    Fail();
    return std::nullopt;
  }
  if (entry->source >= 0 && !entry->loaded) {
    const auto got = ReadRange(*entry, offset, buffer, n);
    if (!got) Fail(EIO);
    return got;
  }
  if (offset >= entry->bytes.size()) return 0;
  const std::size_t got =
      std::min<std::size_t>(n, entry->bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, entry->bytes.data() + offset, got);
  return got;
}

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) {
  const Piece piece{buffer, n};
  return WriteGatherAt(offset, &piece, 1);
}

bool File::WriteGatherAt(std::uint64_t offset, const Piece* pieces, std::size_t count) {
  const auto entry = EntryOf(fd_);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
  if (!entry || !Reachable(offset, total)) return Fail();
  if (!HoldWhole(*entry)) return Fail(EIO);
  const WriteStep step = NextWrite(total);
  if (step.fails) return Fail(EIO);
  total = step.bytes;  // fewer when an injected crash cuts the write short
  const auto at = static_cast<std::size_t>(offset);
  if (entry->bytes.size() < at + total && !entry->bytes.Resize(at + total, at)) {
    TheStore().lastError = kNoMemory;
    return Fail(ENOMEM);
  }
  std::size_t done = 0;
  for (std::size_t i = 0; i < count && done < total; ++i) {
    const std::size_t size = std::min(pieces[i].size, total - done);
    std::memcpy(entry->bytes.data() + at + done, pieces[i].data, size);
    done += size;
  }
  entry->changed = true;
  return !step.torn || Fail(EIO);
}

bool File::Sync() {
  const auto entry = EntryOf(fd_);
  if (!entry) return Fail();
  if (!StepGoesAhead()) return Fail(EIO);
  if (entry->source < 0 || !entry->changed) return true;
  // The one moment the user's file changes: all of it, through the source.
  if (zqv_source_write(entry->source, entry->bytes.data(),
                       static_cast<double>(entry->bytes.size())) != 0) {
    TheStore().lastError = TakeText(zqv_source_error(entry->source));
    return Fail(EIO);
  }
  entry->changed = false;
  // Our own write: the file is still the one chosen.
  entry->knownSize = zqv_source_size(entry->source);
  entry->knownTime = zqv_source_time(entry->source);
  return true;
}

bool File::Truncate(std::uint64_t length) {
  const auto entry = EntryOf(fd_);
  if (!entry || !Reachable(length, 0)) return Fail();
  if (!HoldWhole(*entry)) return Fail(EIO);
  if (!StepGoesAhead()) return Fail(EIO);
  if (!entry->bytes.Resize(static_cast<std::size_t>(length))) {
    TheStore().lastError = kNoMemory;
    return Fail(ENOMEM);
  }
  entry->changed = true;
  return true;
}

bool File::Allocate(std::uint64_t offset, std::uint64_t length) {
  const auto entry = EntryOf(fd_);
  if (!entry || !Reachable(offset, length)) return Fail();
  if (SizeOf(*entry) >= offset + length) return true;
  return Truncate(offset + length);
}

std::optional<FileIdentity> File::Identity() {
  const auto entry = EntryOf(fd_);
  if (!entry) {
    Fail();
    return std::nullopt;
  }
  return FileIdentity{entry->serial, entry->generation, true};
}

// The page keeps no undo steps and writes a file whole in one flush: the times the browser
// gives are its own to set.
std::optional<std::int64_t> File::ModifiedTime() {
  return std::nullopt;
}

bool File::SetModifiedTime(std::int64_t) {
  return Fail();
}

LockResult File::TryLockExclusive() {
  const auto entry = EntryOf(fd_);
  if (!entry) {
    Fail();
    return LockResult::Unsupported;
  }
  if (entry->lockedBy != 0 && entry->lockedBy != fd_) return LockResult::Busy;
  entry->lockedBy = fd_;
  return LockResult::Locked;
}

bool File::Close() {
  if (!IsOpen()) return true;
  const std::intptr_t handle = std::exchange(fd_, kNoHandle);
  offset_ = 0;
  Store& store = TheStore();
  const auto found = store.open.find(handle);
  if (found != store.open.end()) {
    Entry& entry = *found->second;
    if (entry.lockedBy == handle) entry.lockedBy = 0;
    DropWindow(entry);
    // Writes never flushed to the user's file are dropped, so the store holds the file as it is
    // again: the next opening reads it anew.
    if (entry.source >= 0 && entry.changed) {
      entry.bytes.Adopt(nullptr, 0);
      entry.loaded = entry.changed = false;
    }
    store.open.erase(found);
  }
  return !file_internal::ClosesFail() || Fail(EIO);
}

std::optional<std::uint64_t> FileLengthByPath(const std::string& path) {
  const std::shared_ptr<Entry> entry = Find(path);
  if (!entry) return std::nullopt;
  if (entry->source < 0) return entry->bytes.size();
  if (!Stat(*entry, TheStore().lastError)) return std::nullopt;
  return static_cast<std::uint64_t>(entry->knownSize);
}

std::optional<FileIdentity> IdentityByPath(const std::string& path) {
  const std::shared_ptr<Entry> entry = Find(path);
  if (!entry) return std::nullopt;
  if (entry->source >= 0 && !Stat(*entry, TheStore().lastError)) return std::nullopt;
  return FileIdentity{entry->serial, entry->generation, true};
}

std::optional<std::uint64_t> LargestFile() {
  return static_cast<std::uint64_t>(zqv_source_largest());
}

bool IsPlainFile(const std::string& path) {
  return Find(path) != nullptr;
}

bool FileExists(const std::string& path) {
  return Find(path) != nullptr;
}

bool FileIsAbsent(const std::string& path) {
  return Find(path) == nullptr;
}

std::string SystemErrorText() {
  return TheStore().lastError;
}

bool RemoveFile(const std::string& path) {
  if (!StepGoesAhead()) return false;
  TheStore().entries.erase(path);
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) return false;
  Store& store = TheStore();
  const auto found = store.entries.find(from);
  if (found == store.entries.end() || store.entries.count(to) != 0) return false;
  store.entries[to] = found->second;
  store.entries.erase(from);
  return true;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) return false;
  Store& store = TheStore();
  const auto found = store.entries.find(from);
  if (found == store.entries.end()) return false;
  if (from == to) return true;
  store.entries[to] = found->second;
  store.entries.erase(from);
  return true;
}

bool SyncFolder(const std::string& folder) {
  if (!StepGoesAhead()) return false;
  file_internal::NoteFolderSynced(folder);
  return true;
}

bool MakeFolders(const std::string& folder) {
  return !folder.empty();
}

std::optional<std::vector<std::string>> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  const std::string prefix = folder + "/";
  for (const auto& [path, entry] : TheStore().entries) {
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  }
  return names;
}

std::optional<std::vector<FolderEntry>> EntriesIn(const std::string& folder) {
  std::vector<FolderEntry> entries;
  auto names = FilesIn(folder);
  for (std::string& name : *names) entries.push_back({std::move(name), true});
  return entries;
}

bool FolderTakesChanges(const std::string& folder) {
  return !folder.empty();
}

// The user's file changes only in Sync, through one writable stream; see Close for the rest.
bool FlushesAllOrNothing() {
  return true;
}

// A page keeps nothing once it is closed, so there is nowhere to keep what outlives a run.
std::string StateFolder() {
  return {};
}

MemoryBlock::~MemoryBlock() {
  std::free(data_);
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

MemoryBlock MemoryBlock::Allocate() {
  return MemoryBlock(static_cast<std::uint8_t*>(std::aligned_alloc(kBlockSize, kBlockSize)));
}

}  // namespace fileio
