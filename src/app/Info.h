// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Prompts.h"

// What `zqv-patch info` says of a file: a patch's header and the instructions a run would
// execute, a ROM's header and checksum. Nothing is written to the files described, save the
// roll-back of a run cut short on a ROM.
namespace app {

enum class InfoKind {
  Patch,    // named .ZQV
  Rom,      // named .bin, .md or .gen, or an interleaved image under any name
  Neither,  // described as neither
};
InfoKind KindForInfo(const std::string& path);

// Why a file could not be described.
enum class InfoProblem {
  NeitherKind,     // neither a patch nor a ROM by its name
  CannotOpen,      // it cannot be opened for reading
  NotZqv,          // a patch that does not start with "ZQV"
  BadHeader,       // a patch whose header is cut short or holds a value out of range
  NotPlainFile,    // a ROM that is a folder, a device or a FIFO
  RecoveryFailed,  // a ROM with a run cut short on it that could not be rolled back
};

enum class InfoFormat { Text, Json };

// Where a description goes, piece by piece.
using InfoOutput = std::function<void(std::string_view)>;

// Lists the patch at path to out as it is read, as text or as one JSON object without a line
// break behind it: a patch of millions of records is never held in memory. Nothing goes to out
// when the patch is refused; its header is read whole before the first piece goes out.
std::optional<InfoProblem> DescribePatch(const std::string& path, InfoFormat format,
                                         const InfoOutput& out);

struct RomDescription {
  std::optional<InfoProblem> problem;
  std::string why;  // RecoveryFailed: why the journal stays, and the system's words
  // The description, as text lines or as one JSON object without a line break behind it.
  std::string body;
};

// Describes the ROM at path. A folder, a device or a FIFO is refused by its identity, never
// opened; a run cut short on it is rolled back first (and said through prompts), so that its
// header and checksum are its own; an interleaved image is named for what it is, and a file
// longer than any cartridge is described without its checksum.
RomDescription DescribeRom(const std::string& path, InfoFormat format, engine::Prompts& prompts);

}  // namespace app
