// SPDX-License-Identifier: GPL-3.0-or-later
// The one JSON writer: each layout gives the bytes its documents have always had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Json.h"

namespace {

using base::JsonLayout;
using base::JsonWriter;

// An object with a number, an empty and a full array, and an object, all in one layout.
std::string Sample(JsonLayout layout, bool lineBreakAtEnd) {
  JsonWriter json(lineBreakAtEnd);
  json.BeginObject(layout);
  json.Key("n").UInt(7);
  json.Key("empty").BeginArray(layout);
  json.EndArray();
  json.Key("list").BeginArray(layout);
  json.String("a\"b");
  json.Int(-1);
  json.EndArray();
  json.Key("o").BeginObject(layout);
  json.Key("t").Bool(true);
  json.Key("z").Null();
  json.EndObject();
  json.EndObject();
  return json.Text();
}

TEST(JsonTest, EachLayoutPlacesBlanksAndLineBreaksItsOwnWay) {
  struct Case {
    JsonLayout layout;
    bool lineBreakAtEnd;
    const char* text;
  } cases[] = {
      {JsonLayout::Lines, true,
       "{\n  \"n\": 7,\n  \"empty\": [],\n  \"list\": [\n    \"a\\\"b\",\n    -1\n  ],\n"
       "  \"o\": {\n    \"t\": true,\n    \"z\": null\n  }\n}\n"},
      {JsonLayout::FlushLines, true,
       "{\n\"n\": 7,\n\"empty\": [],\n\"list\": [\n\"a\\\"b\",\n-1\n],\n\"o\": {\n\"t\": true,\n"
       "\"z\": null\n}\n}\n"},
      {JsonLayout::Inline, false,
       "{\"n\": 7, \"empty\": [], \"list\": [\"a\\\"b\", -1], \"o\": {\"t\": true, \"z\": null}}"},
      {JsonLayout::Compact, false,
       "{\"n\":7,\"empty\":[],\"list\":[\"a\\\"b\",-1],\"o\":{\"t\":true,\"z\":null}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Sample(c.layout, c.lineBreakAtEnd), c.text);
  }
}

// zqv-patch's results: a document on lines whose entries are objects on one line each.
TEST(JsonTest, InlineObjectsSitOnTheLinesOfTheirArray) {
  JsonWriter json;
  json.BeginObject();
  json.Key("steps").BeginArray();
  for (int i = 0; i < 2; ++i) {
    json.BeginObject(JsonLayout::Inline);
    json.Key("i").Int(i);
    json.Key("why").StringOrNull(i == 0 ? "" : "no room");
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\n  \"steps\": [\n    {\"i\": 0, \"why\": null},\n    {\"i\": 1, \"why\": \"no "
            "room\"}\n  ]\n}\n");
}

// A value written elsewhere goes in as it is, and a long document reaches the sink in pieces as
// it is written, each part whole once flushed.
TEST(JsonTest, VerbatimValuesAndPiecesHandedOn) {
  std::vector<std::string> pieces;
  JsonWriter json([&](std::string_view piece) { pieces.emplace_back(piece); });
  json.BeginArray(JsonLayout::FlushLines);
  json.BeginObject(JsonLayout::Inline);
  json.Key("file").String("a.ZQV");
  json.Key("patch").Verbatim("{\n  \"x\": 1");
  json.MoreVerbatim("\n}");
  json.EndObject();
  json.Flush();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], "[\n{\"file\": \"a.ZQV\", \"patch\": {\n  \"x\": 1\n}}");
  EXPECT_TRUE(json.Text().empty());

  const std::string big(100 * 1024, 'x');
  json.BeginObject(JsonLayout::Inline);
  json.Key("big").Verbatim("\"");
  json.MoreVerbatim(big);
  json.MoreVerbatim("\"");
  json.EndObject();
  json.EndArray();
  ASSERT_EQ(pieces.size(), 3u);  // the big value handed on before its end
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  EXPECT_EQ(whole, pieces[0] + ",\n{\"big\": \"" + big + "\"}\n]\n");
}

// Escapes as the listing always has; invalid UTF-8 never leaves the writer.
TEST(JsonTest, StringsEscapeControlsAndInvalidBytes) {
  struct Case {
    std::string utf8;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"\"\\\n\r\t\x01\x7f", "\"\\\"\\\\\\n\\r\\t\\u0001\\u007F\""},
      {"\xc2\x85 \xc3\xa9", "\"\\u0085 \xc3\xa9\""},
      {"\xe9t\xe9", "\"\\uFFFDt\\uFFFD\""},
      {"\xc2\x9f\xc2\xa0", "\"\\u009F\xc2\xa0\""},
      // One U+FFFD for each byte of a surrogate and of a sequence cut off.
      {"\xed\xa0\x80|\xe2\x82", "\"\\uFFFD\\uFFFD\\uFFFD|\\uFFFD\\uFFFD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::JsonString(c.utf8), c.json);
  }
  EXPECT_TRUE(base::IsValidUtf8("\xc3\xa9"));
  EXPECT_FALSE(base::IsValidUtf8("\xe9"));
  EXPECT_FALSE(base::IsValidUtf8("\xf4\x90\x80\x80"));
}

}  // namespace
