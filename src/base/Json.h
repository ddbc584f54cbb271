// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one JSON writer of the program: every JSON document it prints or hands on (zqv-patch's
// results, the patch listing, the web page's layout table, form rules and file dialog filters)
// is written here, so that strings are escaped one way everywhere. Only the standard library:
// the web page and the command line both link it.
namespace base {

// The JSON string literal (quotes included) of a UTF-8 text. Quote, backslash and every control
// character (below U+0020, U+007F, U+0080..U+009F) are escaped, so the literal is also safe to
// print to a terminal; a byte that does not belong to valid UTF-8 becomes U+FFFD, so the result is
// valid JSON whatever the text holds.
std::string JsonString(std::string_view utf8);

// Whether text is well-formed UTF-8 throughout (as base/Utf8.h reads it), so that JsonString
// keeps every byte of it.
bool IsValidUtf8(std::string_view text);

// How the members of one object or array are laid out. Scripts compare outputs byte for byte,
// so each document keeps the layout it has always had.
enum class JsonLayout {
  Lines,       // each member on a line of its own, indented two spaces per open level
  FlushLines,  // each member on a line of its own, not indented
  Inline,      // on one line: ", " between members, ": " after keys
  Compact,     // on one line without blanks: "," and ":"
};

// Writes one JSON document, with members in the order they are written: the same values always
// give the same bytes. The caller nests Begin/End calls correctly and names every value inside
// an object with Key first.
class JsonWriter {
 public:
  // Keeps the document, for Text().
  JsonWriter() = default;
  // lineBreakAtEnd false leaves the line break behind the outermost value out, for a caller
  // that puts the document inside one of its own or wants none.
  explicit JsonWriter(bool lineBreakAtEnd) : lineBreakAtEnd_(lineBreakAtEnd) {}
  // Hands the document to out a piece at a time as it is written, so a long one is never held
  // whole.
  explicit JsonWriter(std::function<void(std::string_view)> out, bool lineBreakAtEnd = true)
      : sink_(std::move(out)), lineBreakAtEnd_(lineBreakAtEnd) {}

  void BeginObject(JsonLayout layout = JsonLayout::Lines);
  void EndObject();
  void BeginArray(JsonLayout layout = JsonLayout::Lines);
  void EndArray();
  JsonWriter& Key(std::string_view name);

  void String(std::string_view utf8);
  void UInt(std::uint64_t value);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();
  // A string, or null for an empty text.
  void StringOrNull(std::string_view utf8);

  // A value written elsewhere as JSON, taken as it is: Verbatim starts it where a value goes,
  // and MoreVerbatim adds to it, for a value that comes in pieces.
  void Verbatim(std::string_view json);
  void MoreVerbatim(std::string_view json);

  // Hands what is held to the sink now, so that a reader sees each part whole as it is done.
  void Flush() { Hand(); }

  // The document so far; ends with a line break once the outermost value is complete (unless
  // lineBreakAtEnd is false). Empty when the writer hands its document on.
  const std::string& Text() const { return out_; }

 private:
  struct Level {
    JsonLayout layout;
    bool empty;  // nothing written in it yet
  };
  void Hand();
  void BeforeValue();
  void Open(char bracket, JsonLayout layout);
  void Close(char bracket);
  void NewLine(const Level& level, std::size_t depth);

  std::function<void(std::string_view)> sink_;
  bool lineBreakAtEnd_ = true;
  std::string out_;
  std::vector<Level> levels_;  // the objects and arrays open, outermost first
  bool afterKey_ = false;
};

}  // namespace base
