// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/UndoStore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <tuple>
#include <utility>

#include "base/Checksum.h"
#include "base/Text.h"
#include "fileio/NewFile.h"

namespace journal {
namespace {

// Layout, every number a little-endian 64-bit word, every text its length and then its bytes:
//   "ZQVSTEP3", device, inode, birth, sequence, made at, ROM path, patch file, patch name,
//   address, command, not-kept reason, old length, new length, bytes changed, growth hash,
//   journal checksum, journal size, modified before, modified after, span count,
//   then offset, size and hash of each span, then a checksum over everything before it.
// Records of version 2 have no modification times; those of the first version ("ZQVSTEP1")
// have no birth and no journal checksum or size either.
constexpr std::array<std::uint8_t, 8> kMagic = {'Z', 'Q', 'V', 'S', 'T', 'E', 'P', '3'};
constexpr std::array<std::uint8_t, 8> kMagicV2 = {'Z', 'Q', 'V', 'S', 'T', 'E', 'P', '2'};
constexpr std::array<std::uint8_t, 8> kMagicV1 = {'Z', 'Q', 'V', 'S', 'T', 'E', 'P', '1'};
constexpr const char* kRecordSuffix = ".zqv-step";
constexpr const char* kJournalSuffix = ".zqv-undo";
// Temporary names: a record being written, a journal being copied from another file system.
constexpr const char* kRecordTemporarySuffix = ".zqv-step.new";
constexpr const char* kJournalCopySuffix = ".zqv-undo.part";
// A step being removed: its record renamed first, in one step, so that a removal cut short
// leaves no journal that looks like a step whose record was lost.
constexpr const char* kRecordGoneSuffix = ".zqv-step.gone";
// No record we write is near this long; one that says otherwise is not ours.
constexpr std::uint64_t kMaxRecordSize = std::uint64_t{1} << 30;
// How much of a record is read when its spans are not needed.
constexpr std::uint64_t kHeadRead = 64 * 1024;
// A record without its journal younger than this may be a step being written.
constexpr std::int64_t kUnfinishedMicroseconds = std::int64_t{600} * 1000 * 1000;
// The digits of a step's sequence in its names: always this many, so kLastStepNumber is the last.
constexpr std::size_t kSequenceDigits = 12;
// What may follow the digits in a name of ours.
constexpr const char* kStepSuffixes[] = {kRecordSuffix, kJournalSuffix, kRecordTemporarySuffix,
                                         kJournalCopySuffix, kRecordGoneSuffix};

std::int64_t (*testClock)() = nullptr;

void Put(std::vector<std::uint8_t>& out, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void Put(std::vector<std::uint8_t>& out, const std::string& text) {
  Put(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  bool Word(std::uint64_t& word) {
    if (bytes_.size() - at_ < 8) return false;
    word = Load64(bytes_.data() + at_);
    at_ += 8;
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t size = 0;
    if (!Word(size) || bytes_.size() - at_ < size) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 8;  // behind the magic
};

std::string Prefix(const fileio::FileIdentity& identity) {
  return fileio::IdentityName(identity) + "-";
}

std::string Stem(const std::string& name, const char* suffix) {
  return name.substr(0, name.size() - std::strlen(suffix));
}

std::string SequenceText(std::uint64_t sequence) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", static_cast<int>(kSequenceDigits),
                static_cast<unsigned long long>(sequence));
  return text;
}

// A name of a step's file: "DEV-INODE-", the sequence's twelve digits, then one of our
// suffixes. The identity part and the sequence, or nothing for a name that is not one of ours.
struct StepName {
  std::string prefix;  // "DEV-INODE-"
  std::uint64_t sequence = 0;
  std::string rest;  // what follows the digits: a suffix
};

std::optional<StepName> ParseStepName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot < kSequenceDigits + 1) return std::nullopt;
  const std::size_t digits = dot - kSequenceDigits;
  if (name[digits - 1] != '-') return std::nullopt;
  StepName parsed;
  parsed.prefix = name.substr(0, digits);
  for (std::size_t i = digits; i < dot; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    parsed.sequence = parsed.sequence * 10 + static_cast<std::uint64_t>(c - '0');
  }
  parsed.rest = name.substr(dot);
  for (const char* suffix : kStepSuffixes) {
    if (parsed.rest == suffix) return parsed;
  }
  return std::nullopt;
}

// Names in the folder that start like the file's steps (its prefix) but are not ours.
bool LooksLikeOurs(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

std::string UnreadableFolder(const std::string& folder) {
  return base::WithSystemText("the undo folder " + folder + " could not be read",
                              fileio::SystemErrorText());
}

// Every record of the folder that can be read by its head, with whether its journal is there:
// what pruning goes by. Damaged records are not among them, and so are never pruned.
struct Found {
  StepRecord record;
  bool hasJournal = false;
};

std::optional<std::vector<Found>> AllRecords(const std::string& folder) {
  std::vector<Found> found;
  const auto list = fileio::FilesIn(folder);
  if (!list) return std::nullopt;
  const std::set<std::string> names(list->begin(), list->end());
  for (const std::string& name : names) {
    if (!fileio::NameEndsWith(name, kRecordSuffix)) continue;
    auto record = ReadStepRecord(folder + "/" + name, false);
    if (!record) continue;
    Found f{std::move(*record), false};
    f.hasJournal = names.count(Stem(name, kRecordSuffix) + kJournalSuffix) != 0;
    f.record.size += f.hasJournal ? fileio::FileLengthByPath(f.record.journalPath).value_or(0) : 0;
    found.push_back(std::move(f));
  }
  return found;
}

// The files of one step of a file, as its folder holds them.
struct StepFiles {
  bool record = false;
  bool recordPlain = false;
  bool journal = false;
  bool journalPlain = false;
};

// The steps of the file whose names start with prefix, by sequence; nothing when the folder
// cannot be read whole. `strangers`, when given, takes the names that start with prefix but are
// not ours.
std::optional<std::map<std::uint64_t, StepFiles>> StepFilesOf(
    const std::string& folder, const std::string& prefix,
    std::vector<std::string>* strangers = nullptr) {
  const auto entries = fileio::EntriesIn(folder);
  if (!entries) return std::nullopt;
  std::map<std::uint64_t, StepFiles> steps;
  for (const fileio::FolderEntry& entry : *entries) {
    const auto name = ParseStepName(entry.name);
    if (!name || name->prefix != prefix) {
      if (!name && strangers && LooksLikeOurs(entry.name, prefix)) {
        strangers->push_back(entry.name);
      }
      continue;
    }
    if (name->rest == kRecordSuffix) {
      steps[name->sequence].record = true;
      steps[name->sequence].recordPlain = entry.regular;
    } else if (name->rest == kJournalSuffix) {
      steps[name->sequence].journal = true;
      steps[name->sequence].journalPlain = entry.regular;
    }
  }
  return steps;
}

std::string StepStem(const std::string& folder, const std::string& prefix, std::uint64_t sequence) {
  return folder + "/" + prefix + SequenceText(sequence);
}

bool RemoveIfThere(const std::string& path) {
  return fileio::FileIsAbsent(path) || fileio::RemoveFile(path);
}

// A step is removed in two halves, so that no journal is ever left looking like a step whose
// record was lost: its record is first renamed aside to `stem` + kRecordGoneSuffix, a name that
// marks a removal under way, and once that rename is flushed the rest goes, here: the journal,
// then the record set aside. Clearing leftovers finishes a removal cut short the same way.
bool FinishRemoval(const std::string& stem) {
  return RemoveIfThere(stem + kJournalSuffix) && RemoveIfThere(stem + kRecordGoneSuffix);
}

}  // namespace

std::int64_t MicrosecondsNow() {
  if (testClock) return testClock();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetStepClockForTesting(std::int64_t (*clock)()) {
  testClock = clock;
}

std::string UndoFolder() {
  const std::string state = fileio::StateFolder();
  return state.empty() ? std::string() : state + "/undo";
}

std::optional<StepPaths> NextStepPaths(const fileio::FileIdentity& identity, std::string& why) {
  const std::string folder = UndoFolder();
  if (folder.empty()) {
    why = "there is no state folder to keep it in";
    return std::nullopt;
  }
  const std::string prefix = Prefix(identity);
  // A number guessed from part of the folder could be an older step's, whose files a step not
  // kept would then replace.
  const auto entries = fileio::EntriesIn(folder);
  if (!entries) {
    why = UnreadableFolder(folder);
    return std::nullopt;
  }
  std::uint64_t last = 0;
  // Every name of ours counts, of any kind and damaged or not: a new step is always the newest.
  // A name that is not ours counts for nothing, so it cannot push the number past what our
  // names can carry.
  for (const fileio::FolderEntry& entry : *entries) {
    const auto name = ParseStepName(entry.name);
    if (name && name->prefix == prefix) last = std::max(last, name->sequence);
  }
  if (last >= kLastStepNumber) {
    why = "the undo folder " + folder + " holds a step numbered " + SequenceText(last) +
          ", the last number a step can have";
    return std::nullopt;
  }
  const std::string stem = StepStem(folder, prefix, last + 1);
  return StepPaths{last + 1, stem + kRecordSuffix, stem + kJournalSuffix};
}

std::string StepJournalCopyPath(const std::string& journalPath) {
  return Stem(journalPath, kJournalSuffix) + kJournalCopySuffix;
}

std::uint64_t StepRecordSize(const StepRecord& record) {
  std::uint64_t size = kMagic.size() + 5 * 8;  // the magic, identity, sequence and time
  for (const std::string* text :
       {&record.romPath, &record.request.patchFile, &record.request.patchName,
        &record.request.address, &record.request.command, &record.notKept}) {
    size += 8 + text->size();
  }
  return size + 9 * 8 + 24 * record.spans.size() + 8;  // the words, the spans, the checksum
}

bool WriteStepRecord(const StepRecord& record, const std::string& path, std::string& system) {
  std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
  Put(bytes, record.identity.device);
  Put(bytes, record.identity.inode);
  Put(bytes, record.identity.birth);
  Put(bytes, record.sequence);
  Put(bytes, static_cast<std::uint64_t>(record.madeAtMicroseconds));
  for (const std::string* text :
       {&record.romPath, &record.request.patchFile, &record.request.patchName,
        &record.request.address, &record.request.command, &record.notKept}) {
    Put(bytes, *text);
  }
  for (std::uint64_t word :
       {record.oldLength, record.newLength, record.request.bytesChanged, record.growthHash,
        record.journalChecksum, record.journalSize,
        static_cast<std::uint64_t>(record.modifiedBefore),
        static_cast<std::uint64_t>(record.modifiedAfter), std::uint64_t{record.spans.size()}}) {
    Put(bytes, word);
  }
  for (const StepSpan& span : record.spans) {
    Put(bytes, span.offset);
    Put(bytes, span.size);
    Put(bytes, span.newHash);
  }
  base::Checksum sum;
  sum.Add(bytes.data(), bytes.size());
  Put(bytes, sum.Value());

  // Locked while it is written, so that clearing leftovers never takes a record under way.
  fileio::NewFile made(Stem(path, kRecordSuffix) + kRecordTemporarySuffix);
  if (!made.Create(true) || !made.Get().WriteAt(0, bytes.data(), bytes.size())) {
    system = made.Get().ErrorText();
    return false;
  }
  return made.GiveName(path, false, system) == fileio::NewFile::Naming::Named;
}

std::optional<StepRecord> ReadStepRecord(const std::string& path, bool withSpans,
                                         std::string* why) {
  auto damaged = [&](const std::string& text) -> std::optional<StepRecord> {
    if (why) *why = text;
    return std::nullopt;
  };
  fileio::File file = fileio::File::OpenOwnForReading(path);
  if (!file.IsOpen()) {
    if (fileio::FileIsAbsent(path)) return damaged("its record is missing");
    if (!fileio::IsPlainFile(path)) return damaged("its record is no plain file");
    return damaged("its record could not be opened (" + file.ErrorText() + ")");
  }
  const auto length = file.Length();
  if (!length) return damaged("its record could not be read (" + file.ErrorText() + ")");
  if (*length < kMagic.size() + 8) return damaged("its record is cut short");
  if (*length > kMaxRecordSize) return damaged("its record is larger than any record is");
  // Without the spans the head is enough: a run that wrote much has a record of hundreds of
  // kilobytes, and pruning reads every record. The checksum needs the whole record.
  const bool headOnly = !withSpans && *length > kHeadRead;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(headOnly ? kHeadRead : *length));
  } catch (const std::bad_alloc&) {
    return damaged("its record could not be read (no memory is left)");
  }
  if (!file.ReadExact(bytes.data(), bytes.size())) {
    return damaged("its record could not be read (" + file.ErrorText() + ")");
  }
  const bool v1 = std::equal(kMagicV1.begin(), kMagicV1.end(), bytes.begin());
  const bool v2 = std::equal(kMagicV2.begin(), kMagicV2.end(), bytes.begin());
  if (!v1 && !v2 && !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return damaged("its record is not a record of an undo step");
  }
  if (!headOnly) {
    base::Checksum sum;
    sum.Add(bytes.data(), bytes.size() - 8);
    if (Load64(bytes.data() + bytes.size() - 8) != sum.Value()) {
      return damaged("its record's checksum does not hold");
    }
    bytes.resize(bytes.size() - 8);
  }

  StepRecord r;
  Parser in(bytes);
  std::uint64_t madeAtMicroseconds = 0;
  std::uint64_t modifiedBefore = 0;
  std::uint64_t modifiedAfter = 0;
  std::uint64_t spanCount = 0;
  bool ok = in.Word(r.identity.device) && in.Word(r.identity.inode) &&
            (v1 || in.Word(r.identity.birth)) && in.Word(r.sequence) &&
            in.Word(madeAtMicroseconds) && in.Text(r.romPath) && in.Text(r.request.patchFile) &&
            in.Text(r.request.patchName) && in.Text(r.request.address) &&
            in.Text(r.request.command) && in.Text(r.notKept) && in.Word(r.oldLength) &&
            in.Word(r.newLength) && in.Word(r.request.bytesChanged) && in.Word(r.growthHash);
  if (ok && !v1) ok = in.Word(r.journalChecksum) && in.Word(r.journalSize);
  if (ok && !v1 && !v2) ok = in.Word(modifiedBefore) && in.Word(modifiedAfter);
  ok = ok && in.Word(spanCount);
  if (!ok) {
    // A head longer than what was read (paths of many kilobytes): the whole record, then.
    return headOnly ? ReadStepRecord(path, true, why) : damaged("its record is cut short");
  }
  r.journalKnown = !v1;
  if (!headOnly) {
    if (spanCount > in.Left() / 24) return damaged("its record is cut short");
    r.spans.resize(static_cast<std::size_t>(spanCount));
    for (StepSpan& span : r.spans) {
      if (!in.Word(span.offset) || !in.Word(span.size) || !in.Word(span.newHash)) {
        return damaged("its record is cut short");
      }
    }
    if (in.Left() != 0) return damaged("its record holds more than a record does");
    if (!withSpans) r.spans.clear();
  }
  // A record under another step's name (swapped, or copied) is not that step's.
  const auto name = ParseStepName(fileio::NameOf(path));
  if (!name || name->prefix != Prefix(r.identity) || name->sequence != r.sequence) {
    return damaged("its record is another step's");
  }
  r.identity.regular = true;
  r.madeAtMicroseconds = static_cast<std::int64_t>(madeAtMicroseconds);
  r.modifiedBefore = static_cast<std::int64_t>(modifiedBefore);
  r.modifiedAfter = static_cast<std::int64_t>(modifiedAfter);
  r.recordPath = path;
  r.journalPath = Stem(path, kRecordSuffix) + kJournalSuffix;
  r.size = *length;
  return r;
}

StepList StepsOf(const fileio::FileIdentity& identity, bool locked) {
  StepList list;
  std::vector<StepRecord>& steps = list.steps;
  const std::string folder = UndoFolder();
  if (folder.empty()) {
    list.read = true;
    return list;
  }
  const std::string prefix = Prefix(identity);
  const std::int64_t now = MicrosecondsNow();
  const auto found = StepFilesOf(folder, prefix, &list.strangers);
  if (!found) {
    list.system = UnreadableFolder(folder);
    list.strangers.clear();
    return list;
  }
  list.read = true;
  std::sort(list.strangers.begin(), list.strangers.end());
  for (const auto& [sequence, files] : *found) {
    const std::string stem = StepStem(folder, prefix, sequence);
    StepRecord step;
    std::string why;
    if (files.record) {
      // Read whole: only the checksum over all of it tells a sound record from a damaged one.
      // The spans are not kept: a listing does not need them.
      if (auto read = ReadStepRecord(stem + kRecordSuffix, true, &why)) {
        step = std::move(*read);
        step.spans.clear();
        step.spans.shrink_to_fit();
      }
    } else {
      why = "its record is missing";
    }
    if (why.empty()) {
      // The steps of a file that had this identity before this one: not this file's.
      if (!step.identity.SameFile(identity)) continue;
      if (step.notKept.empty() && !files.journal) {
        const bool young = now - step.madeAtMicroseconds < kUnfinishedMicroseconds &&
                           step.madeAtMicroseconds <= now;
        // Without the file's lock, a young one may be a step a run is writing right now.
        why = !locked && young ? "its journal is missing (or is being written right now)"
                               : "its journal is missing";
      } else if (step.notKept.empty()) {
        step.journalPath = stem + kJournalSuffix;
        why = StepJournalMismatch(step);
        // Where the record names its journal's size, the check has just proved it.
        step.size += step.journalKnown ? step.journalSize
                                       : fileio::FileLengthByPath(step.journalPath).value_or(0);
      }
    }
    if (!why.empty()) {
      step = StepRecord();
      step.identity = identity;
      step.sequence = sequence;
      step.damaged = why;
    }
    step.recordPath = stem + kRecordSuffix;
    step.journalPath = stem + kJournalSuffix;
    steps.push_back(std::move(step));
  }
  std::sort(steps.begin(), steps.end(),
            [](const StepRecord& a, const StepRecord& b) { return a.sequence > b.sequence; });
  return list;
}

std::string StepJournalMismatch(const StepRecord& step) {
  fileio::File journal = fileio::File::OpenOwnForReading(step.journalPath);
  if (!journal.IsOpen()) {
    if (fileio::FileIsAbsent(step.journalPath)) return "its journal is missing";
    if (!fileio::IsPlainFile(step.journalPath)) return "its journal is no plain file";
    return "its journal could not be opened (" + journal.ErrorText() + ")";
  }
  if (!step.journalKnown) return {};
  const auto length = journal.Length();
  if (!length) return "its journal could not be read (" + journal.ErrorText() + ")";
  if (*length != step.journalSize) {
    return "its journal is " + std::to_string(*length) + " bytes long, while its record says " +
           std::to_string(step.journalSize);
  }
  std::uint8_t tail[8];
  if (*length < 8 || !journal.Seek(*length - 8) || !journal.ReadExact(tail, 8)) {
    return "its journal could not be read (" + journal.ErrorText() + ")";
  }
  if (Load64(tail) != step.journalChecksum) return "its journal is not the one its record names";
  return {};
}

bool StepsRemovable() {
  const std::string folder = UndoFolder();
  return !folder.empty() && fileio::FolderTakesChanges(folder);
}

bool RemoveStep(const StepRecord& step) {
  const std::string stem = Stem(step.recordPath, kRecordSuffix);
  if (!fileio::FileIsAbsent(step.recordPath)) {
    if (!fileio::RenameReplacing(step.recordPath, stem + kRecordGoneSuffix)) return false;
    // The removal goes on whether or not the folder could be flushed.
    (void)fileio::SyncFolder(fileio::FolderOf(step.recordPath));
  }
  const bool removed = FinishRemoval(stem);
  // Should the removals not reach the disk, what comes back is a record set aside, which
  // clearing leftovers finishes.
  (void)fileio::SyncFolder(fileio::FolderOf(step.recordPath));
  return removed;
}

void ForgetStepOfRolledBackRun(const fileio::FileIdentity& identity, std::uint64_t checksum) {
  const std::string folder = UndoFolder();
  if (folder.empty()) return;
  const std::string prefix = Prefix(identity);
  // Unread, the step stays: an undo then finds the ROM as it was before that run, not as the
  // step's run left it, and never lays it down.
  const auto steps = StepFilesOf(folder, prefix);
  // The run rolled back was the last on the file, so its step, if it began one, is the newest.
  if (!steps || steps->empty() || !steps->rbegin()->second.record) return;
  const std::string stem = StepStem(folder, prefix, steps->rbegin()->first);
  const auto record = ReadStepRecord(stem + kRecordSuffix, false);
  if (!record || !record->journalKnown || record->journalChecksum != checksum ||
      !record->identity.SameFile(identity)) {
    return;
  }
  RemoveIfThere(stem + kJournalCopySuffix);
  // A step that will not go stays as one that cannot be read does.
  (void)RemoveStep(*record);
}

void ClearStepLeftovers() {
  const std::string folder = UndoFolder();
  if (folder.empty()) return;
  const auto names = fileio::FilesIn(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (fileio::NameEndsWith(name, kRecordGoneSuffix)) {
      FinishRemoval(folder + "/" + Stem(name, kRecordGoneSuffix));
      continue;
    }
    if (!fileio::NameEndsWith(name, kJournalCopySuffix) &&
        !fileio::NameEndsWith(name, kRecordTemporarySuffix)) {
      continue;
    }
    const std::string path = folder + "/" + name;
    fileio::File file = fileio::File::OpenOwnForReading(path);
    // A file that is being written is locked by its writer.
    // One that will not go is tried again next time.
    if (file.IsOpen() && file.TryLockExclusive() == fileio::LockResult::Locked)
      (void)fileio::RemoveFile(path);
  }
}

namespace {

// The steps over the limits, each file's oldest first by their sequence, so that the steps left
// still undo back to a state the file had. `incoming`, when given, is a step about to be written:
// it counts among its file's steps and is never chosen, nor is the step whose record is `keep`.
std::vector<StepRecord> OverLimits(std::vector<Found>& all, const UndoLimits& limits,
                                   const std::string& keep, const StepRecord* incoming) {
  // Each file's steps, oldest first by their sequence: the clock that stamped them may have
  // been set back or forward between two runs.
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  std::map<Key, std::vector<StepRecord>> chains;
  for (Found& f : all) {
    const fileio::FileIdentity& id = f.record.identity;
    chains[{id.device, id.inode, id.birth}].push_back(std::move(f.record));
  }
  if (incoming) {
    const fileio::FileIdentity& id = incoming->identity;
    chains[{id.device, id.inode, id.birth}].push_back(*incoming);
  }
  const std::string& spared = incoming ? incoming->recordPath : keep;
  std::vector<StepRecord> over;
  std::uint64_t total = 0;
  for (auto& [key, chain] : chains) {
    std::sort(chain.begin(), chain.end(),
              [](const StepRecord& a, const StepRecord& b) { return a.sequence < b.sequence; });
    const std::size_t extra =
        chain.size() > limits.stepsPerRom ? chain.size() - limits.stepsPerRom : 0;
    for (std::size_t i = 0; i < extra; ++i) over.push_back(chain[i]);
    chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(extra));
    // The record of a step not kept is a line of history, not a step: it takes no budget.
    for (const StepRecord& r : chain) {
      if (r.notKept.empty()) total += r.size;
    }
  }
  // Then the space of all files' steps together: one file's oldest step after another, from the
  // file whose oldest step was made first. The clock only chooses between files here; whichever
  // it picks, every file keeps an unbroken run of its newest steps.
  std::map<Key, std::size_t> dropped;
  while (total > limits.totalBytes) {
    const StepRecord* oldest = nullptr;
    Key from{};
    for (const auto& [key, chain] : chains) {
      const std::size_t at = dropped[key];
      if (at >= chain.size() || chain[at].recordPath == spared) continue;
      if (!oldest || chain[at].madeAtMicroseconds < oldest->madeAtMicroseconds) {
        oldest = &chain[at];
        from = key;
      }
    }
    if (!oldest) break;
    over.push_back(*oldest);
    if (oldest->notKept.empty()) total -= oldest->size;
    ++dropped[from];
  }
  return over;
}

}  // namespace

namespace {

// The steps over the limits as the folder holds them now, after clearing leftovers; nothing
// when the folder cannot be read whole, since only all of it tells which steps are a file's
// oldest.
std::optional<std::vector<StepRecord>> StepsOverLimits(const UndoLimits& limits,
                                                       const std::string& keep,
                                                       const StepRecord* incoming) {
  const std::string folder = UndoFolder();
  if (folder.empty()) return std::nullopt;
  ClearStepLeftovers();
  auto all = AllRecords(folder);
  if (!all) return std::nullopt;
  return OverLimits(*all, limits, keep, incoming);
}

}  // namespace

void PruneSteps(const UndoLimits& limits, const std::string& keep) {
  const auto over = StepsOverLimits(limits, keep, nullptr);
  if (!over) return;
  // A step that will not go now is dropped by a later prune.
  for (const StepRecord& step : *over) (void)RemoveStep(step);
}

std::vector<StepRecord> PruneStepsBefore(const UndoLimits& limits, const StepRecord& incoming) {
  std::vector<StepRecord> aside;
  const auto over = StepsOverLimits(limits, {}, &incoming);
  if (!over) return aside;
  for (const StepRecord& step : *over) {
    // The first half of each removal; FinishRemovals does the rest.
    const std::string stem = Stem(step.recordPath, kRecordSuffix);
    if (fileio::RenameReplacing(step.recordPath, stem + kRecordGoneSuffix)) aside.push_back(step);
  }
  return aside;
}

void FinishRemovals(const std::vector<StepRecord>& aside) {
  for (const StepRecord& step : aside) FinishRemoval(Stem(step.recordPath, kRecordSuffix));
}

}  // namespace journal
