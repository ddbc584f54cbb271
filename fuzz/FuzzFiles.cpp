// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fuzzing {
namespace {

// A heap copy of the scratch path that is never freed. RemoveScratch is registered inside the
// constructor, so it runs after the static ScratchDir has been destroyed, and this copy is the
// only path it can still read.
std::string* scratchPath = nullptr;

void RemoveScratch() {
  if (!scratchPath) return;
  std::error_code ignored;
  // The error_code overload means a folder that is already gone, or only partly removable, never
  // throws during exit.
  std::filesystem::remove_all(*scratchPath, ignored);
}

}  // namespace

const ScratchDir& ScratchDir::Get() {
  static const ScratchDir dir;
  return dir;
}

ScratchDir::ScratchDir() {
  std::string base = "/dev/shm";
  if (!IsDirectory(base) || ::access(base.c_str(), W_OK) != 0) {
    base = std::filesystem::temp_directory_path().string();
  }
  std::string pattern = base + "/zqv-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place with a unique suffix and creates the folder. Without it,
  // every later file path would be wrong, so the run stops.
  if (!::mkdtemp(pattern.data())) Broken("cannot create a scratch folder", __FILE__, __LINE__);
  path_ = pattern;
  scratchPath = new std::string(path_);
  // This runs only on a normal exit. An abort through Broken skips it and leaves the folder
  // behind.
  std::atexit(RemoveScratch);
}

std::string ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
  const std::string path = File(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Broken("cannot create a scratch file", __FILE__, __LINE__);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. Partial writes loop until every byte is out.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Broken("cannot write a scratch file", __FILE__, __LINE__);
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  return path;
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  // The same few ROMs come back again and again; keep the last one.
  static Bytes last;
  static std::uint8_t lastSeed = 0;
  if (last.size() != n || lastSeed != seed) {
    last.resize(n);
    lastSeed = seed;
    for (std::size_t i = 0; i < n; ++i) {
      // Adding i >> 8 keeps the bytes 256 apart distinct. With seed 0, i = 0 gives 1 and i = 256
      // gives 1794 mod 256 = 2.
      last[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8) + 1);
    }
  }
  return last;
}

bool ReadWholeFile(const std::string& path, Bytes& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero is end of file. An error other than EINTR also ends the loop, and the function still
    // returns true with the bytes read so far.
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  ::close(fd);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

int LowestFreeDescriptor() {
  // POSIX open returns the lowest free descriptor number. The result is -1 when /dev/null cannot
  // be opened.
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace fuzzing
