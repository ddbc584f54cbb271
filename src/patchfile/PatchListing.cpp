// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/PatchListing.h"

#include <utility>

#include "fileio/ReadStream.h"
#include "patchfile/PatchOpener.h"

namespace patchfile {
namespace {

std::string Needed(std::string_view what, std::uint64_t needed, std::uint64_t left) {
  return std::string(what) + ": " + ByteCount(needed) + " needed, " + std::to_string(left) +
         " left";
}

// Passes records and instructions on to the sink, a run of identical ones as one. Holds at most
// one of each, and an instruction's records are bounded by its block length, so the memory a
// listing takes does not grow with the patch.
class Folder {
 public:
  explicit Folder(ListingSink& sink) : sink_(sink) {}

  void Record(const ListedRecord& record) {
    if (haveRecord_ && record_.SameAs(record)) {
      ++record_.repeat;
      record_.lastOffset = record.offset;
      return;
    }
    FlushRecord();
    record_ = record;
    record_.lastOffset = record.offset;
    haveRecord_ = true;
  }

  // The same folding for the records of a record block, which are kept with it.
  static void AddRecord(std::vector<ListedRecord>& records, const ListedRecord& record) {
    if (!records.empty() && records.back().SameAs(record)) {
      ++records.back().repeat;
      records.back().lastOffset = record.offset;
      return;
    }
    records.push_back(record);
    records.back().lastOffset = record.offset;
  }

  // foldable: the instruction was read whole, so another just like it is one of a run.
  void Instruction(ListedInstruction&& step, bool foldable) {
    if (foldable && haveInstruction_ && instructionFoldable_ && Same(instruction_, step)) {
      ++instruction_.repeat;
      instruction_.lastOffset = step.offset;
      return;
    }
    FlushInstruction();
    instruction_ = std::move(step);
    instruction_.lastOffset = instruction_.offset;
    instructionFoldable_ = foldable;
    haveInstruction_ = true;
  }

  void FlushRecord() {
    if (haveRecord_) sink_.Record(record_);
    haveRecord_ = false;
  }
  void FlushInstruction() {
    if (haveInstruction_) sink_.Instruction(instruction_);
    haveInstruction_ = false;
  }

 private:
  static bool Same(const ListedInstruction& a, const ListedInstruction& b) {
    if (a.opcode != b.opcode || a.size != b.size || a.lengthField != b.lengthField ||
        a.addresses != b.addresses || a.title != b.title || a.filter != b.filter ||
        a.records.size() != b.records.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.records.size(); ++i) {
      if (!a.records[i].SameAs(b.records[i]) || a.records[i].repeat != b.records[i].repeat) {
        return false;
      }
    }
    return true;
  }

  ListingSink& sink_;
  // What is held back until the next one shows whether it continues the run.
  ListedRecord record_;
  bool haveRecord_ = false;
  ListedInstruction instruction_;
  bool haveInstruction_ = false;
  bool instructionFoldable_ = false;
};

// Lists what the body walker reads, which is what a run reads, in the run's order, so that the
// listing stops exactly where the run stops. Data bytes are skipped rather than read: the
// listing never shows them.
class Lister final : public BodyVisitor {
 public:
  Lister(PatchListing& listing, Folder& folder) : listing_(listing), folder_(folder) {}

  bool WantsData() const override { return false; }

  void NoOpRecord(std::uint64_t offset) override {
    ListedRecord record;
    record.offset = offset;
    record.kind = RecordKind::NoOp;
    Add(record);
  }
  void PointerRecord(std::uint64_t offset, std::uint32_t address) override {
    ListedRecord record;
    record.offset = offset;
    record.kind = RecordKind::Pointer;
    record.address = address;
    Add(record);
  }
  void DataRecordHead(std::uint64_t, std::uint32_t, std::size_t) override {}
  void DataRecord(std::uint64_t offset, std::uint32_t address, const std::uint8_t*,
                  std::size_t length) override {
    ListedRecord record;
    record.offset = offset;
    record.address = address;
    record.dataLength = static_cast<std::uint32_t>(length);
    Add(record);
  }

  void DataBlock(std::uint64_t at, std::size_t) override {
    if (inInstruction_) return;
    // Version 0's block. Behind records cut short a run writes no data, so none is listed.
    folder_.FlushRecord();
    if (!listing_.cutShort) listing_.dataBlockOffset = at;
  }
  void DataBlockBytes(const std::uint8_t*, std::size_t) override {}

  void Instruction(std::uint64_t offset, std::uint8_t opcode, DecodedOpcode decoded) override {
    step_ = ListedInstruction{};
    step_.offset = offset;
    step_.opcode = opcode;
    step_.kind = decoded.kind;
    if (decoded.kind == InstructionKind::ReserveSlot) step_.slot = decoded.count;
    inInstruction_ = true;
  }
  void UnknownInstruction(std::uint64_t, std::uint8_t) override {}
  void ReserveSlot(std::uint64_t, int) override {}
  void InsertFile(std::uint64_t, const std::optional<std::string>& title,
                  const std::optional<std::string>& filter) override {
    step_.title = title;
    step_.filter = filter;
  }
  void BlockLength(std::uint64_t, InstructionKind, std::uint16_t field) override {
    step_.lengthField = field;
  }
  void TableEntry(std::uint64_t, std::uint32_t address) override {
    step_.addresses.push_back(address);
  }
  void InstructionEnd(std::uint64_t offset, std::uint64_t next) override {
    step_.size = next - offset;
    inInstruction_ = false;
    // The one cut short is the last, and says so: never one of a run.
    folder_.Instruction(std::move(step_), !listing_.cutShort);
  }

  void CutShort(const Cut& cut) override {
    // Only the first counts: the run stops there, and every read after it fails at once.
    if (listing_.cutShort) return;
    listing_.cutShort = patchfile::CutShort{cut.step, cut.missing, What(cut)};
  }

  // The last records and instructions, held back while they might start a run.
  void Flush() {
    folder_.FlushRecord();
    folder_.FlushInstruction();
  }

 private:
  static std::string What(const Cut& cut) {
    switch (cut.missing) {
      case Missing::Instruction:
        return Needed("instruction", 1, 0);
      case Missing::BlockLength:
        return Needed("block length", 2, cut.left);
      case Missing::Record:
        return Needed("record", 1, 0);
      case Missing::RecordHead:
        return Needed("record address and length", 4, cut.left);
      case Missing::PointerAddress:
        return Needed("pointer record address", 3, cut.left);
      case Missing::RecordData:
        return Needed("record data", cut.needed, cut.left);
      case Missing::Title:
        return "insert dialog title: no 0xFF in the " + ByteCount(cut.left) + " left";
      case Missing::Filter:
        return "insert dialog filter: no 0xFF in the " + ByteCount(cut.left) + " left";
      case Missing::BlockData:
        return Needed("data block", cut.needed, cut.left);
      case Missing::TableAddress:
        break;
    }
    return Needed(
        "pointer table address " + std::to_string(cut.entry) + " of " + std::to_string(cut.entries),
        3, cut.left);
  }

  // A record block's records are kept with it; version 0's go straight on.
  void Add(const ListedRecord& record) {
    if (inInstruction_) {
      Folder::AddRecord(step_.records, record);
    } else {
      folder_.Record(record);
    }
  }

  PatchListing& listing_;
  Folder& folder_;
  ListedInstruction step_;
  bool inInstruction_ = false;
};

// Keeps the whole listing, for callers that look at its parts.
class Collector : public ListingSink {
 public:
  explicit Collector(PatchListing& listing) : listing_(listing) {}
  void Header(const PatchListing& header) override { listing_ = header; }
  void Record(const ListedRecord& record) override { listing_.records.push_back(record); }
  void Instruction(const ListedInstruction& step) override {
    listing_.instructions.push_back(step);
  }
  void End(const PatchListing& tail) override {
    listing_.dataBlockOffset = tail.dataBlockOffset;
    listing_.endOffset = tail.endOffset;
    listing_.cutShort = tail.cutShort;
  }

 private:
  PatchListing& listing_;
};

bool Fail(ListFailure reason, ListFailure* failure) {
  if (failure) *failure = reason;
  return false;
}

}  // namespace

bool ListPatch(const std::string& path, ListingSink& sink, ListFailure* failure) {
  fileio::ReadStream patch(path);
  if (!patch.IsOpen()) return Fail(ListFailure::CannotOpen, failure);
  if (!ReadPatchMagic(patch)) return Fail(ListFailure::NotZqv, failure);

  // Read as the window reads it: a body starting beyond 32-bit offsets is never run.
  auto header = ReadPatchHeader(patch, true);
  if (!header) return Fail(ListFailure::BadHeader, failure);
  PatchListing listing;
  listing.patchLength = patch.Length();
  listing.versionByte = header->versionByte;
  listing.recordAreaEnd = header->recordAreaEnd;
  listing.dataLength = header->dataLength;
  listing.name = std::move(header->texts[0]);
  listing.versionText = std::move(header->texts[1]);
  listing.author = std::move(header->texts[2]);
  listing.comments = std::move(header->texts[3]);
  listing.bodyStart = header->bodyStart;
  sink.Header(listing);

  Folder folder(sink);
  Lister lister(listing, folder);
  WalkBody(
      patch,
      BodyShape{listing.ReadAs(), listing.recordAreaEnd, listing.dataLength, listing.bodyStart},
      lister);
  lister.Flush();
  listing.endOffset = patch.Offset();
  sink.End(listing);
  return true;
}

std::optional<PatchListing> ListPatch(const std::string& path, ListFailure* failure) {
  PatchListing listing;
  Collector collector(listing);
  if (!ListPatch(path, collector, failure)) return std::nullopt;
  return listing;
}

}  // namespace patchfile
