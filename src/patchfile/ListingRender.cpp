// SPDX-License-Identifier: GPL-3.0-or-later
// The listing rendered for people and for scripts: as text lines and as one JSON object. The
// walk and the folding of runs are PatchListing.cpp's; this file only writes what they hand on.
#include <utility>

#include "base/Hex.h"
#include "base/Text.h"
#include "patchfile/InfoJson.h"
#include "patchfile/PatchListing.h"

namespace patchfile {
namespace {

// Six hex digits, enough for any 24-bit address.
std::string RomAddress(std::uint32_t address) {
  return base::Hex(address, 6);
}
// Decodes the raw patch bytes before quoting, so the text lines show the same escaped string the
// JSON holds.
std::string Quoted(const std::string& raw) {
  return JsonString(DisplayText(raw));
}

// Unknown falls through to the final return, so any value outside the listed cases is also named
// "unknown".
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

// Data falls through to the final return, which also catches any value outside the cases.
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

// TableAddress is handled by the final return after the switch, which also covers any value
// outside the listed cases.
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
  return ", " + std::to_string(repeat) + " times (the last at " + base::HexOffset(lastOffset) + ")";
}

// Appends in place rather than building a string, since a listing may hold a line per record for
// very many records.
void AppendRecordText(std::string& out, const ListedRecord& record) {
  switch (record.kind) {
    case RecordKind::Pointer:
      out += "pointer record 0x";
      base::AppendHexDigits(out, record.address, 6);
      break;
    case RecordKind::NoOp:
      out += "no-op record FF";
      break;
    case RecordKind::Data:
      out += "record 0x";
      base::AppendHexDigits(out, record.address, 6);
      out += ", ";
      out += ByteCount(record.dataLength);
      break;
  }
  if (record.repeat > 1) out += RepeatText(record.repeat, record.lastOffset);
}

// Each case returns its own line; only Unknown reaches the end.
std::string InstructionText(const ListedInstruction& step) {
  switch (step.kind) {
    case InstructionKind::InsertFile: {
      std::string text = "insert file: title ";
      // The walker leaves the filter unread when the title is cut short, so only the title is
      // reported.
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
      // No length field means its two bytes ran out before they were read.
      if (!step.lengthField) return text + "length cut short";
      if (!step.LengthInRange()) {
        // A field of 0x8000 or more is shown as four hex digits, for example 0x8001, since it
        // counts for nothing as a length.
        return text + "length " + base::Hex(*step.lengthField, 4) +
               " out of range; the bytes behind it are read as instructions";
      }
      return text + ByteCount(*step.lengthField);
    }
    case InstructionKind::PointerTable: {
      std::string text = "pointer table:";
      for (std::size_t i = 0; i < step.addresses.size(); ++i) {
        text += (i == 0 ? " " : ", ") + RomAddress(step.addresses[i]);
      }
      // Fewer addresses than the table's size means an address ran out; for example, two read of
      // four gives " (2 of 4 addresses read)".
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

// The address key is left out for a no-op record, and dataLength appears only for data records, so
// each kind carries only the fields it has.
void RecordJson(JsonWriter& json, const ListedRecord& record) {
  json.BeginObject();
  json.Key("offset").UInt(record.offset);
  RepeatJson(json, record.repeat, record.lastOffset);
  json.Key("kind").String(RecordKindName(record.kind));
  if (record.kind != RecordKind::NoOp) json.Key("address").UInt(record.address);
  if (record.kind == RecordKind::Data) json.Key("dataLength").UInt(record.dataLength);
  json.EndObject();
}

// A text cut short is written as null, so a script can tell it from an empty text.
void OptionalText(JsonWriter& json, std::string_view key, const std::optional<std::string>& raw) {
  json.Key(key);
  if (raw) {
    json.String(DisplayText(*raw));
  } else {
    json.Null();
  }
}

// Every instruction has offset, opcode and kind; the other keys depend on the kind, and an unknown
// instruction gets none.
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
      // The length is null when its bytes ran out, and lengthInRange is written after it either
      // way.
      if (step.lengthField) {
        json.UInt(*step.lengthField);
      } else {
        json.Null();
      }
      json.Key("lengthInRange").Bool(step.LengthInRange());
      // Only record blocks list their contents; a data block's bytes never appear in the JSON.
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

// Collects lines in buffer_ and hands them to out_ in pieces; the last piece goes out from End, so
// End must be called for all the text to arrive.
class TextSink : public ListingSink {
 public:
  explicit TextSink(ListingOutput out) : out_(std::move(out)) {}

  void Header(const PatchListing& listing) override {
    Line("patch length: " + ByteCount(listing.patchLength));
    std::string version = "version: " + std::to_string(listing.versionByte);
    if (listing.UnknownVersion()) version += " (unknown, read as 1)";
    Line(version);
    Line("name: " + Quoted(listing.name));
    Line("patch version: " + Quoted(listing.versionText));
    Line("author: " + Quoted(listing.author));
    Line("comments: " + Quoted(listing.comments));
    // The record-area end and data length are shown only for a body read as version 0.
    if (listing.ReadAs() == 0) {
      Line("record area end: " +
           base::HexOffset(static_cast<std::uint64_t>(listing.recordAreaEnd)));
      Line("data length: " + ByteCount(static_cast<std::uint64_t>(listing.dataLength)));
    }
    Line("body start: " + base::HexOffset(listing.bodyStart));
  }

  // Version-0 records are indented by two spaces, while records inside a record block get six,
  // which sets them under their instruction.
  void Record(const ListedRecord& record) override { RecordLine(record, "  "); }

  void Instruction(const ListedInstruction& step) override {
    Line(base::HexOffset(step.offset) + "  " + base::HexDigits(step.opcode, 2) + " " +
         InstructionText(step) + RepeatText(step.repeat, step.lastOffset));
    for (const ListedRecord& record : step.records) RecordLine(record, "      ");
  }

  void End(const PatchListing& listing) override {
    // Set only when a version-0 walk reached its data block.
    if (listing.dataBlockOffset) {
      Line(base::HexOffset(*listing.dataBlockOffset) + "  data block, " +
           ByteCount(static_cast<std::uint64_t>(listing.dataLength)));
    }
    if (listing.cutShort) {
      Line("cut short at " + base::HexOffset(listing.cutShort->offset) + ": " +
           listing.cutShort->what);
    }
    std::string end = "end: " + base::HexOffset(listing.endOffset);
    // A walk that stops before the patch ends reports how many bytes it left unread.
    if (listing.endOffset < listing.patchLength) {
      end += " (" + ByteCount(listing.patchLength - listing.endOffset) + " not read)";
    }
    Line(end);
    // Flushes whatever is left, however short, and clears the buffer so the sink starts empty
    // again.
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
    base::AppendHexDigits(buffer_, record.offset, 8);
    buffer_ += indent;
    AppendRecordText(buffer_, record);
    buffer_ += '\n';
    Spill();
  }
  // Flushes only once the buffer has reached kPiece, so a piece can exceed 64 KiB by up to one
  // line.
  void Spill() {
    if (buffer_.size() < kPiece) return;
    out_(buffer_);
    buffer_.clear();
  }

  ListingOutput out_;
  std::string buffer_;
};

// Header opens the object and its one array, each Record or Instruction adds an element, and End
// closes both; calls in any other order leave the JSON unbalanced.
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
    // A version-0 listing fills a "records" array and a version-1 listing an "instructions" array;
    // End closes whichever was opened.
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
    // Closes the array Header opened, whichever it was, before the keys that follow it.
    json_.EndArray();
    if (listing.ReadAs() == 0) {
      // The dataBlock key appears only for version 0, and is null when the walk never reached the
      // block.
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
    // Holds at most one cut, the one the listing kept; it is null when the walk ran to its end.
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
  // Makes the same sequence of calls a live walk makes: Header, then the records, then the
  // instructions, then End.
  sink.Header(listing);
  for (const ListedRecord& record : listing.records) sink.Record(record);
  for (const ListedInstruction& step : listing.instructions) sink.Instruction(step);
  sink.End(listing);
}

}  // namespace

std::unique_ptr<ListingSink> TextListing(ListingOutput out) {
  return std::make_unique<TextSink>(std::move(out));
}

std::unique_ptr<ListingSink> JsonListing(ListingOutput out, bool lineBreakAtEnd) {
  return std::make_unique<JsonSink>(std::move(out), lineBreakAtEnd);
}

// 1 gives "1 byte"; 0 and every other count take "bytes".
std::string ByteCount(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Patch texts are raw bytes; they are decoded as Windows-1252 before they are shown or written to
// JSON.
std::string DisplayText(std::string_view raw) {
  return base::DecodeWindows1252(raw);
}

std::string ListingText(const PatchListing& listing) {
  std::string out;
  // Each piece the sink hands on is appended, so out holds the whole listing once End has flushed.
  TextSink sink([&out](std::string_view piece) { out += piece; });
  Replay(listing, sink);
  return out;
}

std::string ListingJson(const PatchListing& listing) {
  std::string out;
  // Passes true for lineBreakAtEnd, asking the writer to close the text with a line break.
  JsonSink sink([&out](std::string_view piece) { out += piece; }, true);
  Replay(listing, sink);
  return out;
}

}  // namespace patchfile
