// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UndoStore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "core/Checksum.h"

namespace core {
namespace {

// Layout, every number a little-endian 64-bit word, every text its length and then its bytes:
//   "ZQVSTEP1", device, inode, sequence, made at, ROM path, patch file, patch name, address,
//   command, not-kept reason, old length, new length, bytes changed, growth hash, span count,
//   then offset, size and hash of each span, then a checksum over everything before it.
constexpr std::array<std::uint8_t, 8> kMagic = {'Z', 'Q', 'V', 'S', 'T', 'E', 'P', '1'};
constexpr const char* kRecordSuffix = ".zqv-step";
constexpr const char* kJournalSuffix = ".zqv-undo";
// No record we write is near this long; one that says otherwise is not ours.
constexpr std::uint64_t kMaxRecordSize = std::uint64_t{1} << 30;
// How much of a record is read when its spans are not needed.
constexpr std::uint64_t kHeadRead = 64 * 1024;
// A record without its journal younger than this may be a step being written.
constexpr std::int64_t kUnfinishedMicroseconds = std::int64_t{600} * 1000 * 1000;

void Put(std::vector<std::uint8_t>& out, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void Put(std::vector<std::uint8_t>& out, const std::string& text) {
  Put(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

class Parser {
 public:
  explicit Parser(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  bool Word(std::uint64_t& word) {
    if (bytes_.size() - at_ < 8) return false;
    word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes_[at_ + static_cast<std::size_t>(i)];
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

std::string Prefix(const FileIdentity& identity) {
  return IdentityName(identity) + "-";
}

std::string Stem(const std::string& name, const char* suffix) {
  return name.substr(0, name.size() - std::strlen(suffix));
}

// Every record of the folder, read, with whether its journal is there.
struct Found {
  StepRecord record;
  bool hasJournal = false;
};

std::vector<Found> AllRecords(const std::string& folder) {
  std::vector<Found> found;
  const std::vector<std::string> list = FilesIn(folder);
  const std::set<std::string> names(list.begin(), list.end());
  for (const std::string& name : names) {
    if (!NameEndsWith(name, kRecordSuffix)) continue;
    auto record = ReadStepRecord(folder + "/" + name, false);
    if (!record) continue;
    Found f{std::move(*record), false};
    f.hasJournal = names.count(Stem(name, kRecordSuffix) + kJournalSuffix) != 0;
    f.record.size += f.hasJournal ? FileLengthByPath(f.record.journalPath).value_or(0) : 0;
    found.push_back(std::move(f));
  }
  return found;
}

}  // namespace

std::int64_t MicrosecondsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string UndoFolder() {
  const std::string state = StateFolder();
  return state.empty() ? std::string() : state + "/undo";
}

std::optional<StepPaths> NextStepPaths(const FileIdentity& identity) {
  const std::string folder = UndoFolder();
  if (folder.empty()) return std::nullopt;
  const std::string prefix = Prefix(identity);
  std::uint64_t last = 0;
  for (const std::string& name : FilesIn(folder)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    last = std::max<std::uint64_t>(last, std::strtoull(name.c_str() + prefix.size(), nullptr, 10));
  }
  char sequence[32];
  std::snprintf(sequence, sizeof sequence, "%012llu", static_cast<unsigned long long>(last + 1));
  const std::string stem = folder + "/" + prefix + sequence;
  return StepPaths{last + 1, stem + kRecordSuffix, stem + kJournalSuffix};
}

bool WriteStepRecord(const StepRecord& record, const std::string& path, std::string& system) {
  std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
  Put(bytes, record.identity.device);
  Put(bytes, record.identity.inode);
  Put(bytes, record.sequence);
  Put(bytes, static_cast<std::uint64_t>(record.madeAtMicroseconds));
  for (const std::string* text :
       {&record.romPath, &record.request.patchFile, &record.request.patchName,
        &record.request.address, &record.request.command, &record.notKept}) {
    Put(bytes, *text);
  }
  for (std::uint64_t word : {record.oldLength, record.newLength, record.request.bytesChanged,
                             record.growthHash, std::uint64_t{record.spans.size()}}) {
    Put(bytes, word);
  }
  for (const StepSpan& span : record.spans) {
    Put(bytes, span.offset);
    Put(bytes, span.size);
    Put(bytes, span.newHash);
  }
  Checksum sum;
  sum.Add(bytes.data(), bytes.size());
  Put(bytes, sum.Value());

  const std::string temporary = path + ".new";
  RemoveFile(temporary);  // the leftover of a step that died while writing it
  File file = File::CreateNew(temporary);
  bool ok = file.IsOpen() && file.WriteAt(0, bytes.data(), bytes.size()) && file.Sync();
  system = file.ErrorText();
  const bool created = file.IsOpen();
  ok = file.Close() && ok;
  if (ok && !RenameNoReplace(temporary, path)) {
    system = SystemErrorText();
    ok = false;
  }
  if (!ok) {
    if (created) RemoveFile(temporary);
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

std::optional<StepRecord> ReadStepRecord(const std::string& path, bool withSpans) {
  File file = File::OpenForReading(path);
  if (!file.IsOpen()) return std::nullopt;
  const auto length = file.Length();
  if (!length || *length < kMagic.size() + 8 || *length > kMaxRecordSize) return std::nullopt;
  // Without the spans the head is enough: a run that wrote much has a record of hundreds of
  // kilobytes, and listing or pruning reads every record. The checksum needs the whole record.
  const bool headOnly = !withSpans && *length > kHeadRead;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headOnly ? kHeadRead : *length));
  if (!file.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
  if (!headOnly) {
    Checksum sum;
    sum.Add(bytes.data(), bytes.size() - 8);
    std::uint64_t stored = 0;
    for (int i = 7; i >= 0; --i)
      stored = stored << 8 | bytes[bytes.size() - 8 + static_cast<std::size_t>(i)];
    if (stored != sum.Value()) return std::nullopt;
    bytes.resize(bytes.size() - 8);
  }

  StepRecord r;
  Parser in(bytes);
  std::uint64_t madeAtMicroseconds = 0;
  std::uint64_t spanCount = 0;
  if (!in.Word(r.identity.device) || !in.Word(r.identity.inode) || !in.Word(r.sequence) ||
      !in.Word(madeAtMicroseconds) || !in.Text(r.romPath) || !in.Text(r.request.patchFile) ||
      !in.Text(r.request.patchName) || !in.Text(r.request.address) || !in.Text(r.request.command) ||
      !in.Text(r.notKept) || !in.Word(r.oldLength) || !in.Word(r.newLength) ||
      !in.Word(r.request.bytesChanged) || !in.Word(r.growthHash) || !in.Word(spanCount)) {
    // A head longer than what was read (paths of many kilobytes): the whole record, then.
    return headOnly ? ReadStepRecord(path, true) : std::nullopt;
  }
  if (!headOnly) {
    if (spanCount > in.Left() / 24) return std::nullopt;
    r.spans.resize(static_cast<std::size_t>(spanCount));
    for (StepSpan& span : r.spans) {
      if (!in.Word(span.offset) || !in.Word(span.size) || !in.Word(span.newHash)) {
        return std::nullopt;
      }
    }
    if (in.Left() != 0) return std::nullopt;
  }
  r.identity.regular = true;
  r.madeAtMicroseconds = static_cast<std::int64_t>(madeAtMicroseconds);
  r.recordPath = path;
  r.journalPath = Stem(path, kRecordSuffix) + kJournalSuffix;
  r.size = *length;
  return r;
}

std::vector<StepRecord> StepsOf(const FileIdentity& identity) {
  std::vector<StepRecord> steps;
  const std::string folder = UndoFolder();
  if (folder.empty()) return steps;
  for (Found& f : AllRecords(folder)) {
    if (!f.record.identity.SameFile(identity)) continue;
    if (!f.hasJournal && f.record.notKept.empty()) continue;  // never finished
    steps.push_back(std::move(f.record));
  }
  std::sort(steps.begin(), steps.end(),
            [](const StepRecord& a, const StepRecord& b) { return a.sequence > b.sequence; });
  return steps;
}

bool RemoveStep(const StepRecord& step) {
  if (FileExists(step.journalPath) && !RemoveFile(step.journalPath)) return false;
  const bool removed = !FileExists(step.recordPath) || RemoveFile(step.recordPath);
  SyncFolder(FolderOf(step.recordPath));
  return removed;
}

void PruneSteps(const UndoLimits& limits) {
  const std::string folder = UndoFolder();
  if (folder.empty()) return;
  std::vector<Found> all = AllRecords(folder);
  const std::int64_t now = MicrosecondsNow();
  std::vector<StepRecord> kept;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> perRom;
  // Newest first, so that the steps counted against each ROM's limit are its newest.
  std::sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
    return a.record.madeAtMicroseconds != b.record.madeAtMicroseconds
               ? a.record.madeAtMicroseconds > b.record.madeAtMicroseconds
               : a.record.sequence > b.record.sequence;
  });
  for (Found& f : all) {
    StepRecord& r = f.record;
    const bool unfinished = !f.hasJournal && r.notKept.empty();
    if (unfinished && now - r.madeAtMicroseconds < kUnfinishedMicroseconds &&
        r.madeAtMicroseconds <= now)
      continue;
    const auto named = IdentityByPath(r.romPath);
    const bool gone = !named && FileIsAbsent(r.romPath);
    const bool other = named && !named->SameFile(r.identity);
    std::size_t& count = perRom[{r.identity.device, r.identity.inode}];
    if (unfinished || gone || other || count >= limits.stepsPerRom) {
      RemoveStep(r);
      continue;
    }
    ++count;
    kept.push_back(std::move(r));
  }
  // Then the space of all ROMs' steps together, the oldest dropped first.
  std::uint64_t total = 0;
  for (const StepRecord& r : kept) {
    // The record of a step not kept is a line of history, not a step: it takes no budget.
    if (!r.notKept.empty()) continue;
    total += r.size;
    if (total > limits.totalBytes) RemoveStep(r);
  }
  // Journals whose record is gone: a removal cut short.
  for (const std::string& name : FilesIn(folder)) {
    if (NameEndsWith(name, kJournalSuffix) &&
        !FileExists(folder + "/" + Stem(name, kJournalSuffix) + kRecordSuffix)) {
      RemoveFile(folder + "/" + name);
    }
  }
}

}  // namespace core
