// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a patch the way a run reads it, and the two renderings of a listing.
#include <gtest/gtest.h>

#include <filesystem>

#include "patchfile/InfoJson.h"
#include "patchfile/PatchListing.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;
using patchfile::InstructionKind;
using patchfile::ListFailure;
using patchfile::Missing;
using patchfile::RecordKind;

class PatchListingTest : public ::testing::Test {
 protected:
  patchfile::PatchListing List(const Bytes& patch) {
    auto listing = patchfile::ListPatch(dir.Write("p.zqv", patch));
    if (!listing) ADD_FAILURE() << "no listing";
    return listing.value_or(patchfile::PatchListing{});
  }
  TempDir dir;
};

TEST_F(PatchListingTest, Version1ListsEveryInstructionARunExecutesInItsOrder) {
  // Empty texts: the body starts at 0x08.
  const Bytes body = Join({
      Hex("80 00 0A"),                 // 0x08 record block, 10 bytes of records from 0x0B
      Hex("00 10 00 01 02 AA BB CC"),  // 0x0B record: 0x001000, 1 + 2 data bytes
      Hex("FF"),                       // 0x13 a lone FF: no-op
      Hex("02 00 00 00 00"),           // 0x14 starts inside the 10 bytes, so is read whole
      Hex("81 00 03 11 22 33"),        // 0x19 data block, 3 bytes
      Hex("40"),                       // 0x1F reserve slot 1
      Hex("4F"),                       // 0x20 reserve slot 16
      Hex("F1 00 12 34 00 00 10"),     // 0x21 pointer table of two addresses
      Hex("00"),                       // 0x28 insert file
      Text("Choose the music"),        //      dialog title
      Text("Music|*.vgm|*.*"),         //      filter, listed as it stands in the patch
      Hex("3F"),                       // 0x4A unknown
      Hex("81 80 01"),                 // 0x4B length out of range: the run goes on behind it
      Hex("42"),                       // 0x4E reserve slot 3
      Hex("40"),                       // 0x4F a single last byte: never executed
  });
  const auto listing = List(Patch1(body));
  EXPECT_EQ(ListingText(listing),
            "patch length: 80 bytes\n"
            "version: 1\n"
            "name: \"\"\n"
            "patch version: \"\"\n"
            "author: \"\"\n"
            "comments: \"\"\n"
            "body start: 0x00000008\n"
            "0x00000008  80 record block, 10 bytes\n"
            "0x0000000B      record 0x001000, 3 bytes\n"
            "0x00000013      no-op record FF\n"
            "0x00000014      record 0x020000, 0 bytes\n"
            "0x00000019  81 data block, 3 bytes\n"
            "0x0000001F  40 reserve slot 1\n"
            "0x00000020  4F reserve slot 16\n"
            "0x00000021  F1 pointer table: 0x001234, 0x000010\n"
            "0x00000028  00 insert file: title \"Choose the music\", filter \"Music|*.vgm|*.*\"\n"
            "0x0000004A  3F unknown instruction\n"
            "0x0000004B  81 data block, length 0x8001 out of range; the bytes behind it are read "
            "as instructions\n"
            "0x0000004E  42 reserve slot 3\n"
            "end: 0x0000004F (1 byte not read)\n");
  EXPECT_FALSE(listing.cutShort);
  ASSERT_EQ(listing.instructions.size(), 9u);
  EXPECT_EQ(listing.instructions[5].title, "Choose the music");
  EXPECT_EQ(listing.instructions[5].filter, "Music|*.vgm|*.*");
}

// A body of a single byte is executed (the first instruction always is); each opcode range is
// recognised at both of its ends.
TEST_F(PatchListingTest, OneByteBodiesAndOpcodeRanges) {
  struct Case {
    std::uint8_t opcode;
    InstructionKind kind;
    int slotOrTableSize;  // slot for ReserveSlot, addresses asked for by PointerTable
  } cases[] = {
      {0x00, InstructionKind::InsertFile, 0},    {0x01, InstructionKind::Unknown, 0},
      {0x3F, InstructionKind::Unknown, 0},       {0x40, InstructionKind::ReserveSlot, 1},
      {0x4F, InstructionKind::ReserveSlot, 16},  {0x50, InstructionKind::Unknown, 0},
      {0x7F, InstructionKind::Unknown, 0},       {0x80, InstructionKind::RecordBlock, 0},
      {0x81, InstructionKind::DataBlock, 0},     {0x82, InstructionKind::Unknown, 0},
      {0xEF, InstructionKind::Unknown, 0},       {0xF0, InstructionKind::PointerTable, 1},
      {0xFF, InstructionKind::PointerTable, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.opcode));
    const auto listing = List(Patch1({c.opcode}));
    ASSERT_EQ(listing.instructions.size(), 1u);
    EXPECT_EQ(listing.instructions[0].offset, 8u);
    EXPECT_EQ(listing.instructions[0].kind, c.kind);
    if (c.kind == InstructionKind::ReserveSlot) {
      EXPECT_EQ(listing.instructions[0].slot, c.slotOrTableSize);
    }
    if (c.kind == InstructionKind::PointerTable) {
      EXPECT_EQ(listing.instructions[0].TableSize(), c.slotOrTableSize);
    }
    EXPECT_EQ(listing.endOffset, 9u);
  }
}

TEST_F(PatchListingTest, Version0ListsRecordsThenTheDataBlock) {
  // Header: ZQV 00, two values, four empty texts: the body starts at 0x0C.
  const Bytes body = Join({
      Hex("00 01 00 00 03 A1 A2 A3"),  // 0x0C data record: 0x000100, 3 bytes
      Hex("FF 01 02 03"),              // 0x14 pointer record: 0x010203
      Hex("D1 D2 D3 D4"),              // 0x18 the data block (records end at 0x1A - 2)
      Hex("EE EE"),                    // 0x1C never read
  });
  const auto listing = List(Patch0(0x1A, 4, body));
  EXPECT_EQ(ListingText(listing),
            "patch length: 30 bytes\n"
            "version: 0\n"
            "name: \"\"\n"
            "patch version: \"\"\n"
            "author: \"\"\n"
            "comments: \"\"\n"
            "record area end: 0x0000001A\n"
            "data length: 4 bytes\n"
            "body start: 0x0000000C\n"
            "0x0000000C  record 0x000100, 3 bytes\n"
            "0x00000014  pointer record 0x010203\n"
            "0x00000018  data block, 4 bytes\n"
            "end: 0x0000001C (2 bytes not read)\n");
}

TEST_F(PatchListingTest, Version0ReadsTheFirstRecordWhateverTheRecordAreaEnd) {
  const Bytes body = Hex("00 01 00 00 01 A1  D1 D2");  // one record, then the data block
  const auto listing = List(Patch0(0, 2, body));
  ASSERT_EQ(listing.records.size(), 1u);
  EXPECT_EQ(listing.records[0].kind, RecordKind::Data);
  EXPECT_EQ(listing.records[0].address, 0x000100u);
  EXPECT_EQ(listing.records[0].dataLength, 1u);
  EXPECT_EQ(listing.dataBlockOffset, 0x12u);
  EXPECT_EQ(listing.endOffset, 0x14u);
  EXPECT_FALSE(listing.cutShort);
}

TEST_F(PatchListingTest, HeaderValuesAndTexts) {
  // Version byte 5: unknown, read as version 1, where a lone FF record is a no-op.
  const Bytes patch = Join({Hex("5A 51 56 05"), Text("Tune pack"), Text("1.0"), Text("Ann"),
                            Text("line 1\r\nline 2"), Hex("80 00 01 FF 40 41")});
  const auto listing = List(patch);
  EXPECT_EQ(listing.versionByte, 5);
  EXPECT_TRUE(listing.UnknownVersion());
  EXPECT_EQ(listing.ReadAs(), 1);
  EXPECT_EQ(listing.comments, "line 1\r\nline 2");
  EXPECT_EQ(listing.bodyStart, 37u);
  ASSERT_EQ(listing.instructions.size(), 2u);
  ASSERT_EQ(listing.instructions[0].records.size(), 1u);
  EXPECT_EQ(listing.instructions[0].records[0].kind, RecordKind::NoOp);
  const std::string text = ListingText(listing);
  EXPECT_NE(text.find("version: 5 (unknown, read as 1)\nname: \"Tune pack\"\npatch version: "
                      "\"1.0\"\nauthor: \"Ann\"\ncomments: \"line 1\\r\\nline 2\"\n"),
            std::string::npos)
      << text;
}

TEST_F(PatchListingTest, FilesWithoutAReadableHeaderGiveNoListing) {
  struct Case {
    const char* name;
    Bytes patch;
    ListFailure failure;
  } cases[] = {
      {"empty file", {}, ListFailure::NotZqv},
      {"other magic", Hex("5A 51 57 01 FF FF FF FF"), ListFailure::NotZqv},
      {"no version byte", Hex("5A 51 56"), ListFailure::BadHeader},
      {"v0 value out of range", Patch0(0x8000, 0, {}), ListFailure::BadHeader},
      {"v0 value cut short", Hex("5A 51 56 00 00 10 00"), ListFailure::BadHeader},
      {"text cut short", Join({Hex("5A 51 56 01"), Text("a"), Text("b"), Hex("63")}),
       ListFailure::BadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListFailure failure = ListFailure::CannotOpen;
    EXPECT_FALSE(patchfile::ListPatch(dir.Write("bad.zqv", c.patch), &failure));
    EXPECT_EQ(failure, c.failure);
  }
  ListFailure failure = ListFailure::NotZqv;
  EXPECT_FALSE(patchfile::ListPatch(dir.File("missing.zqv"), &failure));
  EXPECT_EQ(failure, ListFailure::CannotOpen);
  std::filesystem::create_directory(dir.File("folder.zqv"));
  EXPECT_FALSE(patchfile::ListPatch(dir.File("folder.zqv"), &failure));
  EXPECT_EQ(failure, ListFailure::CannotOpen);
}

// Where the patch ends inside something, the listing says where and what was missing, and ends
// there as the run does: the rest of the file counts as read.
TEST_F(PatchListingTest, PatchesCutShort) {
  struct Case {
    const char* name;
    Bytes patch;
    std::size_t instructions;  // listed, the one cut short included
    std::uint64_t offset;
    Missing missing;
    const char* what;
  } cases[] = {
      {"empty body", Patch1({}), 0, 0x08, Missing::Instruction,
       "instruction: 1 byte needed, 0 left"},
      {"dialog title",
       Patch1(Join({Hex("40 00"),        // 0x08 slot 1, 0x09 insert file
                    Hex("54 69 74")})),  //      "Tit" and no FF
       2, 0x09, Missing::Title, "insert dialog title: no 0xFF in the 3 bytes left"},
      {"dialog filter", Patch1(Join({Hex("00"), Text("T"), Hex("4D 75")})), 1, 0x08,
       Missing::Filter, "insert dialog filter: no 0xFF in the 2 bytes left"},
      {"block length", Patch1(Hex("81 00")), 1, 0x08, Missing::BlockLength,
       "block length: 2 bytes needed, 1 left"},
      {"record head",
       Patch1(Hex("80 00 05"  // 0x08 record block
                  "00 10")),  // 0x0B record: A2 A1, then nothing
       1, 0x0B, Missing::RecordHead, "record address and length: 4 bytes needed, 1 left"},
      {"record data",
       Patch1(Hex("80 00 08"        // 0x08 record block
                  "00 10 00 01 02"  // 0x0B record: 3 data bytes
                  "AA")),           //      only one of them
       1, 0x0B, Missing::RecordData, "record data: 3 bytes needed, 1 left"},
      {"record run past the end",
       Patch1(Hex("80 00 20"           // 0x08 record block, 32 bytes
                  "00 10 00 00 00")),  // 0x0B one record, then the file ends
       1, 0x10, Missing::Record, "record: 1 byte needed, 0 left"},
      {"data block",
       Patch1(Hex("40"                 // 0x08 slot 1
                  "81 00 05 AA BB")),  // 0x09 5 bytes, 2 there
       2, 0x09, Missing::BlockData, "data block: 5 bytes needed, 2 left"},
      {"pointer table",
       Patch1(Hex("F2"        // 0x08 three addresses
                  "00 12 34"  //      the first
                  "00 00")),  //      the second, cut short
       1, 0x08, Missing::TableAddress, "pointer table address 2 of 3: 3 bytes needed, 2 left"},
      {"v0 pointer record", Patch0(100, 0, Hex("FF 00 01")), 0, 0x0C, Missing::PointerAddress,
       "pointer record address: 3 bytes needed, 2 left"},
      {"v0 data block",
       Patch0(14, 4,
              Hex("00 01 00 00 00"  // 0x0C the one record
                  "D1")),           // 0x11 the data block, 1 byte of 4
       0, 0x11, Missing::BlockData, "data block: 4 bytes needed, 1 left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listing = List(c.patch);
    EXPECT_EQ(listing.instructions.size(), c.instructions);
    ASSERT_TRUE(listing.cutShort);
    EXPECT_EQ(listing.cutShort->offset, c.offset);
    EXPECT_EQ(listing.cutShort->missing, c.missing);
    EXPECT_EQ(listing.cutShort->what, c.what);
    EXPECT_EQ(listing.endOffset, c.patch.size());
  }
}

TEST_F(PatchListingTest, CutShortInstructionsKeepWhatWasRead) {
  const auto table = List(Patch1(Hex("F2 00 12 34 00 00")));
  ASSERT_EQ(table.instructions.size(), 1u);
  EXPECT_EQ(table.instructions[0].addresses, std::vector<std::uint32_t>{0x001234});
  const std::string text = ListingText(table);
  EXPECT_EQ(text.substr(text.find("0x00000008  F2")),
            "0x00000008  F2 pointer table: 0x001234 (1 of 3 addresses read)\n"
            "cut short at 0x00000008: pointer table address 2 of 3: 3 bytes needed, 2 left\n"
            "end: 0x0000000E\n");

  // The records read whole before the cut stay listed; a version-0 data block is not.
  const auto v0 = List(Patch0(100, 0, Hex("00 00 10 00 00  00 00")));
  ASSERT_EQ(v0.records.size(), 1u);
  EXPECT_FALSE(v0.dataBlockOffset);
}

TEST(PatchListingJson, EscapesWhatJsonAndTerminalsNeedEscaped) {
  using namespace std::string_literals;
  struct Case {
    std::string utf8;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {"\x01\x1F\x7F"s + "\0"s, "\"\\u0001\\u001F\\u007F\\u0000\""},
      {"\xE2\x82\xAC \xC2\x9D \xC2\xA0",
       "\"\xE2\x82\xAC \\u009D \xC2\xA0\""},         // U+20AC U+009D U+00A0
      {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},  // U+1F3B5
      {"\x80 \xC3 \xED\xA0\x80 \xC0\xAF",
       "\"\\uFFFD \\uFFFD \\uFFFD\\uFFFD\\uFFFD \\uFFFD\\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(patchfile::JsonString(c.utf8), c.json);
  }
}

TEST_F(PatchListingTest, JsonOfAVersion1Listing) {
  // Name: quote, backslash, 0x0A, 0x01, and 0x80, which Windows-1252 reads as U+20AC.
  const Bytes name = Hex("22 5C 0A 01 80");
  const Bytes patch = Join({Hex("5A 51 56 01"), name, Hex("FF"), Text("1"), Text(""), Text(""),
                            Hex("80 00 06 00 00 10 00 01 AA"),  // record block, one record
                            Hex("F0 00 00 20"),                 // pointer table
                            Hex("00"), Text("T"), Text("*.*"),  // insert file
                            Hex("43 7E"),                       // slot 4, unknown
                            Hex("81 00 04 01")});               // data block cut short
  EXPECT_EQ(ListingJson(List(patch)), R"({
  "patchLength": 40,
  "version": 1,
  "unknownVersion": false,
  "readAs": 1,
  "name": "\"\\\n\u0001€",
  "patchVersion": "1",
  "author": "",
  "comments": "",
  "bodyStart": 14,
  "instructions": [
    {
      "offset": 14,
      "opcode": 128,
      "kind": "recordBlock",
      "length": 6,
      "lengthInRange": true,
      "records": [
        {
          "offset": 17,
          "kind": "data",
          "address": 16,
          "dataLength": 1
        }
      ]
    },
    {
      "offset": 23,
      "opcode": 240,
      "kind": "pointerTable",
      "tableSize": 1,
      "addresses": [
        32
      ]
    },
    {
      "offset": 27,
      "opcode": 0,
      "kind": "insertFile",
      "title": "T",
      "filter": "*.*"
    },
    {
      "offset": 34,
      "opcode": 67,
      "kind": "reserveSlot",
      "slot": 4
    },
    {
      "offset": 35,
      "opcode": 126,
      "kind": "unknown"
    },
    {
      "offset": 36,
      "opcode": 129,
      "kind": "dataBlock",
      "length": 4,
      "lengthInRange": true
    }
  ],
  "end": 40,
  "cutShort": {
    "offset": 36,
    "missing": "blockData",
    "what": "data block: 4 bytes needed, 1 left"
  }
}
)");
}

TEST_F(PatchListingTest, JsonOfAVersion0Listing) {
  const Bytes body = Join({Hex("FF 00 01 00"),  // 0x0C pointer record: 0x000100
                           Hex("D1 D2")});      // 0x10 the data block
  EXPECT_EQ(ListingJson(List(Patch0(0x12, 2, body))), R"({
  "patchLength": 18,
  "version": 0,
  "unknownVersion": false,
  "readAs": 0,
  "name": "",
  "patchVersion": "",
  "author": "",
  "comments": "",
  "bodyStart": 12,
  "recordAreaEnd": 18,
  "dataLength": 2,
  "records": [
    {
      "offset": 12,
      "kind": "pointer",
      "address": 256
    }
  ],
  "dataBlock": {
    "offset": 16,
    "length": 2
  },
  "end": 18,
  "cutShort": null
}
)");
}

// A run of records or instructions that would list alike (offsets apart) is one line with a
// count; records differing only in their data bytes are alike, since those are never shown. An
// instruction cut short never joins a run.
TEST_F(PatchListingTest, RunsOfIdenticalRecordsAndInstructionsAreListedOnce) {
  const Bytes body = Join({
      Hex("80 00 0F"),                          // 0x08 record block, 15 bytes
      Hex("FF FF FF"),                          // 0x0B three no-op records
      Hex("00 10 00 01 00 AA"),                 // 0x0E record 0x001000, 1 byte
      Hex("00 10 00 00 01 BB"),                 // 0x14 the same address and length, other data
      Hex("40 40 40"),                          // 0x1A reserve slot 1, three times
      Hex("80 00 01 FF"),                       // 0x1D record block of one no-op record
      Hex("80 00 01 FF"),                       // 0x21 the same block again
      Hex("80 00 02 FF FF"),                    // 0x25 a longer block
      Join({Hex("00"), Text("T"), Text("F")}),  // 0x2A insert file
      Join({Hex("00"), Text("T"), Text("F")}),  // 0x2F the same again
      Join({Hex("00"), Text("U"), Text("F")}),  // 0x34 another title
      Hex("81 00 02 AA BB"),                    // 0x39 data block, 2 bytes
      Hex("81 00 02 CC"),                       // 0x3E the same, cut short
  });
  const Bytes patch = Patch1(body);
  const auto listing = List(patch);
  const std::string text = ListingText(listing);
  EXPECT_EQ(text.substr(text.find("0x00000008  80")),
            "0x00000008  80 record block, 15 bytes\n"
            "0x0000000B      no-op record FF, 3 times (the last at 0x0000000D)\n"
            "0x0000000E      record 0x001000, 1 byte, 2 times (the last at 0x00000014)\n"
            "0x0000001A  40 reserve slot 1, 3 times (the last at 0x0000001C)\n"
            "0x0000001D  80 record block, 1 byte, 2 times (the last at 0x00000021)\n"
            "0x00000020      no-op record FF\n"
            "0x00000025  80 record block, 2 bytes\n"
            "0x00000028      no-op record FF, 2 times (the last at 0x00000029)\n"
            "0x0000002A  00 insert file: title \"T\", filter \"F\", 2 times (the last at "
            "0x0000002F)\n"
            "0x00000034  00 insert file: title \"U\", filter \"F\"\n"
            "0x00000039  81 data block, 2 bytes\n"
            "0x0000003E  81 data block, 2 bytes\n"
            "cut short at 0x0000003E: data block: 2 bytes needed, 1 left\n"
            "end: 0x00000042\n");

  // Listed as it is read, the text is the same.
  std::string streamed;
  auto sink = patchfile::TextListing([&](std::string_view piece) { streamed += piece; });
  ASSERT_TRUE(patchfile::ListPatch(dir.Write("p.zqv", patch), *sink));
  EXPECT_EQ(streamed, text);

  // Version 0 folds its records alike.
  const auto v0 = List(Patch0(0x1A, 0, Hex("FF 00 01 00  FF 00 01 00  FF 00 01 00")));
  ASSERT_EQ(v0.records.size(), 1u);
  EXPECT_EQ(v0.records[0].repeat, 3u);
  EXPECT_EQ(v0.records[0].lastOffset, 0x14u);
}

TEST_F(PatchListingTest, JsonGivesARunItsCountAndLastOffset) {
  const std::string json = ListingJson(List(Patch1(Hex("80 00 02 FF FF  40 40  41  00"))));
  EXPECT_EQ(json.substr(json.find("  \"instructions\"")), R"(  "instructions": [
    {
      "offset": 8,
      "opcode": 128,
      "kind": "recordBlock",
      "length": 2,
      "lengthInRange": true,
      "records": [
        {
          "offset": 11,
          "repeat": 2,
          "lastOffset": 12,
          "kind": "noOp"
        }
      ]
    },
    {
      "offset": 13,
      "repeat": 2,
      "lastOffset": 14,
      "opcode": 64,
      "kind": "reserveSlot",
      "slot": 1
    },
    {
      "offset": 15,
      "opcode": 65,
      "kind": "reserveSlot",
      "slot": 2
    }
  ],
  "end": 16,
  "cutShort": null
}
)");
}

// Millions of records give a listing of a few lines, however they are packed into blocks.
TEST_F(PatchListingTest, AHugeRunIsOneLine) {
  const std::size_t blocks = 1 << 18;  // a megabyte of four-byte blocks
  Bytes body;
  body.reserve(blocks * 4 + 32770);
  for (std::size_t i = 0; i < blocks; ++i) body.insert(body.end(), {0x80, 0x00, 0x01, 0xFF});
  body.insert(body.end(), {0x80, 0x7F, 0xFF});
  body.resize(body.size() + 0x7FFF, 0xFF);
  std::string streamed;
  auto sink = patchfile::JsonListing([&](std::string_view piece) { streamed += piece; });
  ASSERT_TRUE(patchfile::ListPatch(dir.Write("huge.zqv", Patch1(body)), *sink));
  EXPECT_LT(streamed.size(), 2000u) << streamed;
  for (const char* part : {"\"repeat\": 262144", "\"lastOffset\": 1048580", "\"repeat\": 32767",
                           "\"lastOffset\": 1081353"}) {
    EXPECT_NE(streamed.find(part), std::string::npos) << part;
  }
}

}  // namespace
