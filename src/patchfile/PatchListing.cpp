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

// Reads a patch the way a run does, with the same stream and the same reads in the same order,
// so that the listing stops exactly where the run stops. The one liberty: bytes a run would copy
// are skipped instead, with the same outcome (a skip past the end consumes the rest, as a read
// would).
class Lister {
 public:
  Lister(core::ReadStream& patch, PatchListing& listing) : patch_(patch), listing_(listing) {}

  void Version0() {
    const std::int64_t recordBytes =
        std::int64_t{listing_.recordAreaEnd} - static_cast<std::int64_t>(listing_.bodyStart) - 2;
    if (!Records(recordBytes, listing_.records)) return;
    const std::uint64_t offset = patch_.Offset();
    listing_.dataBlockOffset = offset;
    const auto length = static_cast<std::uint64_t>(listing_.dataLength);
    const std::uint64_t left = patch_.Remaining();
    if (!Skip(length)) Stop(offset, Missing::BlockData, Needed("data block", length, left));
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
  }

 private:
  void Stop(std::uint64_t offset, Missing missing, std::string what) {
    if (!listing_.cutShort) listing_.cutShort = CutShort{offset, missing, std::move(what)};
  }

  bool Skip(std::uint64_t count) {
    if (patch_.Remaining() < count) {
      patch_.Seek(std::max(patch_.Offset(), patch_.Length()));
      return false;
    }
    return patch_.Seek(patch_.Offset() + count);
  }

  void Instruction(std::uint64_t offset, std::uint8_t opcode) {
    ListedInstruction& step = listing_.instructions.emplace_back();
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
      Records(length, step.records);
      return;
    }
    const std::uint64_t dataLeft = patch_.Remaining();
    const auto count = static_cast<std::uint64_t>(length);
    if (!Skip(count)) Stop(step.offset, Missing::BlockData, Needed("data block", count, dataLeft));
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

  // A run of records spanning `length` bytes from the read offset: the first record is always
  // read, and each is read whole even where it reaches past the span. False when cut short.
  bool Records(std::int64_t length, std::vector<ListedRecord>& records) {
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
          records.push_back(record);
          continue;
        }
        const std::uint8_t* address = patch_.ReadView(3);
        if (!address) {
          Stop(record.offset, Missing::PointerAddress, Needed("pointer record address", 3, left));
          return false;
        }
        record.kind = RecordKind::Pointer;
        record.address = Address24(address);
        records.push_back(record);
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
      if (!Skip(record.dataLength)) {
        Stop(record.offset, Missing::RecordData, Needed("record data", record.dataLength, left));
        return false;
      }
      records.push_back(record);
    } while (static_cast<std::int64_t>(patch_.Offset()) < end);
    return true;
  }

  core::ReadStream& patch_;
  PatchListing& listing_;
};

std::optional<PatchListing> Fail(ListFailure reason, ListFailure* failure) {
  if (failure) *failure = reason;
  return std::nullopt;
}

// ----- Rendering -----

std::string Hex(const char* format, std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
  return text;
}

std::string Offset(std::uint64_t offset) {
  return Hex("0x%08llX", offset);
}
std::string RomAddress(std::uint32_t address) {
  return Hex("0x%06llX", address);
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

std::string RecordText(const ListedRecord& record) {
  switch (record.kind) {
    case RecordKind::Pointer:
      return "pointer record " + RomAddress(record.address);
    case RecordKind::NoOp:
      return "no-op record FF";
    case RecordKind::Data:
      break;
  }
  return "record " + RomAddress(record.address) + ", " + Bytes(record.dataLength);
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
        return text + "length " + Hex("0x%04llX", *step.lengthField) +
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

void RecordJson(JsonWriter& json, const ListedRecord& record) {
  json.BeginObject();
  json.Key("offset").UInt(record.offset);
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

}  // namespace

std::optional<PatchListing> ListPatch(const std::string& path, ListFailure* failure) {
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

  Lister lister(patch, listing);
  if (listing.ReadAs() == 0) {
    lister.Version0();
  } else {
    lister.Version1();
  }
  listing.endOffset = patch.Offset();
  return listing;
}

std::string DisplayText(std::string_view raw) {
  return core::DecodeWindows1252(raw);
}

std::string ListingText(const PatchListing& listing) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + '\n'; };
  line("patch length: " + Bytes(listing.patchLength));
  std::string version = "version: " + std::to_string(listing.versionByte);
  if (listing.UnknownVersion()) version += " (unknown, read as 1)";
  line(version);
  line("name: " + Quoted(listing.name));
  line("patch version: " + Quoted(listing.versionText));
  line("author: " + Quoted(listing.author));
  line("comments: " + Quoted(listing.comments));
  if (listing.ReadAs() == 0) {
    line("record area end: " + Offset(static_cast<std::uint64_t>(listing.recordAreaEnd)));
    line("data length: " + Bytes(static_cast<std::uint64_t>(listing.dataLength)));
  }
  line("body start: " + Offset(listing.bodyStart));

  if (listing.ReadAs() == 0) {
    for (const ListedRecord& record : listing.records) {
      line(Offset(record.offset) + "  " + RecordText(record));
    }
    if (listing.dataBlockOffset) {
      line(Offset(*listing.dataBlockOffset) + "  data block, " +
           Bytes(static_cast<std::uint64_t>(listing.dataLength)));
    }
  }
  for (const ListedInstruction& step : listing.instructions) {
    line(Offset(step.offset) + "  " + Hex("%02llX", step.opcode) + " " + InstructionText(step));
    for (const ListedRecord& record : step.records) {
      line(Offset(record.offset) + "      " + RecordText(record));
    }
  }

  if (listing.cutShort) {
    line("cut short at " + Offset(listing.cutShort->offset) + ": " + listing.cutShort->what);
  }
  std::string end = "end: " + Offset(listing.endOffset);
  if (listing.endOffset < listing.patchLength) {
    end += " (" + Bytes(listing.patchLength - listing.endOffset) + " not read)";
  }
  line(end);
  return out;
}

std::string ListingJson(const PatchListing& listing) {
  JsonWriter json;
  json.BeginObject();
  json.Key("patchLength").UInt(listing.patchLength);
  json.Key("version").UInt(listing.versionByte);
  json.Key("unknownVersion").Bool(listing.UnknownVersion());
  json.Key("readAs").Int(listing.ReadAs());
  json.Key("name").String(DisplayText(listing.name));
  json.Key("patchVersion").String(DisplayText(listing.versionText));
  json.Key("author").String(DisplayText(listing.author));
  json.Key("comments").String(DisplayText(listing.comments));
  json.Key("bodyStart").UInt(listing.bodyStart);
  if (listing.ReadAs() == 0) {
    json.Key("recordAreaEnd").Int(listing.recordAreaEnd);
    json.Key("dataLength").Int(listing.dataLength);
    json.Key("records").BeginArray();
    for (const ListedRecord& record : listing.records) RecordJson(json, record);
    json.EndArray();
    json.Key("dataBlock");
    if (listing.dataBlockOffset) {
      json.BeginObject();
      json.Key("offset").UInt(*listing.dataBlockOffset);
      json.Key("length").Int(listing.dataLength);
      json.EndObject();
    } else {
      json.Null();
    }
  } else {
    json.Key("instructions").BeginArray();
    for (const ListedInstruction& step : listing.instructions) InstructionJson(json, step);
    json.EndArray();
  }
  json.Key("end").UInt(listing.endOffset);
  json.Key("cutShort");
  if (listing.cutShort) {
    json.BeginObject();
    json.Key("offset").UInt(listing.cutShort->offset);
    json.Key("missing").String(MissingName(listing.cutShort->missing));
    json.Key("what").String(listing.cutShort->what);
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text();
}

}  // namespace patchfile
