// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NewFile.h"

namespace core {

std::string NewFile::HiddenBeside(const std::string& target, const char* suffix) {
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/." + NameOf(target) + suffix;
}

bool NewFile::Create(bool locked) {
  Abandon();
  RemoveFile(temporary_);  // the leftover of a run cut short: ours to replace
  file_ = File::CreateNew(temporary_);
  created_ = file_.IsOpen();
  return created_ && (!locked || file_.TryLockExclusive() != LockResult::Busy);
}

NewFile::Naming NewFile::GiveName(const std::string& target, bool replacing, std::string& system) {
  if (!file_.Sync()) {
    system = file_.ErrorText();
    Abandon();
    return Naming::NotFlushed;
  }
  // Renamed while it is still open, and locked where it was asked: never unlocked under its
  // temporary name.
  const bool named =
      replacing ? RenameReplacing(temporary_, target) : RenameNoReplace(temporary_, target);
  if (!named) {
    system = SystemErrorText();
    const bool taken = !replacing && FileExists(target);
    Abandon();
    return taken ? Naming::NameTaken : Naming::NotNamed;
  }
  created_ = false;
  file_.Close();
  SyncFolder(FolderOf(target));
  return Naming::Named;
}

void NewFile::Abandon() {
  file_.Close();
  if (created_) RemoveFile(temporary_);
  created_ = false;
}

}  // namespace core
