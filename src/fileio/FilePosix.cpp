// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "fileio/File.h"
#include "fileio/FileInternal.h"

namespace fileio {
namespace {

using file_internal::ClosesFail;
using file_internal::FitsOffset;
using file_internal::ListingFails;
using file_internal::NextWrite;
using file_internal::NoteFolderSynced;
using file_internal::ReadsFail;
using file_internal::StepGoesAhead;
using file_internal::WriteStep;

// Largest chunk handed to one system call; Linux moves at most about 2 GiB per call anyway.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// Opens an existing file; a folder is refused. A file of our own (`own`) is opened only as a
// regular file and never through a symbolic link.
int OpenExisting(const std::string& path, int mode, bool own = false) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK keeps a FIFO from hanging the open; it is cleared again once we know the file.
  int fd;
  do {
    fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK | (own ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || S_ISDIR(st.st_mode) || (own && !S_ISREG(st.st_mode))) {
    // A FIFO or a device in the place of a file of ours is none of ours.
    const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// A write past the process's file size limit must fail like any other write, not end the
// process: the run then puts the ROM back as it was and says so.
void IgnoreFileSizeSignal() {
  static const bool ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// The birth time of the file open as fd (path empty) or named by path, in nanoseconds; 0 where
// the system or the file system does not keep one.
std::uint64_t BirthOf(int fd, const std::string& path) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  const int rc = path.empty() ? ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                              : ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx);
  if (rc != 0 || !(sx.stx_mask & STATX_BTIME)) return 0;
  return static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
#else
  (void)fd;
  (void)path;
  return 0;
#endif
}

// Whether folder carries the append-only or the immutable flag (chattr +a, +i), which keep
// every name in it; false where the system tells no such flags.
bool FolderKeepsItsNames(const std::string& folder) {
#if defined(__linux__)
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
  constexpr std::uint64_t kKeeping = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx sx {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE, &sx) == 0 &&
      (sx.stx_attributes_mask & kKeeping) == kKeeping) {
    return (sx.stx_attributes & kKeeping) != 0;
  }
#endif
  // File systems that do not say which flags they know through statx may still answer the
  // older flag query.
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
  (void)folder;
  return false;
#endif
}

FileIdentity IdentityOf(const struct stat& st, std::uint64_t birth) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          S_ISREG(st.st_mode), birth};
}

}  // namespace

File::File(Handle fd) : fd_(fd) {
  // What the system said when it would not open the file.
  if (fd < 0) errorCode_ = errno;
}

std::string File::ErrorText() const {
  return errorCode_ == 0 ? std::string() : std::string(std::strerror(errorCode_));
}

File File::OpenForReading(const std::string& path) {
  return File(OpenExisting(path, O_RDONLY));
}

File File::OpenOwnForReading(const std::string& path) {
  return File(OpenExisting(path, O_RDONLY, true));
}

File File::OpenForUpdate(const std::string& path) {
  IgnoreFileSizeSignal();
  return File(OpenExisting(path, O_RDWR));
}

File File::CreateNew(const std::string& path) {
  IgnoreFileSizeSignal();
  if (path.empty() || !StepGoesAhead()) {
    errno = path.empty() ? ENOENT : EIO;
    return File(-1);
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return File(fd);
}

std::optional<File> File::CreateUnnamed(const std::string& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  IgnoreFileSizeSignal();
  if (file_internal::UnnamedFilesRefused()) return std::nullopt;
  if (folder.empty() || !StepGoesAhead()) {
    errno = folder.empty() ? ENOENT : EIO;
    return File(-1);
  }
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // A file system without such files refuses the flag; a kernel that predates it takes the
  // open for one of the folder itself, which it refuses for writing.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return std::nullopt;
  File file(fd);
  // Only while the file can be opened again by a path (/proc is mounted): a made patch is read
  // back through one before it gets its name.
  if (fd >= 0 && ::access(file.UnnamedPath().c_str(), F_OK) != 0) return std::nullopt;
  return file;
#else
  (void)folder;
  return std::nullopt;
#endif
}

std::string File::UnnamedPath() const {
  return IsOpen() ? "/proc/self/fd/" + std::to_string(Fd()) : std::string();
}

bool File::LinkAs(const std::string& path) {
  if (!IsOpen() || path.empty()) {
    errno = ENOENT;
    return Fail();
  }
  if (!StepGoesAhead()) {
    errno = EIO;
    return Fail(EIO);
  }
  // Through the descriptor's path in /proc, which needs no privilege where linking by the
  // descriptor itself (AT_EMPTY_PATH) does. A link never replaces a name.
  if (::linkat(AT_FDCWD, UnnamedPath().c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  return Fail(errno);
}

std::optional<std::uint64_t> File::Length() {
  if (!IsOpen()) {
    Fail();
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(Fd(), &st) != 0) {
    Fail();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::size_t> File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (!IsOpen() || !FitsOffset(offset, n)) {
    Fail();
    return std::nullopt;
  }
  if (ReadsFail()) {
    Fail(EIO);
    return std::nullopt;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    std::size_t chunk = std::min(n - done, kMaxChunk);
    ssize_t got = ::pread(Fd(), out + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (!IsOpen() || !FitsOffset(offset, n)) return Fail();
  const WriteStep step = NextWrite(n);
  if (step.fails) return Fail(EIO);
  n = step.bytes;
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    std::size_t chunk = std::min(n - done, kMaxChunk);
    ssize_t put = ::pwrite(Fd(), in + done, chunk, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (put == 0) return Fail();
    done += static_cast<std::size_t>(put);
  }
  return !step.torn || Fail(EIO);
}

bool File::WriteGatherAt(std::uint64_t offset, const Piece* pieces, std::size_t count) {
  if (!IsOpen()) return Fail();
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
  if (!FitsOffset(offset, total)) return Fail();
  const WriteStep step = NextWrite(total);
  if (step.fails) return Fail(EIO);
  if (step.torn) {
    // The bytes a crash lets through reach the file, as when a process dies in the middle of
    // the call.
    std::size_t keep = step.bytes;
    for (std::size_t i = 0; i < count && keep > 0; ++i) {
      const std::size_t part = std::min(keep, pieces[i].size);
      ssize_t put;
      do {
        put = ::pwrite(Fd(), pieces[i].data, part, static_cast<off_t>(offset));
      } while (put < 0 && errno == EINTR);
      if (put < 0) break;
      offset += static_cast<std::size_t>(put);
      keep -= static_cast<std::size_t>(put);
    }
    return Fail(EIO);
  }

  constexpr std::size_t kMaxPieces = 512;  // well below IOV_MAX
  iovec vec[kMaxPieces];
  std::size_t next = 0;  // first piece not fully written
  std::size_t skip = 0;  // bytes of pieces[next] already written
  while (next < count) {
    std::size_t n = 0;
    for (std::size_t i = next; i < count && n < kMaxPieces; ++i, ++n) {
      std::size_t from = (i == next) ? skip : 0;
      vec[n].iov_base =
          const_cast<unsigned char*>(static_cast<const unsigned char*>(pieces[i].data) + from);
      vec[n].iov_len = pieces[i].size - from;
    }
    ssize_t put = ::pwritev(Fd(), vec, static_cast<int>(n), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (put == 0 && total != 0) return Fail();
    auto written = static_cast<std::size_t>(put);
    offset += written;
    total -= written;
    while (next < count && written >= pieces[next].size - skip) {
      written -= pieces[next].size - skip;
      skip = 0;
      ++next;
    }
    skip += written;
  }
  return true;
}

bool File::Sync() {
  if (!IsOpen()) return Fail();
  if (!StepGoesAhead()) return Fail(EIO);
  int rc;
  do {
    // The data and what is needed to find it (the length among it); a timestamp need not wait
    // for the disk, which spares a file system journal commit on an overwrite in place.
#if defined(__linux__)
    rc = timeSet_ ? ::fsync(Fd()) : ::fdatasync(Fd());
#else
    rc = ::fsync(Fd());
#endif
  } while (rc != 0 && errno == EINTR);
  // Devices such as /dev/full cannot be synced; that says nothing about the data written.
  if (rc != 0 && errno != EINVAL && errno != EROFS) return Fail(errno);
  timeSet_ = false;
  return true;
}

bool File::Truncate(std::uint64_t length) {
  if (!IsOpen() || !FitsOffset(length, 0)) return Fail();
  if (!StepGoesAhead()) return Fail(EIO);
  int rc;
  do {
    rc = ::ftruncate(Fd(), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || Fail(errno);
}

bool File::Allocate(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return IsOpen() || Fail();
  if (!IsOpen() || !FitsOffset(offset, 0) || length > std::numeric_limits<off_t>::max() - offset) {
    return Fail();
  }
  if (!StepGoesAhead()) return Fail(EIO);
  int rc;
  do {
    rc = ::posix_fallocate(Fd(), static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc == EINTR);
  if (rc == 0) return true;
  if (rc != EOPNOTSUPP && rc != EINVAL) return Fail(rc);
  // No reservation here: grow the file, so at least a size limit shows now.
  auto current = Length();
  if (!current) return false;
  if (*current >= offset + length) return true;
  do {
    rc = ::ftruncate(Fd(), static_cast<off_t>(offset + length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 || Fail(errno);
}

std::optional<FileIdentity> File::Identity() {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(), &st) != 0) {
    Fail(errno);
    return std::nullopt;
  }
  return IdentityOf(st, BirthOf(Fd(), {}));
}

std::optional<std::int64_t> File::ModifiedTime() {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(), &st) != 0) {
    Fail(errno);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool File::SetModifiedTime(std::int64_t time) {
  if (!IsOpen()) return Fail();
  if (!StepGoesAhead()) return Fail(EIO);
  std::int64_t seconds = time / 1000000000;
  std::int64_t nanoseconds = time % 1000000000;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --seconds;
  }
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::futimens(Fd(), times) != 0) return Fail(errno);
  timeSet_ = true;
  return true;
}

LockResult File::TryLockExclusive() {
  if (!IsOpen()) {
    Fail(errno);
    return LockResult::Unsupported;
  }
  // flock, not fcntl locks: those are per process, so two windows of one process would not see
  // each other's, and closing any handle to the file would drop them.
  int rc;
  do {
    rc = ::flock(Fd(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
}

bool File::Close() {
  if (!IsOpen()) return true;
  const int fd = static_cast<int>(std::exchange(fd_, kNoHandle));
  offset_ = 0;
  // The descriptor is gone after close() whatever it returns; EINTR must not be retried.
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return !ClosesFail() || Fail(EIO);
}

std::optional<std::uint64_t> FileLengthByPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileIdentity> IdentityByPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st, BirthOf(-1, path));
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileIsAbsent(const std::string& path) {
  struct stat st {};
  if (path.empty()) return true;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string SystemErrorText() {
  return errno == 0 ? std::string() : std::string(std::strerror(errno));
}

bool RemoveFile(const std::string& path) {
  if (!StepGoesAhead()) {
    errno = EIO;
    return false;
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) {
    errno = EIO;
    return false;
  }
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Where the file system cannot rename without replacing, a hard link can; where it has no
  // links either (FAT on a memory stick), the name is checked first.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());  // the file has its new name either way
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) {
    errno = EIO;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
  if (!StepGoesAhead()) {
    errno = EIO;
    return false;
  }
  NoteFolderSynced(folder);
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Some file systems cannot flush a folder; their entries are as safe as they get.
  const bool ok = rc == 0 || errno == EINVAL || errno == EROFS;
  ::close(fd);
  return ok;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(folder);
  if (parent != folder && parent != "." && !MakeFolders(parent)) return false;
  if (!StepGoesAhead()) {
    errno = EIO;
    return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST;
  // A new folder is only as durable as its entry in its parent: after a power loss the folder,
  // and the journal in it, would be gone.
  return SyncFolder(parent);
}

std::optional<std::vector<std::string>> FilesIn(const std::string& folder) {
  auto entries = EntriesIn(folder);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (FolderEntry& entry : *entries) {
    if (entry.regular) names.push_back(std::move(entry.name));
  }
  return names;
}

std::optional<std::vector<FolderEntry>> EntriesIn(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (ListingFails(folder)) {
    errno = EIO;
    return std::nullopt;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return entries;
    return std::nullopt;
  }
  int failed = 0;
  for (;;) {
    // readdir says "no more" and "failed" alike, but for errno.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      failed = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    bool regular = false;
    if (::lstat(path.c_str(), &st) == 0) {
      regular = S_ISREG(st.st_mode);
    } else if (errno != ENOENT) {
      // A name whose kind cannot be told is not left out: the listing fails.
      failed = errno;
      break;
    }
    entries.push_back({name, regular});
  }
  ::closedir(dir);
  if (failed != 0) {
    errno = failed;
    return std::nullopt;
  }
  return entries;
}

bool FolderTakesChanges(const std::string& folder) {
  // The effective user's rights, as the calls that create and remove would meet them; an
  // immutable folder or a read-only mount answers as one without the right.
  if (folder.empty() || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return false;
  }
  // An append-only folder grants both rights and still refuses every removal and rename out of
  // it, which the rights do not tell: a file made there could never go again.
  return !FolderKeepsItsNames(folder);
}

// Each write reaches the file by itself, so a rewrite that is cut short leaves a mix.
bool FlushesAllOrNothing() {
  return false;
}

// Every file the system can open is one we can read by pieces.
std::optional<std::uint64_t> LargestFile() {
  return std::nullopt;
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The base directory rules ignore a relative path here.
  if (state && state[0] == '/') return std::string(state) + "/zqv-patcher";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/zqv-patcher";
  return {};
}

MemoryBlock::~MemoryBlock() {
  if (data_) ::munmap(data_, kBlockSize);
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, kBlockSize);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

MemoryBlock MemoryBlock::Allocate() {
  // Map twice the size and keep the aligned middle: a huge page needs an aligned block.
  void* raw =
      ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return MemoryBlock();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kBlockSize - 1) & ~std::uintptr_t{kBlockSize - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + kBlockSize;
  if (start + 2 * kBlockSize > tail)
    ::munmap(reinterpret_cast<void*>(tail), start + 2 * kBlockSize - tail);
  auto* block = reinterpret_cast<std::uint8_t*>(aligned);
  // Only a hint: without huge pages the block works the same, just with more page faults.
  ::madvise(block, kBlockSize, MADV_HUGEPAGE);
  return MemoryBlock(block);
}

}  // namespace fileio
