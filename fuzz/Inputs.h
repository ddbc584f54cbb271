// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a fuzz input is laid out for each target. The seed generator writes the same layout, so
// both sides live here. Every byte string is a valid input: missing bytes read as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzFiles.h"
#include "fileio/FaultPlan.h"

namespace fuzzing {

// Reads bytes from the front of an input; past its end every byte is zero.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  Bytes Rest() {
    Bytes rest(data_ + (pos_ < size_ ? pos_ : size_), data_ + size_);
    pos_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// ---- The opener: one flag byte, then the file's contents. ----

enum class PatchName : std::uint8_t { Lower, Upper, NoDot, WrongExtension };
enum class PatchKind : std::uint8_t { File, File2, Missing, Directory };

struct OpenerInput {
  bool answerNo = false;  // the answer to the unknown-version question
  PatchName name = PatchName::Lower;
  bool romChosen = false;     // a ROM was chosen before the patch
  bool earlierPatch = false;  // another patch was opened before this one
  PatchKind kind = PatchKind::File;
  Bytes contents;

  static OpenerInput Decode(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    OpenerInput input;
    const std::uint8_t flags = in.Byte();
    input.answerNo = flags & 0x01;
    input.name = static_cast<PatchName>((flags >> 1) & 3);
    input.romChosen = flags & 0x08;
    input.earlierPatch = flags & 0x10;
    input.kind = static_cast<PatchKind>((flags >> 5) & 3);
    input.contents = in.Rest();
    return input;
  }

  Bytes Encode() const {
    Bytes out = {static_cast<std::uint8_t>(
        (answerNo ? 0x01 : 0) | static_cast<unsigned>(name) << 1 | (romChosen ? 0x08 : 0) |
        (earlierPatch ? 0x10 : 0) | static_cast<unsigned>(kind) << 5)};
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
  }
};

// ---- The whole run: 17 bytes of set-up, then the patch body. ----

enum class RomKind : std::uint8_t { File, File2, Empty, Unopenable };

// What the user picks in an insert-file dialog.
enum class Pick : std::uint8_t {
  SmallFile,
  EmptyFile,
  MissingFile,
  Cancel,
  TheRom,
  Directory,
  LargerFile,
  ThePatch,
};

inline constexpr std::size_t kPickCount = 10;

// ROM size codes from this one on mean multiples of kLargeRomStep bytes (up to about 260 KiB).
inline constexpr unsigned kLargeRomCode = 0xF0;
inline constexpr std::uint32_t kLargeRomStep = 16411;

// Characters a hand-typed target address may hold after Go kept them: digits of either case,
// blanks and other characters that end the number.
inline constexpr char kAddressAlphabet[33] = "0123456789ABCDEFabcdef Gg-x.+Zz\t";

struct RunInput {
  std::uint8_t version = 1;     // 0 or 1
  bool unknownVersion = false;  // version 1 given as a version byte above 1, accepted
  RomKind rom = RomKind::File;
  bool romIsDirectory = false;  // for Unopenable: a directory named like a ROM, else missing
  bool staleSlots = false;      // slots 1..16 hold offsets from an earlier run
  bool keptDialog = false;      // the insert dialog holds a title and filter from earlier
  bool typedAddress = false;    // the address text holds non-digit characters
  std::uint32_t address = 0;    // below 1 MiB, so ROM files stay small
  std::array<std::uint8_t, 5> typed{};  // indexes into kAddressAlphabet
  // Mostly below 4 KiB; one size code in sixteen gives a ROM of several 64 KiB pages whose
  // length is no multiple of anything, so reads across page borders and a partial last page
  // are met.
  std::uint32_t romSize = 0;
  std::uint8_t romSeed = 0;
  std::array<Pick, kPickCount> picks{};
  std::uint16_t recordAreaEnd = 0;  // version 0 header values, 0..32767
  std::uint16_t dataLength = 0;
  // A fault injected into the ROM's write-back: one step of it fails, or the process "dies"
  // there. Byte 0 is no plan at all; otherwise its low seven bits are the step (0: nothing
  // fails, the steps are only counted) and its top bit makes the failure a crash.
  std::optional<fileio::FaultPlan> fault;
  Bytes body;

  static RunInput Decode(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    RunInput input;
    const std::uint8_t flags = in.Byte();
    input.version = flags & 0x01;
    input.unknownVersion = input.version == 1 && (flags & 0x02);
    input.rom = static_cast<RomKind>((flags >> 2) & 3);
    input.romIsDirectory = flags & 0x10;
    input.staleSlots = flags & 0x20;
    input.keptDialog = flags & 0x40;
    input.typedAddress = flags & 0x80;
    std::array<std::uint8_t, 5> a{};
    for (auto& b : a) b = in.Byte();
    input.address = (std::uint32_t{a[0]} << 16 | std::uint32_t{a[1]} << 8 | a[2]) & 0xFFFFF;
    for (std::size_t i = 0; i < a.size(); ++i) input.typed[i] = a[i] & 31;
    const std::uint8_t sizeCode = in.Byte();
    input.romSize =
        sizeCode < kLargeRomCode ? sizeCode * 16u : (sizeCode - kLargeRomCode + 1u) * kLargeRomStep;
    input.romSeed = in.Byte();
    std::uint32_t picks = 0;
    for (int i = 0; i < 4; ++i) picks = picks << 8 | in.Byte();
    for (std::size_t i = 0; i < kPickCount; ++i) {
      input.picks[i] = static_cast<Pick>((picks >> (3 * i)) & 7);
    }
    const std::uint8_t r0 = in.Byte(), r1 = in.Byte(), d0 = in.Byte(), d1 = in.Byte();
    input.recordAreaEnd = static_cast<std::uint16_t>((r0 & 0x7F) << 8 | r1);
    input.dataLength = static_cast<std::uint16_t>((d0 & 0x7F) << 8 | d1);
    if (const std::uint8_t step = in.Byte()) {
      input.fault = fileio::FaultPlan{step & 0x7Fu, step & 0x80 ? fileio::FaultPlan::Mode::Crash
                                                                : fileio::FaultPlan::Mode::Fail};
    }
    input.body = in.Rest();
    return input;
  }

  // The inverse of Decode for the fields a seed sets (address in digits form).
  Bytes Encode() const {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>((version & 1) | (unknownVersion ? 0x02 : 0) |
                                            static_cast<unsigned>(rom) << 2 |
                                            (romIsDirectory ? 0x10 : 0) | (staleSlots ? 0x20 : 0) |
                                            (keptDialog ? 0x40 : 0) | (typedAddress ? 0x80 : 0)));
    if (typedAddress) {
      for (auto t : typed) out.push_back(t);
    } else {
      out.push_back(static_cast<std::uint8_t>(address >> 16));
      out.push_back(static_cast<std::uint8_t>(address >> 8));
      out.push_back(static_cast<std::uint8_t>(address));
      out.push_back(0);
      out.push_back(0);
    }
    out.push_back(romSize < kLargeRomCode * 16u
                      ? static_cast<std::uint8_t>(romSize / 16)
                      : static_cast<std::uint8_t>(romSize / kLargeRomStep - 1 + kLargeRomCode));
    out.push_back(romSeed);
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < kPickCount; ++i) {
      packed |= static_cast<std::uint32_t>(picks[i]) << (3 * i);
    }
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(packed >> shift));
    out.push_back(static_cast<std::uint8_t>(recordAreaEnd >> 8));
    out.push_back(static_cast<std::uint8_t>(recordAreaEnd));
    out.push_back(static_cast<std::uint8_t>(dataLength >> 8));
    out.push_back(static_cast<std::uint8_t>(dataLength));
    if (!fault) {
      out.push_back(0);
    } else {
      const bool crash = fault->mode == fileio::FaultPlan::Mode::Crash || fault->at == 0;
      out.push_back(static_cast<std::uint8_t>((fault->at & 0x7F) | (crash ? 0x80 : 0)));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  // The text Go would have left in OffsetT.
  std::string AddressText() const {
    if (typedAddress) {
      // Three leading zeros keep the value below 1 MiB whatever follows.
      std::string text = "0x000";
      for (auto t : typed) text += kAddressAlphabet[t];
      return text;
    }
    static const char* kDigits = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(address >> shift) & 0xF];
    return text;
  }
};

}  // namespace fuzzing
