// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/NewFile.h"

namespace fileio {

std::string NewFile::HiddenBeside(const std::string& target, const char* suffix) {
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/." + NameOf(target) + suffix;
}

void NewFile::ClearLeftoversBeside(const std::string& target, const char* suffix) {
  const std::string folder = FolderOf(target);
  // Only a tidy-up: what cannot be listed now is cleared by a later run.
  const auto names = FilesIn(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name[0] != '.' || !NameEndsWith(name.substr(1), suffix)) continue;
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    File file = File::OpenOwnForReading(path);
    // A file being written is locked by its writer; and the name must still lead to the file
    // locked, not to one a writer made under it since.
    if (!file.IsOpen() || file.TryLockExclusive() != LockResult::Locked) continue;
    const auto locked = file.Identity();
    const auto named = IdentityByPath(path);
    // One that will not go is tried again by a later run.
    if (locked && named && locked->SameFile(*named)) (void)RemoveFile(path);
  }
}

bool NewFile::Create(bool locked) {
  Abandon();
  // The leftover of a run cut short, ours to replace: one that will not go makes what needs its
  // name fail below, and that says why.
  (void)RemoveFile(temporary_);
  if (std::optional<File> unnamed = File::CreateUnnamed(FolderOf(temporary_))) {
    file_ = std::move(*unnamed);
    unnamed_ = file_.IsOpen();
    path_ = file_.UnnamedPath();
  } else {
    file_ = File::CreateNew(temporary_);
    created_ = file_.IsOpen();
    path_ = temporary_;
  }
  return file_.IsOpen() && (!locked || file_.TryLockExclusive() != LockResult::Busy);
}

NewFile::Naming NewFile::GiveName(const std::string& target, bool replacing, std::string& system) {
  if (!file_.Sync()) {
    system = file_.ErrorText();
    Abandon();
    return Naming::NotFlushed;
  }
  // Named while it is still open, and locked where it was asked: never unlocked under its
  // temporary name.
  bool named;
  if (unnamed_ && !replacing) {
    named = file_.LinkAs(target);
  } else {
    // A link never replaces a name: the file gets its temporary name first, which the rename
    // then puts in the place of the old file in one step.
    if (unnamed_ && file_.LinkAs(temporary_)) created_ = true;
    named = created_ &&
            (replacing ? RenameReplacing(temporary_, target) : RenameNoReplace(temporary_, target));
  }
  if (!named) {
    system = SystemErrorText();
    const bool taken = !replacing && FileExists(target);
    Abandon();
    return taken ? Naming::NameTaken : Naming::NotNamed;
  }
  created_ = unnamed_ = false;
  // Flushed before it was named: closing it loses nothing.
  (void)file_.Close();
  // The file has its name either way; a folder that could not be flushed is not told.
  (void)SyncFolder(FolderOf(target));
  return Naming::Named;
}

void NewFile::Abandon() {
  // A file without a name is gone once closed. Given up either way: a temporary name that will
  // not go is removed by the next file made under it.
  (void)file_.Close();
  if (created_) (void)RemoveFile(temporary_);
  created_ = unnamed_ = false;
}

}  // namespace fileio
