// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the commands check of the files they are given before they touch them: names first, so
// that nothing is opened for a call that cannot run, then whether the ROM can be used at all.
namespace app {

// A patch is named .ZQV, in any case.
bool IsPatchName(std::string_view path);

// What a file given as a ROM to change is.
enum class RomKind {
  Plain,        // named .bin, .md or .gen, and no interleaved image
  Interleaved,  // an interleaved (.smd) image, whatever its name: a patch would scramble it
  NotRom,       // neither
};

// The interleaved layout is told by the file's bytes, and comes first: an interleaved image
// named .bin is still one.
RomKind KindOfRom(const std::string& path);

// Why a ROM cannot be used.
struct RomProblem {
  enum class Kind {
    CannotOpen,    // it cannot be opened as the call needs it (missing, a folder, read-only)
    NotPlainFile,  // a device, a FIFO or the like
  };
  Kind kind = Kind::CannotOpen;
  bool writing = false;  // CannotOpen: it was to be opened for writing
  std::string system;    // CannotOpen: the system's words, or empty
};

// Why the ROM cannot be used for a call that reads it, or writes it when `writing`; nothing when
// it can.
std::optional<RomProblem> CheckRom(const std::string& path, bool writing);

}  // namespace app
