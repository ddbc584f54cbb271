// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "patchfile/PatchOpener.h"
#include "support/Fixtures.h"

namespace {

using namespace testing_support;

// Bytes 41 42 FF end "AB"; the next FF ends an empty text; "C" has no terminator, so the third
// read gives nullopt and leaves the offset at the file's end, 5.
TEST(ReadPatchText, ReadsUpToTheTerminatorAndFailsWithoutOne) {
  TempDir dir;
  fileio::ReadStream in(dir.Write("t.zqv", Hex("41 42 FF FF 43")));
  EXPECT_EQ(patchfile::ReadPatchText(in), "AB");
  EXPECT_EQ(in.Offset(), 3u);
  EXPECT_EQ(patchfile::ReadPatchText(in), "");
  EXPECT_EQ(patchfile::ReadPatchText(in), std::nullopt);
  EXPECT_EQ(in.Offset(), 5u);
}

TEST(ReadPatchText, KeepsTheFirst64KiBAndReadsToTheEnd) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  // Lengths either side of 65536 show a text cut to its first 65536 bytes while the stream still
  // passes it whole.
  const Case cases[] = {{65535, 65535}, {65536, 65536}, {65537, 65536}, {200000, 65536}};
  std::vector<std::string> texts;
  Bytes file;
  for (const Case& c : cases) {
    std::string text(c.length, '\0');
    // Values stay below 251, so no byte inside a text is the 0xFF terminator.
    for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>(i % 251);
    const Bytes piece = Text(text);
    file.insert(file.end(), piece.begin(), piece.end());
    texts.push_back(std::move(text));
  }
  file.push_back('Z');

  TempDir dir;
  fileio::ReadStream in(dir.Write("t.zqv", file));
  std::uint64_t behind = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].length);
    auto text = patchfile::ReadPatchText(in);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), cases[i].kept);
    EXPECT_TRUE(*text == texts[i].substr(0, cases[i].kept));
    // Each text takes its length plus its terminator: 65535 + 1 = 65536 after the first.
    behind += cases[i].length + 1;
    EXPECT_EQ(in.Offset(), behind);
  }
  EXPECT_EQ(in.ReadByte(), 'Z');
}

}  // namespace
