// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on Windows: the same promises as on POSIX systems, with Windows' own calls.
// Paths arrive as UTF-8 and go to the system as UTF-16, so names in any script open.
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Largest chunk handed to one ReadFile or WriteFile, whose counts are 32-bit.
constexpr DWORD kMaxChunk = DWORD{1} << 30;

// What an injected fault reports: a failing device.
constexpr int kInjectedFailure = ERROR_IO_DEVICE;

// The system's text for an error code, without its closing full stop and line break.
std::string TextOf(DWORD code) {
  if (code == 0) return {};
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : Utf8FromWide(message);
}

HANDLE H(File::Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

File::Handle AsHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? File::kNoHandle : reinterpret_cast<File::Handle>(handle);
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Others may read, write and even remove or rename the file while we hold it, as on POSIX
// systems; what keeps two runs apart is the lock.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenExisting(const std::string& path, DWORD access) {
  if (path.empty()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), access, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Wine reports a file's last write time as its creation time, so there it changes with every
// write and would make a ROM a stranger to itself once patched.
bool CreationTimeIsReal() {
  static const bool real = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return !ntdll || !::GetProcAddress(ntdll, "wine_get_version");
  }();
  return real;
}

FileIdentity IdentityOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  const bool regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       ::GetFileType(handle) == FILE_TYPE_DISK;
  // The creation time tells a file from one that took its index after it was removed.
  const std::uint64_t created = CreationTimeIsReal()
                                    ? (std::uint64_t{info.ftCreationTime.dwHighDateTime} << 32) |
                                          info.ftCreationTime.dwLowDateTime
                                    : 0;
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, regular, created};
}

// Writes n bytes at offset, in as many calls as it takes; the system's error, or 0.
DWORD WriteAll(HANDLE handle, std::uint64_t offset, const void* buffer, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, kMaxChunk));
    OVERLAPPED position = At(offset + done);
    DWORD put = 0;
    if (!::WriteFile(handle, in + done, chunk, &put, &position)) return ::GetLastError();
    if (put == 0) return ERROR_DISK_FULL;
    done += put;
  }
  return 0;
}

bool SetLength(HANDLE handle, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

}  // namespace

std::wstring WideFromUtf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  if (wide) ::LocalFree(wide);
  return arguments;
}

File::File(Handle fd) : fd_(fd) {
  if (fd == kNoHandle) errorCode_ = static_cast<int>(::GetLastError());
}

std::string File::ErrorText() const {
  return TextOf(static_cast<DWORD>(errorCode_));
}

File File::OpenOwnForReading(const std::string& path) {
  if (path.empty()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return File(kNoHandle);
  }
  // The reparse point itself, never what it leads to: a link in the place of a file of ours is
  // refused below, as a folder or a device is.
  HANDLE handle =
      ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      ::SetLastError(ERROR_INVALID_NAME);
      handle = INVALID_HANDLE_VALUE;
    }
  }
  return File(AsHandle(handle));
}

File File::OpenForReading(const std::string& path) {
  return File(AsHandle(OpenExisting(path, GENERIC_READ)));
}

File File::OpenForUpdate(const std::string& path) {
  return File(AsHandle(OpenExisting(path, GENERIC_READ | GENERIC_WRITE)));
}

File File::CreateNew(const std::string& path) {
  if (path.empty() || !StepGoesAhead()) {
    ::SetLastError(path.empty() ? ERROR_FILE_NOT_FOUND : kInjectedFailure);
    return File(kNoHandle);
  }
  return File(
      AsHandle(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// Windows names every file it makes: a new file is written under a temporary name of its own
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
  LARGE_INTEGER size{};
  if (!IsOpen() || !::GetFileSizeEx(H(fd_), &size)) {
    Fail(IsOpen() ? static_cast<int>(::GetLastError()) : 0);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::size_t> File::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (!IsOpen() || !FitsOffset(offset, n)) {
    Fail();
    return std::nullopt;
  }
  if (ReadsFail()) {
    Fail(kInjectedFailure);
    return std::nullopt;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, kMaxChunk));
    OVERLAPPED position = At(offset + done);
    DWORD got = 0;
    if (!::ReadFile(H(fd_), out + done, chunk, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      Fail(static_cast<int>(::GetLastError()));
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool File::WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) {
  if (!IsOpen() || !FitsOffset(offset, n)) return Fail();
  const WriteStep step = NextWrite(n);
  if (step.fails) return Fail(kInjectedFailure);
  n = step.bytes;
  if (const DWORD error = WriteAll(H(fd_), offset, buffer, n)) return Fail(static_cast<int>(error));
  return !step.torn || Fail(kInjectedFailure);
}

bool File::WriteGatherAt(std::uint64_t offset, const Piece* pieces, std::size_t count) {
  if (!IsOpen()) return Fail();
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
  if (!FitsOffset(offset, total)) return Fail();
  // Windows gathers only page-aligned buffers into an unbuffered file; here each piece is one
  // write, and the whole counts as one step for injected faults, as on POSIX systems.
  const WriteStep step = NextWrite(total);
  if (step.fails) return Fail(kInjectedFailure);
  std::size_t keep = step.bytes;
  for (std::size_t i = 0; i < count && keep > 0; ++i) {
    const std::size_t part = std::min(keep, pieces[i].size);
    if (const DWORD error = WriteAll(H(fd_), offset, pieces[i].data, part)) {
      return Fail(static_cast<int>(error));
    }
    offset += part;
    keep -= part;
  }
  return !step.torn || Fail(kInjectedFailure);
}

bool File::Sync() {
  if (!IsOpen()) return Fail();
  if (!StepGoesAhead()) return Fail(kInjectedFailure);
  if (::FlushFileBuffers(H(fd_))) {
    timeSet_ = false;
    return true;
  }
  const DWORD error = ::GetLastError();
  // A console or a pipe cannot be flushed; that says nothing about the data written.
  if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return true;
  return Fail(static_cast<int>(error));
}

bool File::Truncate(std::uint64_t length) {
  if (!IsOpen() || !FitsOffset(length, 0)) return Fail();
  if (!StepGoesAhead()) return Fail(kInjectedFailure);
  return SetLength(H(fd_), length) || Fail(static_cast<int>(::GetLastError()));
}

bool File::Allocate(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return IsOpen() || Fail();
  if (!IsOpen() || !FitsOffset(offset, 0) ||
      length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - offset) {
    return Fail();
  }
  if (!StepGoesAhead()) return Fail(kInjectedFailure);
  auto current = Length();
  if (!current) return false;
  const std::uint64_t end = offset + length;
  if (end <= *current) return true;
  // Reserving the clusters first makes a full disk show here, before anything is overwritten.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(end);
  if (!::SetFileInformationByHandle(H(fd_), FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD error = ::GetLastError();
    // Where the system cannot reserve space the file is only extended, as on POSIX systems.
    if (error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION) {
      return Fail(static_cast<int>(error));
    }
  }
  return SetLength(H(fd_), end) || Fail(static_cast<int>(::GetLastError()));
}

std::optional<FileIdentity> File::Identity() {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen() || !::GetFileInformationByHandle(H(fd_), &info)) {
    Fail(IsOpen() ? static_cast<int>(::GetLastError()) : 0);
    return std::nullopt;
  }
  return IdentityOf(H(fd_), info);
}

std::optional<std::int64_t> File::ModifiedTime() {
  FILETIME written{};
  if (!IsOpen() || !::GetFileTime(H(fd_), nullptr, nullptr, &written)) {
    Fail(IsOpen() ? static_cast<int>(::GetLastError()) : 0);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::uint64_t{written.dwHighDateTime} << 32 |
                                   written.dwLowDateTime);
}

bool File::SetModifiedTime(std::int64_t time) {
  if (!IsOpen()) return Fail();
  if (!StepGoesAhead()) return Fail(kInjectedFailure);
  const auto ticks = static_cast<std::uint64_t>(time);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  if (!::SetFileTime(H(fd_), nullptr, nullptr, &written)) {
    return Fail(static_cast<int>(::GetLastError()));
  }
  timeSet_ = true;
  return true;
}

LockResult File::TryLockExclusive() {
  if (!IsOpen()) {
    Fail();
    return LockResult::Unsupported;
  }
  // Windows' locks keep everyone else from the bytes they cover, where ours must only keep
  // other runs out: so the lock covers one byte far beyond any file's end, which only another
  // lock asks for.
  OVERLAPPED position = At(~std::uint64_t{0} - 1);
  if (::LockFileEx(H(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &position)) {
    return LockResult::Locked;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::Busy
                                                                    : LockResult::Unsupported;
}

bool File::Close() {
  if (!IsOpen()) return true;
  const HANDLE handle = H(std::exchange(fd_, kNoHandle));
  offset_ = 0;
  // Closing releases the lock with the handle.
  if (!::CloseHandle(handle)) return Fail(static_cast<int>(::GetLastError()));
  return !ClosesFail() || Fail(kInjectedFailure);
}

std::optional<std::uint64_t> FileLengthByPath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() ||
      !::GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

std::optional<FileIdentity> IdentityByPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // No access to the contents is asked for, so this works on a file someone holds open.
  HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<FileIdentity> identity;
  if (::GetFileInformationByHandle(handle, &info)) identity = IdentityOf(handle, info);
  ::CloseHandle(handle);
  return identity;
}

bool FileExists(const std::string& path) {
  return !path.empty() &&
         ::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool FileIsAbsent(const std::string& path) {
  if (path.empty()) return true;
  if (::GetFileAttributesW(WideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string SystemErrorText() {
  return TextOf(::GetLastError());
}

bool RemoveFile(const std::string& path) {
  if (!StepGoesAhead()) {
    ::SetLastError(kInjectedFailure);
    return false;
  }
  return ::DeleteFileW(WideFromUtf8(path).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) {
    ::SetLastError(kInjectedFailure);
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  return ::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  if (!StepGoesAhead()) {
    ::SetLastError(kInjectedFailure);
    return false;
  }
  return ::MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool SyncFolder(const std::string& folder) {
  // NTFS journals its folder entries itself, and Windows has no call that flushes a folder the
  // way fsync does on POSIX systems; the step still counts for injected faults.
  if (!StepGoesAhead()) {
    ::SetLastError(kInjectedFailure);
    return false;
  }
  NoteFolderSynced(folder);
  return true;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = FolderOf(folder);
  if (parent != folder && parent != "." && !MakeFolders(parent)) return false;
  if (!StepGoesAhead()) {
    ::SetLastError(kInjectedFailure);
    return false;
  }
  if (!::CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr)) {
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
  }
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
    ::SetLastError(kInjectedFailure);
    return std::nullopt;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(WideFromUtf8(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entries;
    return std::nullopt;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool regular =
        !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    entries.push_back({Utf8FromWide(name), regular});
  } while (::FindNextFileW(search, &found));
  // The search says "no more" and "failed" alike, but for the error it leaves.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    ::SetLastError(error);
    return std::nullopt;
  }
  return entries;
}

bool FolderTakesChanges(const std::string& folder) {
  if (folder.empty()) return false;
  // Windows has no call that answers this for a folder: a file made and removed at once does.
  const std::wstring probe = WideFromUtf8(folder + "\\.zqv-probe");
  HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
  ::CloseHandle(handle);
  return true;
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
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  return Utf8FromWide(local) + "\\zqv-patcher";
}

MemoryBlock::~MemoryBlock() {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

MemoryBlock MemoryBlock::Allocate() {
  void* block = ::VirtualAlloc(nullptr, kBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  return MemoryBlock(static_cast<std::uint8_t*>(block));
}

}  // namespace fileio
