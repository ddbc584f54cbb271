// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunModel.h"

#include <algorithm>
#include <cstdio>

#include "base/Text.h"

namespace fuzzing {
namespace {

// The value of one hex digit, or -1. Both address readers stop there.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Model {
 public:
  explicit Model(ModelRun& m) : m_(m) {}

  // Even with no ROM open, the whole patch is still walked, so the texts, prompts and failures all
  // show.
  void Run() {
    m_.errorPending = false;
    m_.insertPos = static_cast<std::int64_t>(TargetValue());
    // Slot 0 counts insert dialogs; the other slots keep their earlier offsets.
    m_.slots[0] = 0;
    romOpen_ = m_.rom.has_value();
    m_.romLength = romOpen_ ? m_.rom->size() : 0;
    if (!romOpen_) Fail();
    pos_ = static_cast<std::uint64_t>(m_.bodyStart);

    if (m_.formatVersion == 0) {
      // For example, recordAreaEnd 100 and bodyStart 20 give 78 bytes of records.
      Records(m_.recordAreaEnd - m_.bodyStart - 2);
      Data(m_.dataLength);
    } else {
      // The first instruction always runs; then the stream goes on while two or more bytes
      // are left.
      do {
        const std::uint64_t at = pos_;
        if (auto opcode = Byte()) {
          Instruction(*opcode, at);
        } else {
          Fail();
        }
      } while (pos_ + 1 < m_.patch.size());
    }
  }

 private:
  void Fail() { m_.errorPending = true; }

  // ---- The patch: read forward; a read past the end takes the rest and fails. ----
  std::optional<std::uint8_t> Byte() {
    if (pos_ < m_.patch.size()) return m_.patch[pos_++];
    // After a failed read, pos_ sits at the patch end, so every loop condition ends.
    pos_ = std::max<std::uint64_t>(pos_, m_.patch.size());
    return std::nullopt;
  }
  bool Take(std::size_t n, Bytes& out) {
    const std::uint64_t left = pos_ < m_.patch.size() ? m_.patch.size() - pos_ : 0;
    if (left < n) {
      // A short take consumes the remaining bytes without returning them.
      pos_ = std::max<std::uint64_t>(pos_, m_.patch.size());
      return false;
    }
    out.assign(m_.patch.begin() + static_cast<std::ptrdiff_t>(pos_),
               m_.patch.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  std::optional<std::string> Text() {
    std::string text;
    while (auto b = Byte()) {
      if (*b == 0xFF) return text;
      text += static_cast<char>(*b);
    }
    return std::nullopt;
  }

  // ---- The ROM: a current offset and the bytes written; a closed ROM refuses both. ----
  bool Move(std::uint64_t offset) {
    if (!romOpen_) {
      Fail();
      return false;
    }
    romPos_ = offset;
    return true;
  }
  void Write(const Bytes& bytes) {
    if (!romOpen_) {
      Fail();
      return;
    }
    // The offset advances with each byte, and the length grows only when a byte lands past it.
    for (std::uint8_t b : bytes) m_.written.Write(romPos_++, b);
    m_.romLength = std::max(m_.romLength, romPos_);
  }

  // ---- The target address text. ----
  std::uint64_t TargetValue() const {
    std::uint64_t value = 0;
    // Starts after the two-character prefix and stops at the first non-hex character. For example,
    // "0x00012345" gives 0x12345 and "0x000Gg" gives 0.
    for (std::size_t i = 2; i < m_.target.size() && Hex(m_.target[i]) >= 0; ++i) {
      value = value * 16 + static_cast<std::uint64_t>(Hex(m_.target[i]));
    }
    return value;
  }
  Bytes Pointer() const {
    Bytes pointer;
    // Four bytes from the digit pairs at fixed positions 2, 4, 6 and 8. A pair cut short keeps
    // what it read, so "0x00012345" gives 00 01 23 45.
    for (std::size_t first = 2; first <= 8; first += 2) {
      int value = 0;
      for (std::size_t i = first; i < first + 2 && i < m_.target.size() && Hex(m_.target[i]) >= 0;
           ++i) {
        value = value * 16 + Hex(m_.target[i]);
      }
      pointer.push_back(static_cast<std::uint8_t>(value));
    }
    return pointer;
  }

  // ---- The operations. ----
  void Records(std::int64_t length) {
    // The loop is a do-while, so at least one record is read even when length is zero or negative.
    const std::int64_t end = static_cast<std::int64_t>(pos_) + length;
    Bytes bytes;
    do {
      auto first = Byte();
      if (!first) {
        Fail();
        return;
      }
      // In version 0, 0xFF starts a pointer record: three address bytes, then the target pointer
      // written there.
      if (*first == 0xFF && m_.formatVersion != 0) continue;  // a one-byte record that does nothing
      if (*first == 0xFF) {
        if (!Take(3, bytes)) {
          Fail();
          return;
        }
        if (Move(std::uint64_t{bytes[0]} << 16 | std::uint64_t{bytes[1]} << 8 | bytes[2]))
          Write(Pointer());
        continue;
      }
      if (!Take(4, bytes)) {
        Fail();
        return;
      }
      const std::uint64_t address =
          std::uint64_t{*first} << 16 | std::uint64_t{bytes[0]} << 8 | bytes[1];
      // The two count bytes are added, not joined. For example, 0xFF and 0x01 give 256.
      const std::size_t count = std::size_t{bytes[2]} + bytes[3];
      // Moving before the take means a closed ROM still consumes the record's bytes and goes on
      // with the next record.
      const bool moved = Move(address);
      if (!Take(count, bytes)) {
        Fail();
        return;
      }
      if (moved && count > 0) Write(bytes);
    } while (static_cast<std::int64_t>(pos_) < end);
  }

  void Data(std::int64_t length) {
    const bool moved = Move(static_cast<std::uint64_t>(m_.insertPos));
    Bytes bytes;
    // A negative length takes nothing. The insert position advances only past bytes actually
    // written.
    if (!Take(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), bytes)) {
      Fail();
      return;
    }
    if (moved && !bytes.empty()) {
      Write(bytes);
      m_.insertPos += static_cast<std::int64_t>(bytes.size());
    }
  }

  void Reserve(int slot) {
    // The ROM is closed from the start, so Fail already happened; reserving stays silent.
    if (!romOpen_) return;  // no current offset to take
    m_.slots[slot] = static_cast<std::int64_t>(romPos_);
    reserved_[slot] = true;
    // The slot keeps where the four-byte pointer goes, and inserted data starts after it.
    m_.insertPos = static_cast<std::int64_t>(romPos_) + 4;
  }

  void Insert() {
    if (auto title = Text()) {
      m_.dialogTitle = base::DecodeWindows1252(*title);
      if (auto filter = Text()) {
        m_.dialogFilter = base::DecodeWindows1252(*filter);
      } else {
        Fail();
      }
    } else {
      Fail();
    }
    const std::string all = "*.*";
    // For example, "ROM|*.bin|*.*" becomes "ROM|*.bin|All files|*.*".
    if (m_.dialogFilter.size() >= 3 && m_.dialogFilter.ends_with(all)) {
      m_.dialogFilter.replace(m_.dialogFilter.size() - 3, 3, "All files|*.*");
    }
    m_.shown.push_back({ModelPrompt::Kind::OpenFile, m_.dialogTitle, {}, m_.dialogFilter});
    std::optional<std::string> chosen;
    // Dialogs beyond the scripted answers count as cancelled.
    if (dialogs_ < m_.answers.size()) chosen = m_.answers[dialogs_];
    ++dialogs_;

    // The slot counter advances before the cancel check, so a skipped file still uses up a slot.
    // After 16 it wraps to 1.
    m_.slots[0] = m_.slots[0] == 16 ? 1 : m_.slots[0] + 1;
    if (!chosen) {
      m_.shown.push_back({ModelPrompt::Kind::Message, "Information", "File skipped.", {}});
      return;
    }
    const auto slot = static_cast<std::size_t>(m_.slots[0]);
    const auto contents = m_.contentsOf(*chosen);
    // An unreadable choice fails, but the pointer below is still written when its slot was
    // reserved.
    if (!contents) Fail();
    const auto start = static_cast<std::uint64_t>(m_.insertPos);
    if (Move(start) && contents && !contents->empty()) {
      Write(*contents);
      m_.insertPos += static_cast<std::int64_t>(contents->size());
    }
    if (!reserved_[slot]) {
      Fail();  // a slot from no reservation of this run is never written through
      return;
    }
    Move(static_cast<std::uint64_t>(m_.slots[slot]));
    if (start > 0xFFFFFFFFu) {
      Fail();
      return;
    }
    // Big-endian. For example, start 0x12345 writes 00 01 23 45.
    Write({static_cast<std::uint8_t>(start >> 24), static_cast<std::uint8_t>(start >> 16),
           static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)});
  }

  void Table(int count) {
    Bytes entry;
    for (int i = 0; i < count; ++i) {
      if (!Take(3, entry)) {
        Fail();
        return;
      }
      if (Move(std::uint64_t{entry[0]} << 16 | std::uint64_t{entry[1]} << 8 | entry[2]))
        Write(Pointer());
    }
  }

  void Instruction(std::uint8_t opcode, std::uint64_t at) {
    if (opcode == 0x00) {
      Insert();
    } else if (opcode >= 0x40 && opcode <= 0x4F) {
      // Opcodes 0x40 to 0x4F reserve slots 1 to 16.
      Reserve(opcode - 0x3F);
    } else if (opcode == 0x80 || opcode == 0x81) {
      auto high = Byte();
      auto low = high ? Byte() : std::nullopt;
      if (!low || *high >= 0x80) {
        Fail();
        return;
      }
      const std::int64_t length = *high * 256 + *low;
      if (opcode == 0x80) {
        Records(length);
      } else {
        Data(length);
      }
    } else if (opcode >= 0xF0) {
      // Opcodes 0xF0 to 0xFF read 1 to 16 table entries.
      Table(opcode - 0xEF);
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown instruction: 0x%02X at 0x%08llX", opcode,
                    static_cast<unsigned long long>(at));
      // An unknown opcode only shows a message, without setting the error. For example: "Unknown
      // instruction: 0x20 at 0x0000001C".
      m_.shown.push_back({ModelPrompt::Kind::Message, "Error", text, {}});
    }
  }

  ModelRun& m_;
  std::uint64_t pos_ = 0;
  bool romOpen_ = false;
  std::uint64_t romPos_ = 0;
  std::array<bool, 17> reserved_{};
  std::size_t dialogs_ = 0;
};

}  // namespace

// Only the written bytes and prompts are cleared. Slots, dialog texts and the other inputs carry
// over, while the reservations start empty for each run.
void ModelRun::Run() {
  written.Clear();
  shown.clear();
  Model(*this).Run();
}

}  // namespace fuzzing
