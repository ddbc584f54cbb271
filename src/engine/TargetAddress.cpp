// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TargetAddress.h"

#include <algorithm>
#include <cstdio>

#include "base/Hex.h"

namespace engine {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::optional<std::string> NormaliseHex(std::string_view digits) {
  std::size_t firstSignificant = 0;
  for (char c : digits) {
    if (HexDigit(c) < 0) return std::nullopt;
  }
  while (firstSignificant < digits.size() && digits[firstSignificant] == '0') ++firstSignificant;
  if (digits.size() - firstSignificant > 8) return std::nullopt;
  std::string out = "0x00000000";
  std::string_view kept = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out[out.size() - kept.size() + i] = AsciiUpper(kept[i]);
  }
  return out;
}

// A decimal number as typed: its digits without the point, and the power of ten of the last of
// them. "12.5e3" gives "125" and 2 (125 * 10^2).
struct Decimal {
  std::string_view digits;  // the mantissa's digits, the point taken out (see `skip`)
  std::size_t point = 0;    // how many of them stand before the point
  long long exponent = 0;   // the exponent written after e or E, capped far beyond any double
};

// The grammar of the standard text-to-number conversion, without its sign, "inf" and "nan"
// (which are no address): digits with at most one point and at least one digit, then optionally
// e or E, a sign and digits. Nothing else may follow.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  Decimal number;
  std::size_t i = 0;
  std::size_t digitCount = 0;
  std::optional<std::size_t> pointAt;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digitCount;
    } else if (c == '.' && !pointAt) {
      pointAt = i;
    } else {
      break;
    }
  }
  if (digitCount == 0) return std::nullopt;
  number.digits = text.substr(0, i);
  number.point = pointAt.value_or(i);
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      // The cap keeps the sum from wrapping; such a number is 0 or refused either way.
      number.exponent = std::min(number.exponent * 10 + (text[i] - '0'), 1000000000LL);
    }
    if (negative) number.exponent = -number.exponent;
  }
  return number;
}

// The digit of `number` standing for 10^power (0 where it has none).
int DigitAt(const Decimal& number, long long power) {
  // The digit at index k (points not counted) stands for 10^(point - 1 - k + exponent).
  const long long index = static_cast<long long>(number.point) - 1 + number.exponent - power;
  if (index < 0) return 0;
  // Skip over the point, which has a place in `digits` but no weight.
  long long at = index;
  if (number.point < number.digits.size() && at >= static_cast<long long>(number.point)) ++at;
  if (at >= static_cast<long long>(number.digits.size())) return 0;
  return number.digits[static_cast<std::size_t>(at)] - '0';
}

// Compares the fraction of `number` (its digits below 10^0) with 0.5 + sign * 2^-bits, exactly:
// negative when the fraction is smaller, 0 when equal, positive when larger.
int CompareFraction(const Decimal& number, int sign, int bits) {
  // 2^-bits has exactly `bits` decimal places: 5^bits, written with `bits` digits.
  std::array<int, 64> step{};
  step[63] = 1;
  for (int b = 0; b < bits; ++b) {
    int carry = 0;
    for (int k = 63; k >= 0; --k) {
      const int product = step[k] * 5 + carry;
      step[k] = product % 10;
      carry = product / 10;
    }
  }
  // threshold[k] is the digit for 10^-(k + 1).
  std::array<int, 64> threshold{};
  for (int k = 0; k < bits; ++k) threshold[k] = step[64 - bits + k];
  std::array<int, 64> half{};
  half[0] = 5;
  if (sign > 0) {
    int carry = 0;
    for (int k = 63; k >= 0; --k) {
      const int sum = half[k] + threshold[k] + carry;
      threshold[k] = sum % 10;
      carry = sum / 10;
    }
  } else {
    int borrow = 0;
    for (int k = 63; k >= 0; --k) {
      int difference = half[k] - threshold[k] - borrow;
      borrow = difference < 0 ? 1 : 0;
      threshold[k] = difference + 10 * borrow;
    }
  }
  for (long long k = 0; k < 64; ++k) {
    const int digit = DigitAt(number, -(k + 1));
    if (digit != threshold[static_cast<std::size_t>(k)]) {
      return digit < threshold[static_cast<std::size_t>(k)] ? -1 : 1;
    }
  }
  // The threshold has no more places; any further non-zero digit makes the fraction larger.
  const long long lowest =
      number.exponent - static_cast<long long>(number.digits.size() - number.point) - 1;
  for (long long power = -65; power >= lowest - 1; --power) {
    if (DigitAt(number, power) != 0) return 1;
  }
  return 0;
}

// The number rounded to a whole one as the standard conversion and rounding do it: first to the
// nearest double (ties to even), then to the nearest whole number (halves to even). Without
// floating point, so every build reads the same text the same way whatever its library offers.
// Nothing when that is above 4294967295.
std::optional<std::uint64_t> RoundDecimal(const Decimal& number) {
  // The power of ten of the first significant digit.
  const std::size_t first = number.digits.find_first_not_of("0.");
  if (first == std::string_view::npos) return 0;  // all zeros
  const long long power = (first < number.point ? static_cast<long long>(number.point - first) - 1
                                                : -static_cast<long long>(first - number.point)) +
                          number.exponent;
  if (power >= 10) return std::nullopt;  // 10^10 and above
  if (power < -1) return 0;              // below 0.1: far from one half whatever the rounding
  std::uint64_t whole = 0;
  for (long long p = 9; p >= 0; --p) whole = whole * 10 + static_cast<unsigned>(DigitAt(number, p));
  // Whole + 0.5 is a double with an even last bit of its mantissa, so every number within half
  // of its neighbours' distance becomes exactly that half, and then the even whole number. Those
  // distances are 2^(e-52) with 2^e <= whole; below 0.5, a power of two, they halve.
  int aboveBits = 54;
  int belowBits = 55;
  if (whole > 0) {
    int e = 0;
    while ((whole >> (e + 1)) != 0) ++e;
    aboveBits = belowBits = 53 - e;
  }
  std::uint64_t rounded = whole;
  if (CompareFraction(number, 1, aboveBits) > 0) {
    rounded = whole + 1;
  } else if (CompareFraction(number, -1, belowBits) >= 0) {
    rounded = whole % 2 == 0 ? whole : whole + 1;
  }
  if (rounded > 4294967295u) return std::nullopt;
  return rounded;
}

std::optional<std::string> NormaliseDecimal(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The point is always ".", whatever the user's locale says.
  const auto number = ParseDecimal(text);
  if (!number) return std::nullopt;
  const auto rounded = RoundDecimal(*number);
  if (!rounded) return std::nullopt;
  // A negative number is refused unless it rounds to 0.
  if (negative && *rounded != 0) return std::nullopt;
  return FormatAddress(*rounded);
}

}  // namespace

std::uint64_t TargetAddressValue(std::string_view text) {
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) break;  // longer than any address Go writes
  }
  return value;
}

std::array<std::uint8_t, 4> TargetPointerBytes(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t pair = 0; pair < 4; ++pair) {
    int value = 0;
    for (std::size_t i = 2 + pair * 2; i < 4 + pair * 2 && i < text.size(); ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) break;
      value = value * 16 + digit;
    }
    bytes[pair] = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

std::string FormatAddress(std::uint64_t value) {
  return base::Hex(value & 0xFFFFFFFFu, 8);
}

std::optional<std::string> NormaliseTargetAddress(std::string_view typed) {
  if (typed.size() >= 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) {
    return NormaliseHex(typed.substr(2));
  }
  return NormaliseDecimal(typed);
}

}  // namespace engine
