// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Utf8.h"

namespace base {

Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {Utf8Form::Valid, 1, lead};
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up only code points past U+10FFFF,
  // so no sequence starts with them.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0) return {Utf8Form::BadLead, 1, 0};
  if (text.size() - at < length) return {Utf8Form::CutOff, 1, 0};
  // The lead byte keeps 7 minus length bits. For E2 82 AC the steps give 0x2, then 0x82, then
  // 0x20AC.
  char32_t codePoint = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    // k counts the lead byte and the continuation bytes that passed.
    if ((next & 0xC0) != 0x80) return {Utf8Form::BadContinuation, k, 0};
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // The least code point each length is for: anything below has a shorter form.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, which is below 0x800, and ED A0 80 decodes to the surrogate U+D800;
  // both come back as NoCharacter.
  const bool character = codePoint >= kLeast[length] && codePoint <= 0x10FFFF &&
                         !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
  return {character ? Utf8Form::Valid : Utf8Form::NoCharacter, length, codePoint};
}

}  // namespace base
