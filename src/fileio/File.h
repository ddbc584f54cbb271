// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fileio {

// Which file a handle or a path leads to, whatever name it was reached by: a file swapped in
// under the same name, or a symbolic link pointed elsewhere, has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;  // a plain file, not a device, FIFO or folder
  // When the file was made, in the system's own units, where the system tells it (Linux's
  // statx birth time, Windows' creation time); 0 where it does not. File systems hand a freed
  // inode number to the next new file at once, so device and inode alone would take a file
  // that replaced another for the one it replaced.
  std::uint64_t birth = 0;

  // Device and inode agree, and so do the births where both are known.
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode &&
           (birth == 0 || other.birth == 0 || birth == other.birth);
  }
};

enum class LockResult {
  Locked,       // this handle now holds the exclusive lock
  Busy,         // another handle (in this or another process) holds it
  Unsupported,  // the file system has no locks; the caller goes on without one
};

// The one place that talks to the operating system about files. A File owns its handle, is
// move-only, closes on destruction, and reports every failure as a return value. A failed
// operation also sets a sticky error flag, so a caller may check once after a series.
class File {
 public:
  // The system's handle: a descriptor on POSIX systems, a HANDLE on Windows.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading. Never creates a file. Directories are refused.
  static File OpenForReading(const std::string& path);
  // Opens a file of our own (a journal, a note, an undo step) for reading: only a regular file,
  // never through a symbolic link, and never one that could block the open (a FIFO).
  static File OpenOwnForReading(const std::string& path);
  // Opens an existing file for reading and writing in place: never creates, never truncates.
  static File OpenForUpdate(const std::string& path);
  // Creates a new file, readable and writable by its owner only; fails when the name exists.
  static File CreateNew(const std::string& path);
  // Creates a new file without a name in folder, readable and writable by its owner only, which
  // LinkAs names once it is whole: a process that dies before leaves nothing of it behind.
  // Nothing where the system or the folder's file system makes no such files (Windows, the
  // browser, FAT); then the file is made under a temporary name instead. A failed File when the
  // system refused the file for another reason (ErrorText says which).
  [[nodiscard]] static std::optional<File> CreateUnnamed(const std::string& folder);
  // A path that opens the file CreateUnnamed made, in this process, while it has no name.
  std::string UnnamedPath() const;
  // Gives the file CreateUnnamed made the name path, in the folder it was made in; false (and
  // nothing named) when the name is taken or the link fails.
  [[nodiscard]] bool LinkAs(const std::string& path);

  bool IsOpen() const { return fd_ != kNoHandle; }
  bool HasError() const { return error_; }
  // What the system said of the last failure (of an open, too), or empty when it said nothing.
  std::string ErrorText() const;
  void ClearError() { error_ = false; }

  // Moves the current offset; an offset at or past the end is allowed.
  [[nodiscard]] bool Seek(std::uint64_t offset);
  std::uint64_t Tell() const { return offset_; }
  [[nodiscard]] std::optional<std::uint64_t> Length();

  // Reads exactly n bytes at the current offset, or fails. On failure the offset is unchanged.
  [[nodiscard]] bool ReadExact(void* buffer, std::size_t n);
  // Reads up to n bytes at the current offset; returns the count, or nothing on an error.
  [[nodiscard]] std::optional<std::size_t> ReadSome(void* buffer, std::size_t n);
  // Positioned read that leaves the current offset alone; returns the count read (short at end).
  [[nodiscard]] std::optional<std::size_t> ReadAt(std::uint64_t offset, void* buffer,
                                                  std::size_t n);

  // Writes n bytes at the current offset and moves it behind them. Writing past the end grows
  // the file; a gap reads back as zeros.
  [[nodiscard]] bool Write(const void* buffer, std::size_t n);
  // Positioned write that leaves the current offset alone.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t n);

  // Writes several buffers back to back from offset, with as few system calls as possible.
  struct Piece {
    const void* data;
    std::size_t size;
  };
  [[nodiscard]] bool WriteGatherAt(std::uint64_t offset, const Piece* pieces, std::size_t count);

  // Pushes written data to the disk.
  [[nodiscard]] bool Sync();

  // Cuts or extends the file to length bytes.
  [[nodiscard]] bool Truncate(std::uint64_t length);
  // Makes sure the disk has room for [offset, offset + length), growing the file where that
  // reaches past its end, so that writing there later cannot fail for want of space. Where the
  // file system cannot reserve space the file is only extended.
  [[nodiscard]] bool Allocate(std::uint64_t offset, std::uint64_t length);

  [[nodiscard]] std::optional<FileIdentity> Identity();
  // When the file's bytes last changed, in the system's own units (nanoseconds since 1970 on
  // POSIX systems, 100-nanosecond ticks since 1601 on Windows); nothing where it cannot be told.
  [[nodiscard]] std::optional<std::int64_t> ModifiedTime();
  // Sets that time, so that a file put back as it was also looks as it did; the next Sync then
  // flushes it with the data. Counts as a change to the file for the fault plan.
  [[nodiscard]] bool SetModifiedTime(std::int64_t time);
  // An advisory lock that other handles asking for it respect, held until Close. Never waits.
  [[nodiscard]] LockResult TryLockExclusive();
  // Closes the handle and reports whether closing succeeded. Safe to call twice.
  [[nodiscard]] bool Close();

 private:
  explicit File(Handle fd);
  // code: the system's error number, 0 when the failure is ours (a closed handle, a file that
  // ends early).
  bool Fail(int code = 0) {
    error_ = true;
    errorCode_ = code;
    return false;
  }

  // The handle as a POSIX descriptor.
  int Fd() const { return static_cast<int>(fd_); }

  Handle fd_ = kNoHandle;
  std::uint64_t offset_ = 0;
  bool error_ = false;
  int errorCode_ = 0;
  // A time was set since the last Sync, which must then flush more than the data.
  bool timeSet_ = false;
};

// The length of the file at path, without opening it; nothing when it cannot be found.
std::optional<std::uint64_t> FileLengthByPath(const std::string& path);

// The largest file this file layer opens, or nothing where it sets no limit of its own (the
// desktops). A larger file is refused when it is chosen, rather than failing later on the way.
std::optional<std::uint64_t> LargestFile();

// The identity of the file path leads to (following symbolic links); nothing when there is none.
std::optional<FileIdentity> IdentityByPath(const std::string& path);

bool FileExists(const std::string& path);
// A regular file is there, looked at without following a link.
bool IsPlainFile(const std::string& path);
// True only when the system says that nothing is there; false when something is, or when it
// cannot tell (no permission to look, an I/O error).
bool FileIsAbsent(const std::string& path);
// Removes a file; true when it is gone (also when it was never there).
[[nodiscard]] bool RemoveFile(const std::string& path);
// Gives the file at `from` the name `to`, which must not exist yet: false (and nothing renamed)
// when it does, or when the rename fails.
[[nodiscard]] bool RenameNoReplace(const std::string& from, const std::string& to);
// Gives the file at `from` the name `to` in one step, replacing a file of that name: whoever
// opens `to` finds the old file or the new one, never neither.
[[nodiscard]] bool RenameReplacing(const std::string& from, const std::string& to);
// Flushes a folder's entries (files created or removed in it) to disk.
[[nodiscard]] bool SyncFolder(const std::string& folder);
// Creates folder and its missing parents, private to the user; true when it exists afterwards.
[[nodiscard]] bool MakeFolders(const std::string& folder);
// The names of the files in folder (not its subfolders), in no particular order. A folder that
// is not there holds nothing; nothing at all when it is there but cannot be read whole (no
// permission to list it, an I/O error), which SystemErrorText() then tells: a part of a listing
// is never taken for all of it.
[[nodiscard]] std::optional<std::vector<std::string>> FilesIn(const std::string& folder);
// Every name in folder, of any kind (files, folders, links, FIFOs), in no particular order, and
// whether it is a regular file, looked at without following links; nothing when the folder
// cannot be read whole, as for FilesIn.
struct FolderEntry {
  std::string name;
  bool regular = false;
};
[[nodiscard]] std::optional<std::vector<FolderEntry>> EntriesIn(const std::string& folder);
// Whether this process may create and remove names in folder (its mode, an immutable or
// append-only flag, a read-only mount); false when it cannot be told.
bool FolderTakesChanges(const std::string& folder);

// True where a file's changes reach it only when it is flushed, all of them at once, and a flush
// that fails leaves the file as it was, as the browser's writable streams do: changes that were
// never flushed are gone once the file is closed. A rewrite in place needs no journal there.
bool FlushesAllOrNothing();

// The folder where the program keeps what must outlive a run: $XDG_STATE_HOME/zqv-patcher, or
// ~/.local/state/zqv-patcher. Empty when neither can be found. Not created here.
std::string StateFolder();

// What the system said of its last failed call in this thread (a removal, say), or empty.
std::string SystemErrorText();

// path made absolute and tidied ("a/../b.bin" from /x gives "/x/b.bin"), keeping every
// character of a name in any script; path itself when that cannot be done.
std::string AbsolutePath(const std::string& path);

#if defined(_WIN32)
// The program works in UTF-8; Windows' own calls take names and texts in UTF-16.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
// The program's arguments, its own name first, as UTF-8. Windows hands main() its arguments in
// the local code page, where a ROM named in Japanese loses its name; the wide command line keeps
// every character.
std::vector<std::string> Utf8Arguments();
#endif

#if defined(__EMSCRIPTEN__)
// The web page's files: one the user picked or dropped, which the page's script keeps as source
// number `source`, becomes a file of the store under a path of its own ending in name, which
// every call above then takes. Each opening reads the source again.
std::string AddBrowserFile(const std::string& name, int source);
#endif

// The folder part and the name part of a path ("/a/b.bin" gives "/a" and "b.bin"; "b.bin"
// gives "." and "b.bin").
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// A file name that ends in suffix and has more before it (".zqv-journal" alone does not).
bool NameEndsWith(const std::string& name, const std::string& suffix);
// The file's identity as the start of a name in the state folder: "DEVICE-INODE" in hex.
std::string IdentityName(const FileIdentity& identity);

// Memory for in-memory images of file contents, straight from the system in blocks of
// kBlockSize bytes aligned to kBlockSize. The blocks are offered to the system for huge pages:
// filling a block then costs one page fault instead of 512, which is most of what reading a
// 16 MiB ROM into memory costs otherwise. The contents of a new block are unspecified.
class MemoryBlock {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

  MemoryBlock() = default;
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // A new block, or an empty one (data() == nullptr) when the system has no memory to give.
  static MemoryBlock Allocate();

  std::uint8_t* data() const { return data_; }

 private:
  explicit MemoryBlock(std::uint8_t* data) : data_(data) {}
  std::uint8_t* data_ = nullptr;
};

}  // namespace fileio
