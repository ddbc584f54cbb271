// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace patchfile {

// The JSON string literal (quotes included) of a UTF-8 text. Quote, backslash and every control
// character (below U+0020, U+007F, U+0080..U+009F) are escaped, so the literal is also safe to
// print to a terminal; a byte that does not belong to valid UTF-8 becomes U+FFFD, so the result is
// valid JSON whatever the text holds.
std::string JsonString(std::string_view utf8);

// Whether text is well-formed UTF-8 throughout, so that JsonString keeps every byte of it.
bool IsValidUtf8(std::string_view text);

// Writes one JSON document for `info`, indented by two spaces per level, with members in the
// order they are written: the same listing always gives the same bytes, so scripts may compare
// outputs. The caller nests Begin/End calls correctly and names every value inside an object
// with Key first.
class JsonWriter {
 public:
  // Keeps the document, for Text().
  JsonWriter() = default;
  // Hands the document to out a piece at a time as it is written, so a long one is never held
  // whole; lineBreakAtEnd false leaves the line break behind the outermost value out, for a
  // caller that puts the document inside one of its own.
  explicit JsonWriter(std::function<void(std::string_view)> out, bool lineBreakAtEnd = true)
      : sink_(std::move(out)), lineBreakAtEnd_(lineBreakAtEnd) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  JsonWriter& Key(std::string_view name);

  void String(std::string_view utf8);
  void UInt(std::uint64_t value);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();

  // The document so far; ends with a line break once the outermost value is complete. Empty
  // when the writer hands its document on.
  const std::string& Text() const { return out_; }

 private:
  void Hand();
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::function<void(std::string_view)> sink_;
  bool lineBreakAtEnd_ = true;
  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace patchfile
