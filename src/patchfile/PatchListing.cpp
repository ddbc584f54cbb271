// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/PatchListing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/ReadStream.h"
#include "core/Text.h"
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

std::uint32_t Address24(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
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

// Reads a patch the way a run does, with the same stream and the same reads in the same order,
// so that the listing stops exactly where the run stops. The one liberty: bytes a run would copy
// are skipped instead, with the same outcome (a skip past the end consumes the rest, as a read
// would).
class Lister {
 public:
  Lister(core::ReadStream& patch, PatchListing& listing, Folder& folder)
      : patch_(patch), listing_(listing), folder_(folder) {}

  void Version0() {
    const std::int64_t recordBytes =
        std::int64_t{listing_.recordAreaEnd} - static_cast<std::int64_t>(listing_.bodyStart) - 2;
    const bool whole = Records(recordBytes, nullptr);
    folder_.FlushRecord();
    if (!whole) return;
    const std::uint64_t offset = patch_.Offset();
    listing_.dataBlockOffset = offset;
    const auto length = static_cast<std::uint64_t>(listing_.dataLength);
    const std::uint64_t left = patch_.Remaining();
    if (!patch_.Skip(length)) Stop(offset, Missing::BlockData, Needed("data block", length, left));
  }

  void Version1() {
    // The first instruction is always read; the run ends when at most one byte is left.
    do {
      const std::uint64_t offset = patch_.Offset();
      if (auto opcode = patch_.ReadByte()) {
        Instruction(offset, *opcode);
      } else {
        Stop(offset, Missing::Instruction, Needed("instruction", 1, 0));
      }
    } while (patch_.Offset() + 1 < patch_.Length());
    folder_.FlushInstruction();
  }

 private:
  void Stop(std::uint64_t offset, Missing missing, std::string what) {
    if (!listing_.cutShort) listing_.cutShort = CutShort{offset, missing, std::move(what)};
  }

  void Instruction(std::uint64_t offset, std::uint8_t opcode) {
    ListedInstruction step;
    step.offset = offset;
    step.opcode = opcode;
    if (opcode == kOpInsertFile) {
      step.kind = InstructionKind::InsertFile;
      InsertFile(step);
    } else if (opcode >= kOpReserveFirst && opcode <= kOpReserveLast) {
      step.kind = InstructionKind::ReserveSlot;
      step.slot = opcode - kOpReserveFirst + 1;
    } else if (opcode == kOpRecordBlock || opcode == kOpDataBlock) {
      step.kind =
          opcode == kOpRecordBlock ? InstructionKind::RecordBlock : InstructionKind::DataBlock;
      Block(step);
    } else if (opcode >= kOpTableFirst) {
      step.kind = InstructionKind::PointerTable;
      PointerTable(step);
    } else {
      step.kind = InstructionKind::Unknown;
    }
    step.size = patch_.Offset() - offset;
    // The one cut short is the last, and says so: never one of a run.
    folder_.Instruction(std::move(step), !listing_.cutShort);
  }

  void InsertFile(ListedInstruction& step) {
    // A title cut short leaves the filter unread.
    std::uint64_t left = patch_.Remaining();
    step.title = ReadPatchText(patch_);
    if (!step.title) {
      Stop(step.offset, Missing::Title,
           "insert dialog title: no 0xFF in the " + Bytes(left) + " left");
      return;
    }
    left = patch_.Remaining();
    step.filter = ReadPatchText(patch_);
    if (!step.filter) {
      Stop(step.offset, Missing::Filter,
           "insert dialog filter: no 0xFF in the " + Bytes(left) + " left");
    }
  }

  void Block(ListedInstruction& step) {
    const std::uint64_t left = patch_.Remaining();
    auto high = patch_.ReadByte();
    auto low = high ? patch_.ReadByte() : std::nullopt;
    if (!low) {
      Stop(step.offset, Missing::BlockLength, Needed("block length", 2, left));
      return;
    }
    step.lengthField = static_cast<std::uint16_t>(*high << 8 | *low);
    std::int32_t length = 0;
    if (!ToSigned16(*high, *low, length)) return;  // the run goes on behind the length bytes
    if (step.kind == InstructionKind::RecordBlock) {
      Records(length, &step.records);
      return;
    }
    const std::uint64_t dataLeft = patch_.Remaining();
    const auto count = static_cast<std::uint64_t>(length);
    if (!patch_.Skip(count)) {
      Stop(step.offset, Missing::BlockData, Needed("data block", count, dataLeft));
    }
  }

  void PointerTable(ListedInstruction& step) {
    for (int entry = 1; entry <= step.TableSize(); ++entry) {
      const std::uint64_t left = patch_.Remaining();
      std::array<std::uint8_t, 3> address{};
      if (!patch_.ReadExact(address.data(), address.size())) {
        Stop(step.offset, Missing::TableAddress,
             Needed("pointer table address " + std::to_string(entry) + " of " +
                        std::to_string(step.TableSize()),
                    3, left));
        return;
      }
      step.addresses.push_back(Address24(address.data()));
    }
  }

  void Add(const ListedRecord& record, std::vector<ListedRecord>* records) {
    if (records) {
      Folder::AddRecord(*records, record);
    } else {
      folder_.Record(record);
    }
  }

  // A run of records spanning `length` bytes from the read offset: the first record is always
  // read, and each is read whole even where it reaches past the span. They go to *records, or
  // (version 0) straight on. False when cut short.
  bool Records(std::int64_t length, std::vector<ListedRecord>* records) {
    const auto end = static_cast<std::int64_t>(patch_.Offset()) + length;
    do {
      ListedRecord record;
      record.offset = patch_.Offset();
      auto first = patch_.ReadByte();
      if (!first) {
        Stop(record.offset, Missing::Record, Needed("record", 1, 0));
        return false;
      }
      std::uint64_t left = patch_.Remaining();
      if (*first == kPointerRecordMark) {
        if (listing_.ReadAs() != 0) {
          record.kind = RecordKind::NoOp;
          Add(record, records);
          continue;
        }
        const std::uint8_t* address = patch_.ReadView(3);
        if (!address) {
          Stop(record.offset, Missing::PointerAddress, Needed("pointer record address", 3, left));
          return false;
        }
        record.kind = RecordKind::Pointer;
        record.address = Address24(address);
        Add(record, records);
        continue;
      }
      const std::uint8_t* head = patch_.ReadView(4);
      if (!head) {
        Stop(record.offset, Missing::RecordHead, Needed("record address and length", 4, left));
        return false;
      }
      const std::array<std::uint8_t, 3> address = {*first, head[0], head[1]};
      record.address = Address24(address.data());
      record.dataLength = std::uint32_t{head[2]} + head[3];
      left = patch_.Remaining();
      if (!patch_.Skip(record.dataLength)) {
        Stop(record.offset, Missing::RecordData, Needed("record data", record.dataLength, left));
        return false;
      }
      Add(record, records);
    } while (static_cast<std::int64_t>(patch_.Offset()) < end);
    return true;
  }

  core::ReadStream& patch_;
  PatchListing& listing_;
  Folder& folder_;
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
  core::ReadStream patch(path);
  if (!patch.IsOpen()) return Fail(ListFailure::CannotOpen, failure);
  std::array<std::uint8_t, 3> magic{};
  if (!patch.ReadExact(magic.data(), magic.size()) ||
      std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != kMagic) {
    return Fail(ListFailure::NotZqv, failure);
  }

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
  Lister lister(patch, listing, folder);
  if (listing.ReadAs() == 0) {
    lister.Version0();
  } else {
    lister.Version1();
  }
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
  return core::DecodeWindows1252(raw);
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
