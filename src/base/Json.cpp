// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Json.h"

#include <algorithm>

#include "base/Hex.h"
#include "base/Utf8.h"

namespace base {
namespace {

// Control characters, C1 ones included, would act on a terminal the text is printed to.
void AppendEscape(std::string& out, char32_t codePoint) {
  out += "\\u";
  AppendHexDigits(out, codePoint, 4);
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out;
  // This is exact for plain text, which gains only its two quotes; escapes make the string grow
  // past it.
  out.reserve(utf8.size() + 2);
  out += '"';
  // Keys and most values are plain ASCII: taken whole, without a look at each character's class.
  const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
    // Bytes from 0x80 up fail this test whether char is signed or not, so any non-ASCII text takes
    // the path below.
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out += utf8;
    out += '"';
    return out;
  }
  std::size_t at = 0;
  while (at < utf8.size()) {
    const Utf8Sequence sequence = DecodeUtf8(utf8, at);
    if (sequence.form != Utf8Form::Valid) {
      out += "\\uFFFD";  // for each byte that is no UTF-8
      // Every byte of a broken sequence gets its own U+FFFD: after the lead byte, each
      // continuation byte left over is read as a bad lead on the next pass.
      ++at;
      continue;
    }
    if (sequence.length > 1) {
      if (sequence.codePoint < 0xA0) {
        AppendEscape(out, sequence.codePoint);  // U+0080..U+009F
      } else {
        out.append(utf8, at, sequence.length);
      }
      at += sequence.length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(utf8[at]);
    ++at;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          AppendEscape(out, byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, at);
    if (sequence.form != Utf8Form::Valid) return false;
    at += sequence.length;
  }
  return true;
}

void JsonWriter::Hand() {
  // Without a sink the text stays in out_ for Text(), and an empty buffer is never handed on.
  if (!sink_ || out_.empty()) return;
  sink_(out_);
  out_.clear();
}

void JsonWriter::NewLine(const Level& level, std::size_t depth) {
  out_ += '\n';
  // FlushLines breaks the line but adds no indent.
  if (level.layout == JsonLayout::Lines) out_.append(2 * depth, ' ');
}

void JsonWriter::BeforeValue() {
  // Handed on in pieces of this size: few calls, and little held at any time.
  constexpr std::size_t kPiece = 64 * 1024;
  if (out_.size() >= kPiece) Hand();
  // A value after a key follows its colon directly, with no separator or line break.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // The outermost value has nothing before it to separate it from.
  if (levels_.empty()) return;
  Level& level = levels_.back();
  const bool first = level.empty;
  level.empty = false;
  switch (level.layout) {
    case JsonLayout::Lines:
    case JsonLayout::FlushLines:
      if (!first) out_ += ',';
      // A member's depth is the number of levels open, so the members of the outermost object are
      // indented two spaces.
      NewLine(level, levels_.size());
      break;
    case JsonLayout::Inline:
      if (!first) out_ += ", ";
      break;
    case JsonLayout::Compact:
      if (!first) out_ += ',';
      break;
  }
}

void JsonWriter::Open(char bracket, JsonLayout layout) {
  // The separator belongs to the enclosing level, so it is written before the new level is pushed.
  BeforeValue();
  out_ += bracket;
  levels_.push_back({layout, true});
}

void JsonWriter::Close(char bracket) {
  // An open level is required here: End calls must match Begin calls.
  const Level level = levels_.back();
  levels_.pop_back();
  // An empty object or array stays on one line, as "{}" with no break inside.
  if (!level.empty &&
      (level.layout == JsonLayout::Lines || level.layout == JsonLayout::FlushLines)) {
    // The depth is taken after the pop, which puts the bracket at its parent's indent and the
    // outermost one at column 0.
    NewLine(level, levels_.size());
  }
  out_ += bracket;
  if (levels_.empty()) {
    if (lineBreakAtEnd_) out_ += '\n';
    // Once the document is complete, whatever is still held is handed on, whatever its size.
    Hand();
  }
}

void JsonWriter::BeginObject(JsonLayout layout) {
  Open('{', layout);
}
void JsonWriter::EndObject() {
  Close('}');
}
void JsonWriter::BeginArray(JsonLayout layout) {
  Open('[', layout);
}
void JsonWriter::EndArray() {
  Close(']');
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonString(name);
  // The separator follows the layout of the object the key is in: "key":1 in Compact, and "key": 1
  // everywhere else, including outside any object.
  out_ += levels_.empty() || levels_.back().layout != JsonLayout::Compact ? ": " : ":";
  afterKey_ = true;
  return *this;
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  out_ += JsonString(utf8);
}

void JsonWriter::StringOrNull(std::string_view utf8) {
  if (utf8.empty()) {
    Null();
  } else {
    String(utf8);
  }
}

void JsonWriter::UInt(std::uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Verbatim(std::string_view json) {
  BeforeValue();
  out_ += json;
}

void JsonWriter::MoreVerbatim(std::string_view json) {
  // No separator is written, because this text continues the value that Verbatim began.
  out_ += json;
  constexpr std::size_t kPiece = 64 * 1024;
  if (out_.size() >= kPiece) Hand();
}

}  // namespace base
