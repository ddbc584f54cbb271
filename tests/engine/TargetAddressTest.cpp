// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/TargetAddress.h"

namespace {

TEST(TargetAddress, ValueAndPointerBytesComeFromTheText) {
  EXPECT_EQ(engine::TargetAddressValue("0x0001E240"), 0x1E240u);
  EXPECT_EQ(engine::TargetAddressValue("0xFFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(engine::TargetAddressValue("0x"), 0u);
  EXPECT_EQ(engine::TargetAddressValue("0x0000012G"), 0x12u);
  EXPECT_EQ(engine::TargetAddressValue("0xG0000012"), 0u);

  using B = std::array<std::uint8_t, 4>;
  EXPECT_EQ(engine::TargetPointerBytes("0x00123456"), (B{0x00, 0x12, 0x34, 0x56}));
  EXPECT_EQ(engine::TargetPointerBytes("0xa1b2C3d4"), (B{0xA1, 0xB2, 0xC3, 0xD4}));
  // A pair ends at its first non-digit; a pair starting with one gives 0.
  EXPECT_EQ(engine::TargetPointerBytes("0x0000012G"), (B{0x00, 0x00, 0x01, 0x02}));
  EXPECT_EQ(engine::TargetPointerBytes("0x1 G2 3 "), (B{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(engine::TargetPointerBytes("0x1234 678"), (B{0x12, 0x34, 0x00, 0x78}));
  EXPECT_EQ(engine::TargetPointerBytes("0x12"), (B{0x12, 0x00, 0x00, 0x00}));
}

TEST(TargetAddress, NormalisesWhatTheUserTyped) {
  struct Case {
    const char* typed;
    const char* normalised;  // nullptr: refused
  } cases[] = {
      {"0x", "0x00000000"},
      {"0Xabc", "0x00000ABC"},
      {"0x1E240", "0x0001E240"},
      {"0x0012345678", "0x12345678"},
      {"0x00000000FFFFFFFF", "0xFFFFFFFF"},
      {"0x123456789", nullptr},
      {"0x12g", nullptr},
      {"0x1 2", nullptr},
      {"0x-1", nullptr},
      {"123456", "0x0001E240"},
      {"16", "0x00000010"},
      {"1e3", "0x000003E8"},
      {"2.5", "0x00000002"},
      {"3.5", "0x00000004"},
      {"0.5", "0x00000000"},
      {"-0.4", "0x00000000"},
      {" 255 ", "0x000000FF"},
      {"+7", "0x00000007"},
      {"4294967295", "0xFFFFFFFF"},
      {"4294967295.5", nullptr},
      // Read as the nearest double first, then rounded: these lie within half a step of the
      // half, so they become the half itself and go to the even neighbour.
      {"2.50000000000000001", "0x00000002"},
      {"1.49999999999999999", "0x00000002"},
      {"4294967295.4999999", nullptr},
      {"4294967295.4999997", "0xFFFFFFFF"},  // beyond half a step: rounds down
      // Exactly half a step (2^-22) below the half is a tie, which goes to the half's even
      // mantissa; the least bit less rounds down.
      {"4294967295.4999997615814208984375", nullptr},
      {"4294967295.4999997615814208984374", "0xFFFFFFFF"},
      {".5e1", "0x00000005"},
      {"1.", "0x00000001"},
      {".", nullptr},
      {"1e", nullptr},
      {"4294967296", nullptr},
      {"1e300", nullptr},
      {"1e400", nullptr},        // too large for a double: refused
      {"1e-400", "0x00000000"},  // too small for a double: 0, as the standard conversion gives
      {"-1e-400", "0x00000000"},
      {"0.000001e-320", "0x00000000"},
      {"12345e-99999", "0x00000000"},
      {"100000e-400", "0x00000000"},
      {"0.0001e310", nullptr},
      {"-1", nullptr},
      {"--1", nullptr},
      {" 0x10", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"1,000", nullptr},
      {"inf", nullptr},
      {"nan", nullptr},
      {"0x1E240 ", nullptr},
      {"12abc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto result = engine::NormaliseTargetAddress(c.typed);
    if (c.normalised) {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, c.normalised);
      EXPECT_EQ(engine::NormaliseTargetAddress(*result), *result);  // stable on a second Go
    } else {
      EXPECT_FALSE(result) << *result;
    }
  }
}

TEST(TargetAddress, FormatKeepsTheLowEightDigits) {
  EXPECT_EQ(engine::FormatAddress(0), "0x00000000");
  EXPECT_EQ(engine::FormatAddress(4194304), "0x00400000");
  EXPECT_EQ(engine::FormatAddress(0x1FFFFFFFFull), "0xFFFFFFFF");
}

}  // namespace
