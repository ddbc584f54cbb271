// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "fileio/File.h"

namespace fileio {

// A new file that appears under its name whole or not at all. Where the file system can, it is
// written without a name and linked to its name once flushed, so that a run cut short, however
// it ends, leaves nothing behind. Elsewhere it is written under a temporary name of its own,
// flushed, and only then renamed, so that a run cut short leaves nothing under the name asked
// for. The temporary name is the caller's to choose (a hidden name beside the target, or one of
// a store's own), and no one else writes it: one left by an earlier run cut short is removed
// first. Given up, or destroyed before it was named, it is removed.
class NewFile {
 public:
  // A hidden name beside target: its folder, a dot, its name and suffix.
  static std::string HiddenBeside(const std::string& target, const char* suffix);
  // Removes what runs cut short left in target's folder under HiddenBeside names with suffix,
  // whatever targets they were for; a file that its writer still holds locked stays.
  static void ClearLeftoversBeside(const std::string& target, const char* suffix);

  explicit NewFile(std::string temporary) : temporary_(std::move(temporary)) {}
  ~NewFile() { Abandon(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, private to the user, in the temporary name's folder; with `locked`, it is
  // locked until it has its name, so that clearing leftovers never takes one being written.
  // False when it cannot be made (File().ErrorText() says why).
  [[nodiscard]] bool Create(bool locked = false);
  File& Get() { return file_; }
  // A path that opens the file being written, until it has its name.
  const std::string& TemporaryPath() const { return path_; }

  enum class Naming {
    Named,       // the file has its name, flushed, and its folder is flushed too
    NameTaken,   // the name was taken, and `replacing` was not asked for
    NotFlushed,  // its bytes could not be flushed to disk
    NotNamed,    // the rename failed
  };
  // Flushes the file, gives it the name target (replacing a file of that name only where asked),
  // closes it and flushes its folder. For anything but Named the temporary file is removed and
  // `system` holds what the system said.
  [[nodiscard]] Naming GiveName(const std::string& target, bool replacing, std::string& system);

  // Closes and removes the temporary file: the new file is given up.
  void Abandon();

 private:
  std::string temporary_;
  std::string path_;
  File file_;
  bool created_ = false;  // the file is under the temporary name
  bool unnamed_ = false;  // the file has no name yet
};

}  // namespace fileio
