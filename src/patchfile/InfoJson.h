// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patchfile {

// The JSON string literal (quotes included) of a UTF-8 text. Quote, backslash and every control
// character (below U+0020, U+007F, U+0080..U+009F) are escaped, so the literal is also safe to
// print to a terminal; a byte that does not belong to valid UTF-8 becomes U+FFFD, so the result is
// valid JSON whatever the text holds.
std::string JsonString(std::string_view utf8);

// Writes one JSON document for `info`, indented by two spaces per level, with members in the
// order they are written: the same listing always gives the same bytes, so scripts may compare
// outputs. The caller nests Begin/End calls correctly and names every value inside an object
// with Key first.
class JsonWriter {
 public:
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

  // The document so far; ends with a line break once the outermost value is complete.
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace patchfile
