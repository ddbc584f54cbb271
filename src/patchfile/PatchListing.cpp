// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/PatchListing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/Text.h"
#include "fileio/ReadStream.h"
#include "patchfile/Format.h"
#include "patchfile/InfoJson.h"
#include "patchfile/PatchOpener.h"

namespace patchfile {
namespace {

std::string Bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string Needed(std::string_view what, std::uint64_t needed, std::uint64_t left) {
  return std::string(what) + ": " + Bytes(needed) + " needed, " + std::to_string(left) + " left";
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
        return "insert dialog title: no 0xFF in the " + Bytes(cut.left) + " left";
      case Missing::Filter:
        return "insert dialog filter: no 0xFF in the " + Bytes(cut.left) + " left";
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

// ----- Rendering -----

// Hexadecimal, uppercase, at least `digits` digits. By hand: a listing of a patch of a
// million records formats millions of these, and printf would take most of its time.
void AppendHex(std::string& out, std::uint64_t value, int digits) {
  char text[16];
  int n = 0;
  do {
    text[n++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0 || n < digits);
  while (n > 0) out += text[--n];
}

std::string Hex(std::uint64_t value, int digits, const char* prefix = "0x") {
  std::string text = prefix;
  AppendHex(text, value, digits);
  return text;
}

std::string Offset(std::uint64_t offset) {
  return Hex(offset, 8);
}
std::string RomAddress(std::uint32_t address) {
  return Hex(address, 6);
}
std::string Quoted(const std::string& raw) {
  return JsonString(DisplayText(raw));
}

const char* KindName(InstructionKind kind) {
  switch (kind) {
    case InstructionKind::InsertFile:
      return "insertFile";
    case InstructionKind::ReserveSlot:
      return "reserveSlot";
    case InstructionKind::RecordBlock:
      return "recordBlock";
    case InstructionKind::DataBlock:
      return "dataBlock";
    case InstructionKind::PointerTable:
      return "pointerTable";
    case InstructionKind::Unknown:
      break;
  }
  return "unknown";
}

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Pointer:
      return "pointer";
    case RecordKind::NoOp:
      return "noOp";
    case RecordKind::Data:
      break;
  }
  return "data";
}

const char* MissingName(Missing missing) {
  switch (missing) {
    case Missing::Instruction:
      return "instruction";
    case Missing::BlockLength:
      return "blockLength";
    case Missing::Record:
      return "record";
    case Missing::RecordHead:
      return "recordHead";
    case Missing::PointerAddress:
      return "pointerAddress";
    case Missing::RecordData:
      return "recordData";
    case Missing::Title:
      return "title";
    case Missing::Filter:
      return "filter";
    case Missing::BlockData:
      return "blockData";
    case Missing::TableAddress:
      break;
  }
  return "tableAddress";
}

// ", 3 times (the last at 0x00000010)" behind a line that stands for a run; nothing else.
std::string RepeatText(std::uint64_t repeat, std::uint64_t lastOffset) {
  if (repeat <= 1) return "";
  return ", " + std::to_string(repeat) + " times (the last at " + Offset(lastOffset) + ")";
}

void AppendRecordText(std::string& out, const ListedRecord& record) {
  switch (record.kind) {
    case RecordKind::Pointer:
      out += "pointer record 0x";
      AppendHex(out, record.address, 6);
      break;
    case RecordKind::NoOp:
      out += "no-op record FF";
      break;
    case RecordKind::Data:
      out += "record 0x";
      AppendHex(out, record.address, 6);
      out += ", ";
      out += Bytes(record.dataLength);
      break;
  }
  if (record.repeat > 1) out += RepeatText(record.repeat, record.lastOffset);
}

std::string InstructionText(const ListedInstruction& step) {
  switch (step.kind) {
    case InstructionKind::InsertFile: {
      std::string text = "insert file: title ";
      if (!step.title) return text + "cut short";
      text += Quoted(*step.title) + ", filter ";
      return text + (step.filter ? Quoted(*step.filter) : "cut short");
    }
    case InstructionKind::ReserveSlot:
      return "reserve slot " + std::to_string(step.slot);
    case InstructionKind::RecordBlock:
    case InstructionKind::DataBlock: {
      std::string text =
          step.kind == InstructionKind::RecordBlock ? "record block, " : "data block, ";
      if (!step.lengthField) return text + "length cut short";
      if (!step.LengthInRange()) {
        return text + "length " + Hex(*step.lengthField, 4) +
               " out of range; the bytes behind it are read as instructions";
      }
      return text + Bytes(*step.lengthField);
    }
    case InstructionKind::PointerTable: {
      std::string text = "pointer table:";
      for (std::size_t i = 0; i < step.addresses.size(); ++i) {
        text += (i == 0 ? " " : ", ") + RomAddress(step.addresses[i]);
      }
      if (step.addresses.size() < static_cast<std::size_t>(step.TableSize())) {
        text += " (" + std::to_string(step.addresses.size()) + " of " +
                std::to_string(step.TableSize()) + " addresses read)";
      }
      return text;
    }
    case InstructionKind::Unknown:
      break;
  }
  return "unknown instruction";
}

// Only a run carries these, so a listing without runs reads as it always did.
void RepeatJson(JsonWriter& json, std::uint64_t repeat, std::uint64_t lastOffset) {
  if (repeat <= 1) return;
  json.Key("repeat").UInt(repeat);
  json.Key("lastOffset").UInt(lastOffset);
}

void RecordJson(JsonWriter& json, const ListedRecord& record) {
  json.BeginObject();
  json.Key("offset").UInt(record.offset);
  RepeatJson(json, record.repeat, record.lastOffset);
  json.Key("kind").String(RecordKindName(record.kind));
  if (record.kind != RecordKind::NoOp) json.Key("address").UInt(record.address);
  if (record.kind == RecordKind::Data) json.Key("dataLength").UInt(record.dataLength);
  json.EndObject();
}

void OptionalText(JsonWriter& json, std::string_view key, const std::optional<std::string>& raw) {
  json.Key(key);
  if (raw) {
    json.String(DisplayText(*raw));
  } else {
    json.Null();
  }
}

void InstructionJson(JsonWriter& json, const ListedInstruction& step) {
  json.BeginObject();
  json.Key("offset").UInt(step.offset);
  RepeatJson(json, step.repeat, step.lastOffset);
  json.Key("opcode").UInt(step.opcode);
  json.Key("kind").String(KindName(step.kind));
  switch (step.kind) {
    case InstructionKind::InsertFile:
      OptionalText(json, "title", step.title);
      OptionalText(json, "filter", step.filter);
      break;
    case InstructionKind::ReserveSlot:
      json.Key("slot").Int(step.slot);
      break;
    case InstructionKind::RecordBlock:
    case InstructionKind::DataBlock:
      json.Key("length");
      if (step.lengthField) {
        json.UInt(*step.lengthField);
      } else {
        json.Null();
      }
      json.Key("lengthInRange").Bool(step.LengthInRange());
      if (step.kind == InstructionKind::RecordBlock) {
        json.Key("records").BeginArray();
        for (const ListedRecord& record : step.records) RecordJson(json, record);
        json.EndArray();
      }
      break;
    case InstructionKind::PointerTable:
      json.Key("tableSize").Int(step.TableSize());
      json.Key("addresses").BeginArray();
      for (std::uint32_t address : step.addresses) json.UInt(address);
      json.EndArray();
      break;
    case InstructionKind::Unknown:
      break;
  }
  json.EndObject();
}

class TextSink : public ListingSink {
 public:
  explicit TextSink(ListingOutput out) : out_(std::move(out)) {}

  void Header(const PatchListing& listing) override {
    Line("patch length: " + Bytes(listing.patchLength));
    std::string version = "version: " + std::to_string(listing.versionByte);
    if (listing.UnknownVersion()) version += " (unknown, read as 1)";
    Line(version);
    Line("name: " + Quoted(listing.name));
    Line("patch version: " + Quoted(listing.versionText));
    Line("author: " + Quoted(listing.author));
    Line("comments: " + Quoted(listing.comments));
    if (listing.ReadAs() == 0) {
      Line("record area end: " + Offset(static_cast<std::uint64_t>(listing.recordAreaEnd)));
      Line("data length: " + Bytes(static_cast<std::uint64_t>(listing.dataLength)));
    }
    Line("body start: " + Offset(listing.bodyStart));
  }

  void Record(const ListedRecord& record) override { RecordLine(record, "  "); }

  void Instruction(const ListedInstruction& step) override {
    Line(Offset(step.offset) + "  " + Hex(step.opcode, 2, "") + " " + InstructionText(step) +
         RepeatText(step.repeat, step.lastOffset));
    for (const ListedRecord& record : step.records) RecordLine(record, "      ");
  }

  void End(const PatchListing& listing) override {
    if (listing.dataBlockOffset) {
      Line(Offset(*listing.dataBlockOffset) + "  data block, " +
           Bytes(static_cast<std::uint64_t>(listing.dataLength)));
    }
    if (listing.cutShort) {
      Line("cut short at " + Offset(listing.cutShort->offset) + ": " + listing.cutShort->what);
    }
    std::string end = "end: " + Offset(listing.endOffset);
    if (listing.endOffset < listing.patchLength) {
      end += " (" + Bytes(listing.patchLength - listing.endOffset) + " not read)";
    }
    Line(end);
    out_(buffer_);
    buffer_.clear();
  }

 private:
  // Lines are handed on in pieces of about this size: a call per line would cost more than
  // the line.
  static constexpr std::size_t kPiece = 64 * 1024;

  void Line(const std::string& text) {
    buffer_ += text;
    buffer_ += '\n';
    Spill();
  }
  void RecordLine(const ListedRecord& record, const char* indent) {
    buffer_ += "0x";
    AppendHex(buffer_, record.offset, 8);
    buffer_ += indent;
    AppendRecordText(buffer_, record);
    buffer_ += '\n';
    Spill();
  }
  void Spill() {
    if (buffer_.size() < kPiece) return;
    out_(buffer_);
    buffer_.clear();
  }

  ListingOutput out_;
  std::string buffer_;
};

class JsonSink : public ListingSink {
 public:
  JsonSink(ListingOutput out, bool lineBreakAtEnd) : json_(std::move(out), lineBreakAtEnd) {}

  void Header(const PatchListing& listing) override {
    json_.BeginObject();
    json_.Key("patchLength").UInt(listing.patchLength);
    json_.Key("version").UInt(listing.versionByte);
    json_.Key("unknownVersion").Bool(listing.UnknownVersion());
    json_.Key("readAs").Int(listing.ReadAs());
    json_.Key("name").String(DisplayText(listing.name));
    json_.Key("patchVersion").String(DisplayText(listing.versionText));
    json_.Key("author").String(DisplayText(listing.author));
    json_.Key("comments").String(DisplayText(listing.comments));
    json_.Key("bodyStart").UInt(listing.bodyStart);
    if (listing.ReadAs() == 0) {
      json_.Key("recordAreaEnd").Int(listing.recordAreaEnd);
      json_.Key("dataLength").Int(listing.dataLength);
      json_.Key("records").BeginArray();
    } else {
      json_.Key("instructions").BeginArray();
    }
  }

  void Record(const ListedRecord& record) override { RecordJson(json_, record); }
  void Instruction(const ListedInstruction& step) override { InstructionJson(json_, step); }

  void End(const PatchListing& listing) override {
    json_.EndArray();
    if (listing.ReadAs() == 0) {
      json_.Key("dataBlock");
      if (listing.dataBlockOffset) {
        json_.BeginObject();
        json_.Key("offset").UInt(*listing.dataBlockOffset);
        json_.Key("length").Int(listing.dataLength);
        json_.EndObject();
      } else {
        json_.Null();
      }
    }
    json_.Key("end").UInt(listing.endOffset);
    json_.Key("cutShort");
    if (listing.cutShort) {
      json_.BeginObject();
      json_.Key("offset").UInt(listing.cutShort->offset);
      json_.Key("missing").String(MissingName(listing.cutShort->missing));
      json_.Key("what").String(listing.cutShort->what);
      json_.EndObject();
    } else {
      json_.Null();
    }
    json_.EndObject();
  }

 private:
  JsonWriter json_;
};

// A listing held in memory, handed to a sink as ListPatch would have handed it.
void Replay(const PatchListing& listing, ListingSink& sink) {
  sink.Header(listing);
  for (const ListedRecord& record : listing.records) sink.Record(record);
  for (const ListedInstruction& step : listing.instructions) sink.Instruction(step);
  sink.End(listing);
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

std::unique_ptr<ListingSink> TextListing(ListingOutput out) {
  return std::make_unique<TextSink>(std::move(out));
}

std::unique_ptr<ListingSink> JsonListing(ListingOutput out, bool lineBreakAtEnd) {
  return std::make_unique<JsonSink>(std::move(out), lineBreakAtEnd);
}

std::string DisplayText(std::string_view raw) {
  return base::DecodeWindows1252(raw);
}

std::string ListingText(const PatchListing& listing) {
  std::string out;
  TextSink sink([&out](std::string_view piece) { out += piece; });
  Replay(listing, sink);
  return out;
}

std::string ListingJson(const PatchListing& listing) {
  std::string out;
  JsonSink sink([&out](std::string_view piece) { out += piece; }, true);
  Replay(listing, sink);
  return out;
}

}  // namespace patchfile
