// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the file layer that are the same on every system; the calls to the system are in
// FilePosix.cpp, FileWindows.cpp and FileBrowser.cpp, one of which is built.
#include "fileio/File.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/Hex.h"
#include "fileio/FaultPlan.h"
#include "fileio/FileInternal.h"

namespace fileio {
namespace {

struct FaultState {
  bool active = false;
  FaultPlan plan;
  std::uint64_t seen = 0;
  bool crashed = false;
  std::vector<std::string> synced;
  bool closesFail = false;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// What an injected fault lets a step do.
enum class Step {
  Proceed,
  Fail,  // fail without effect
  Half,  // do half of the work, then fail
};

// Counts a step that changes a file or a folder, and tells what the plan lets it do.
Step NextStep() {
  FaultState& faults = Faults();
  if (!faults.active) return Step::Proceed;
  if (faults.crashed) return Step::Fail;
  ++faults.seen;
  if (faults.seen != faults.plan.at) return Step::Proceed;
  if (faults.plan.mode == FaultPlan::Mode::Fail) return Step::Fail;
  faults.crashed = true;
  return Step::Half;
}

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

}  // namespace

namespace file_internal {

bool StepGoesAhead() {
  return NextStep() == Step::Proceed;
}

WriteStep NextWrite(std::size_t total) {
  switch (NextStep()) {
    case Step::Proceed:
      return {false, total, false};
    case Step::Fail:
      return {true, 0, false};
    case Step::Half:
      return {false, total / 2, true};
  }
  return {true, 0, false};
}

bool ReadsFail() {
  const FaultState& faults = Faults();
  return faults.active && faults.plan.readsFail;
}

bool ListingFails(const std::string& folder) {
  const FaultState& faults = Faults();
  return faults.active && !faults.plan.listingFailsIn.empty() &&
         faults.plan.listingFailsIn == folder;
}

bool UnnamedFilesRefused() {
  const FaultState& faults = Faults();
  return faults.active && faults.plan.noUnnamedFiles;
}

bool ClosesFail() {
  return Faults().closesFail;
}

void NoteFolderSynced(const std::string& folder) {
  FaultState& faults = Faults();
  if (faults.active) faults.synced.push_back(folder);
}

}  // namespace file_internal

using file_internal::FitsOffset;

File::~File() {
  // A destructor cannot tell: a caller that needs to know closes the file itself first.
  (void)Close();
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, kNoHandle)),
      offset_(std::exchange(other.offset_, 0)),
      error_(std::exchange(other.error_, false)),
      errorCode_(std::exchange(other.errorCode_, 0)),
      timeSet_(std::exchange(other.timeSet_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file replaced is given up; a caller that needs to know closes it itself first.
    (void)Close();
    fd_ = std::exchange(other.fd_, kNoHandle);
    offset_ = std::exchange(other.offset_, 0);
    error_ = std::exchange(other.error_, false);
    errorCode_ = std::exchange(other.errorCode_, 0);
    timeSet_ = std::exchange(other.timeSet_, false);
  }
  return *this;
}

bool File::Seek(std::uint64_t offset) {
  if (!IsOpen() || !FitsOffset(offset, 0)) return Fail();
  offset_ = offset;
  return true;
}

std::optional<std::size_t> File::ReadSome(void* buffer, std::size_t n) {
  auto got = ReadAt(offset_, buffer, n);
  if (got) offset_ += *got;
  return got;
}

bool File::ReadExact(void* buffer, std::size_t n) {
  auto got = ReadAt(offset_, buffer, n);
  if (!got || *got != n) return Fail();
  offset_ += n;
  return true;
}

bool File::Write(const void* buffer, std::size_t n) {
  if (!WriteAt(offset_, buffer, n)) return false;
  offset_ += n;
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
#if defined(_WIN32)
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
#endif
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NameEndsWith(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string IdentityName(const FileIdentity& identity) {
  std::string name;
  base::AppendHexDigits(name, identity.device, 1, base::HexLetters::Lower);
  name += '-';
  base::AppendHexDigits(name, identity.inode, 1, base::HexLetters::Lower);
  return name;
}

void SetFaultPlan(const FaultPlan& plan) {
  Faults() = {true, plan, 0, false, {}, false};
}

void ClearFaultPlan() {
  Faults() = {};
}

void FailCloses() {
  Faults().closesFail = true;
}

std::uint64_t FaultStepsSeen() {
  return Faults().seen;
}

std::vector<std::string> FoldersSynced() {
  return Faults().synced;
}

std::string AbsolutePath(const std::string& path) {
  // Through UTF-8 both ways: a narrow path on Windows would go through the local code page and
  // lose every character outside it.
  std::error_code error;
  const std::filesystem::path given(std::u8string(path.begin(), path.end()));
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (error) return path;
  const std::u8string text = absolute.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace fileio
