// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/TargetAddress.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace engine {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

// Whether a decimal number that from_chars found out of range is below 1 in magnitude (so it
// underflowed) rather than above any double: the power of ten of its first significant digit,
// plus its exponent.
bool IsTiny(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // all zeros
  const long long power = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (e < number.size()) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      digits.remove_prefix(1);
    }
    // from_chars accepted the number, so these are digits; the cap keeps the sum from wrapping.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  return power + exponent < 0;
}

std::optional<std::string> NormaliseDecimal(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes a minus sign of its own; one sign is all we allow.
  if (!text.empty() && text.front() == '-') return std::nullopt;
  // from_chars is locale-independent: "." is the decimal point whatever the user's settings.
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::general);
  // A number too small for a double is 0, as the standard conversions make it; only one too
  // large is refused.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size() &&
      IsTiny(text)) {
    value = 0;
    error = std::errc();
  }
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  if (negative) value = -value;
  double rounded = std::nearbyint(value);  // the default rounding mode: half to even
  if (rounded < 0 || rounded > 4294967295.0) return std::nullopt;
  return FormatAddress(static_cast<std::uint64_t>(rounded));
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
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

std::optional<std::string> NormaliseTargetAddress(std::string_view typed) {
  if (typed.size() >= 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) {
    return NormaliseHex(typed.substr(2));
  }
  return NormaliseDecimal(typed);
}

}  // namespace engine
