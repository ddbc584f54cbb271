// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The undo journal's and the note's byte layouts, and reading them: shared by writing a journal,
// recovering from one and reading one kept as an undo step. Not for use outside the journal.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Checksum.h"
#include "fileio/File.h"

namespace journal::journal_format {

// Layout, every number a little-endian 64-bit word:
//   "ZQVUNDO3", device, inode, old length, new length, span count, path length, birth,
//   modified, the path's bytes,
//   then for each span its offset, its size and its old bytes,
//   then "ZQVUEND1" and a checksum over everything before it.
// `modified` is the file's modification time before the run (File::ModifiedTime), or 0 where it
// could not be told: rolling back puts it back too, so that the file looks as it did.
// A journal is complete exactly when it is as long as its header says and the checksum holds.
// Journals of earlier versions ("ZQVUNDO2" without the modification time, "ZQVUNDO1" without
// the birth either) are still rolled back.
inline constexpr std::array<std::uint8_t, 8> kHeadMagic = {'Z', 'Q', 'V', 'U', 'N', 'D', 'O', '3'};
inline constexpr std::array<std::uint8_t, 8> kHeadMagicV2 = {'Z', 'Q', 'V', 'U',
                                                             'N', 'D', 'O', '2'};
inline constexpr std::array<std::uint8_t, 8> kHeadMagicV1 = {'Z', 'Q', 'V', 'U',
                                                             'N', 'D', 'O', '1'};
inline constexpr std::array<std::uint8_t, 8> kTailMagic = {'Z', 'Q', 'V', 'U', 'E', 'N', 'D', '1'};
inline constexpr std::size_t kHeadWords = 9;
inline constexpr std::size_t kHeadSize = 8 * kHeadWords;
inline constexpr std::size_t kHeadSizeV2 = kHeadSize - 8;
inline constexpr std::size_t kHeadSizeV1 = kHeadSizeV2 - 8;
inline constexpr std::size_t kSpanHeadSize = 16;
inline constexpr std::size_t kTailSize = 16;
inline constexpr const char* kJournalSuffix = ".zqv-journal";

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  return word;
}

inline void Store64(std::uint8_t* p, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// A note in the state folder: "ZQVWHER2", the length of the journal's path, the path, and a
// checksum over everything before it. Notes of earlier versions end in "ZQVWEND1" instead.
inline constexpr std::array<std::uint8_t, 8> kNoteMagic = {'Z', 'Q', 'V', 'W', 'H', 'E', 'R', '2'};
inline constexpr std::array<std::uint8_t, 8> kNoteMagicV1 = {'Z', 'Q', 'V', 'W',
                                                             'H', 'E', 'R', 'E'};
inline constexpr std::array<std::uint8_t, 8> kNoteEndMagic = {'Z', 'Q', 'V', 'W',
                                                              'E', 'N', 'D', '1'};
inline constexpr const char* kNoteSuffix = ".zqv-where";
// No path we write is near this long; a journal or note that says otherwise is not ours.
inline constexpr std::uint64_t kMaxPathLength = std::uint64_t{1} << 20;
// Journals are read through one buffer of this size, so that their size never decides whether
// one can be rolled back.
inline constexpr std::size_t kBufferSize = 256 * 1024;

// Reads a file front to back through a buffer.
class Reader {
 public:
  Reader(fileio::File& file, std::vector<std::uint8_t>& buffer, std::uint64_t at = 0)
      : file_(file), buffer_(buffer), at_(at) {}

  // Hands the next n bytes to take(data, count), in pieces. False when the file could not be
  // read or ended early.
  template <typename Take>
  [[nodiscard]] bool Next(std::uint64_t n, Take take) {
    while (n > 0) {
      if (begin_ == end_ && !Fill()) return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - begin_));
      take(buffer_.data() + begin_, piece);
      begin_ += piece;
      n -= piece;
    }
    return true;
  }

  // The next n bytes into out (or skipped when out is null), added to sum when there is one.
  [[nodiscard]] bool Read(std::uint8_t* out, std::uint64_t n, base::Checksum* sum) {
    return Next(n, [&](const std::uint8_t* data, std::size_t count) {
      if (out) {
        std::memcpy(out, data, count);
        out += count;
      }
      if (sum) sum->Add(data, count);
    });
  }

  std::uint64_t Position() const { return at_ - (end_ - begin_); }

 private:
  [[nodiscard]] bool Fill() {
    auto got = file_.ReadAt(at_, buffer_.data(), buffer_.size());
    if (!got || *got == 0) return false;
    at_ += *got;
    begin_ = 0;
    end_ = *got;
    return true;
  }

  fileio::File& file_;
  std::vector<std::uint8_t>& buffer_;
  std::uint64_t at_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// What reading a journal or a note whole found.
enum class Check {
  Whole,       // complete and intact
  Broken,      // read to its end: its length, magics or checksum disagree
  Unreadable,  // it could not be read (an error, no memory): nothing is known of it
};

// What a whole journal says, without its old bytes.
struct JournalInfo {
  fileio::FileIdentity identity;
  std::uint64_t oldLength = 0;
  std::uint64_t newLength = 0;
  std::int64_t modified = 0;  // the file's modification time before the run; 0 when unknown
  std::string path;
  std::uint64_t spanCount = 0;
  std::uint64_t spansAt = 0;   // where the first span's head lies in the journal
  std::uint64_t checksum = 0;  // the checksum its tail holds, once it proved whole
  // The first span reaching past the larger of the two lengths, if any: [start, end).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> spanBeyond;
};

// Reads the journal front to back in bounded memory and checks it. spanBytes, when given, is
// handed each span's old bytes as they pass, (offset, data, n) in pieces: nothing vouches for
// them unless the journal then proves Whole.
[[nodiscard]] Check CheckJournal(
    fileio::File& journal, std::vector<std::uint8_t>& buffer, JournalInfo& info,
    std::string& system,
    const std::function<void(std::uint64_t, const std::uint8_t*, std::size_t)>& spanBytes = {});

// Cuts or grows the file back to its old length and flushes it: the end of every put-back.
[[nodiscard]] bool CutAndFlush(fileio::File& file, std::uint64_t oldLength, std::int64_t modified);

// Whether path is a name we give journals: beside a file, a hidden name ending in our suffix;
// in the state folder, the name under the file's identity (when one is given). A note that
// names anything else is not ours, and what it names is never read, written or removed.
bool IsJournalName(const std::string& path, const fileio::FileIdentity* identity);

// Reads a note: the path of the journal it names, which must be one of our journals' names for
// the file of that identity.
[[nodiscard]] Check ReadNote(const std::string& notePath, const fileio::FileIdentity* identity,
                             std::string& journalPath);

// The name in the state folder under a file's identity with suffix; empty without a state folder.
std::string StateFolderName(const fileio::FileIdentity& identity, const char* suffix);

}  // namespace journal::journal_format
