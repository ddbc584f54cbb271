// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Prompts.h"

namespace app {

struct CreateOptions {
  // The four header texts, in UTF-8: name, version, author, comments.
  std::array<std::string, 4> texts;
  // Comments were given (maybe empty); else a patch that must be applied at a fixed address
  // says where in its comments.
  bool commentsGiven = false;
  bool allowEmpty = false;  // write a patch that changes nothing for identical images
  bool force = false;       // replace an existing patch of that name
};

// What the header texts are called in messages, in their order.
inline constexpr std::array<const char*, 4> kTextNames = {"name", "version", "author", "comments"};

// The longest image a patch can describe: its addresses are 32-bit, so data can be laid down at
// 0xFFFFFFFF at the most, which ends a ROM of 4 GiB.
inline constexpr std::uint64_t kLongestImage = std::uint64_t{1} << 32;

enum class CreateOutcome {
  Written,       // the patch is there, whole, and was checked
  NotPlainFile,  // an image is a folder, a device or a FIFO
  SameAsImage,   // the patch's name leads to one of the images (even with force)
  Busy,          // an image is being patched by another window or process
  Blocked,       // a run cut short on an image left a journal that cannot be rolled back
  TooLong,       // an image is longer than kLongestImage
  Shorter,       // the modified image is shorter: no patch can cut a ROM
  Identical,     // nothing differs (and no --allow-empty)
  TextRefused,   // a text holds a character a patch cannot store
  TargetExists,  // a file of the patch's name is there (and no --force)
  Failed,        // a file could not be read or written; nothing was left behind
  CheckFailed,   // the engine's run of the made patch does not give the modified image
};

struct CreateResult {
  CreateOutcome outcome = CreateOutcome::Failed;
  std::uint64_t originalLength = 0;
  std::uint64_t modifiedLength = 0;
  std::uint64_t patchSize = 0;
  std::uint64_t records = 0;
  std::uint64_t recordBlocks = 0;
  std::uint64_t dataBlocks = 0;
  // Bytes the patch writes when applied: the changed bytes its records carry and every byte of
  // its data blocks (which may hold unchanged bytes between changes).
  std::uint64_t bytesWritten = 0;
  // Where the patch must be applied: nothing for the end of the original (or anywhere, when it
  // has no data blocks).
  std::optional<std::uint64_t> applyAt;
  // TextRefused: which text (index into kTextNames), the character as UTF-8, and whether it is
  // refused because it would be stored as 0xFF (else Windows-1252 lacks it, or it is no UTF-8).
  std::size_t text = 0;
  std::string character;
  bool endsText = false;
  // NotPlainFile, SameAsImage, Busy, Blocked and TooLong: the image, as it was named.
  std::string image;
  // Failed and CheckFailed: what went wrong, and the system's words or empty; Blocked: why the
  // journal stays, naming it, and the system's words.
  std::string what;
  std::string system;
};

// The check CreatePatch makes before it names a patch: runs the version-1 patch at `patch`, whose
// body starts at bodyStart, through the engine over `original` at `target` without writing, and
// compares what the ROM would then hold with `modified` as the run writes. Nothing when they
// agree; else CheckFailed saying what differs first, or Failed when the run could not be made.
// Sound for patches that write in offset order, as made patches do: a write behind an earlier
// one counts as a difference.
std::optional<CreateResult> CheckMadePatch(const std::string& patch, std::uint64_t bodyStart,
                                           const std::string& original, const std::string& modified,
                                           std::uint64_t target);

// The comments written into a patch that must be applied at a fixed address.
std::string ApplyAtComment(std::uint64_t address);

// Makes a version-1 patch that turns the image `original` into `modified`, runs it through the
// engine over `original` without writing anything and compares the result with `modified`, and
// only then gives it the name `patch`: whole or not at all (a hidden file in the same folder,
// flushed, then renamed). Both images are read in chunks, and the check holds none of what the
// run writes: memory does not grow with their length.
//
// Before anything is read, each image is taken as a ROM is when it is chosen: a run cut short on
// it is undone (and said through `prompts`), and one that another window or process is patching,
// or whose journal cannot be rolled back, is refused; so are images that are no plain file or are
// longer than any patch can describe, and a patch name that leads to one of them.
CreateResult CreatePatch(const std::string& original, const std::string& modified,
                         const std::string& patch, const CreateOptions& options,
                         engine::Prompts& prompts);

}  // namespace app
