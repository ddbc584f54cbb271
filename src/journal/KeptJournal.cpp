// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a journal kept as an undo step: checked as it is read, its spans handed on.
#include <new>

#include "journal/Journal.h"
#include "journal/JournalFormat.h"

namespace journal {

using namespace journal_format;

bool ReadKeptJournal(
    const std::string& path, KeptJournal& head,
    const std::function<bool(std::uint64_t, const std::uint8_t*, std::size_t)>& take,
    std::string& why) {
  fileio::File journal = fileio::File::OpenOwnForReading(path);
  if (!journal.IsOpen()) {
    why = fileio::IsPlainFile(path) || fileio::FileIsAbsent(path)
              ? "it could not be opened (" + journal.ErrorText() + ")"
              : std::string("it is no plain file");
    return false;
  }
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(kBufferSize);
  } catch (const std::bad_alloc&) {
    why = "no memory is left to read it";
    return false;
  }
  JournalInfo info;
  std::string system;
  // One pass: the spans go to take as the check reads them, so a step's journal is read once.
  bool going = true;
  const Check check =
      CheckJournal(journal, buffer, info, system,
                   [&](std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
                     if (going && !take(offset, data, n)) going = false;
                   });
  switch (check) {
    case Check::Broken:
      why = "it is damaged";
      return false;
    case Check::Unreadable:
      why = "it could not be read (" + system + ")";
      return false;
    case Check::Whole:
      break;
  }
  head = {info.identity, info.oldLength, info.newLength, info.spanCount, info.checksum};
  if (!going) {
    why.clear();
    return false;
  }
  return true;
}

}  // namespace journal
