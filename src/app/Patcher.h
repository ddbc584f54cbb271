// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/WindowModel.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"

namespace app {

inline constexpr const char* kInvalidAddressText = "Invalid address! Type it again.";
inline constexpr const char* kRomLengthUnreadableText = "Could not read the length of the ROM.";
inline constexpr const char* kRomTooLongForEofText =
    "The ROM is 4 GiB or larger: its end is no address a patch can take.";
inline constexpr const char* kPatchingCompleteText = "Patching complete!";
inline constexpr const char* kPatchingErrorsText = "Patching complete. There were errors.";
// A file larger than the file layer opens (the web page's limit), refused when it is chosen.
std::string FileTooLargeText(std::uint64_t largest);

enum class GoOutcome {
  Complete,            // "Patching complete!"
  CompleteWithErrors,  // "Patching complete. There were errors."
  InvalidAddress,      // the address was refused; nothing ran
  Refused,             // a file changed since it was chosen, or the ROM is busy; nothing ran
};

// What choosing a patch, choosing a ROM, EOF and Go do, once a file or an address is known.
// Every front end calls them: the Qt and the Windows window from their buttons (after their
// dialogs), with the files they were started with and with files dropped on them; the web page
// from its buttons; the command line with its arguments. So none of them can drift apart from the
// others. Holds the session and the window model for the life of the program; every message goes
// through the Prompts handed in.
class Patcher {
 public:
  explicit Patcher(engine::Prompts& prompts);
  Patcher(const Patcher&) = delete;
  Patcher& operator=(const Patcher&) = delete;

  engine::PatchSession& Session() { return session_; }
  const engine::PatchSession& Session() const { return session_; }
  WindowModel& Model() { return model_; }
  const WindowModel& Model() const { return model_; }
  const engine::FileDialog& LoadPatch() const { return loadPatch_; }
  const engine::FileDialog& LoadRom() const { return loadRom_; }
  const engine::FileDialog& LoadFile() const { return loadFile_; }

  // Makes path the patch, as choosing it with the patch's Set button does. True when it is the
  // patch afterwards.
  bool ChoosePatch(const std::string& path);
  // Makes path the ROM, as choosing it with the ROM's Set button does: undoes a run cut short on
  // it, then shows its header. True when it is the ROM afterwards.
  bool ChooseRom(const std::string& path);
  // Takes ROMs named .md and .gen as well as .BIN, as zqv-patch does; the windows keep .BIN.
  void TakePlainImageNames() { plainImageNames_ = true; }
  // Set in the patch's frame: the patch dialog, then the file chosen with it, if any.
  void SetFile();
  // Set in the ROM's frame: the ROM dialog, then the file chosen with it, if any.
  void SetRom();
  // Files the program was started with or that were dropped on a window, each chosen as Set
  // would choose it: a .ZQV as the patch, a .BIN as the ROM, by its absolute path, and its
  // folder remembered for that Set's dialog. Returns the files that are neither, as given.
  std::vector<std::string> ChooseFiles(const std::vector<std::string>& paths);
  // The files of a drop that a window takes: a .ZQV patch, a .BIN ROM, or one of each, all
  // local files. Nothing for any other drop, which the window refuses whole.
  static std::optional<std::vector<std::string>> DroppableFiles(
      const std::vector<std::string>& paths);
  // EOF: the ROM's length as the target address. False (and a warning, the address left as it
  // was) when it cannot be read, or when it is 4 GiB or more, past every 32-bit address.
  bool TakeEof();
  // The target address as typed into its box, before Go normalises it.
  void TypeTargetAddress(const std::string& typed) { model_.OffsetT = typed; }
  // Go: normalises the address, runs the patch and shows the final message.
  GoOutcome Go(const engine::RunOptions& options = {}, engine::RunSummary* summary = nullptr);
  // At program start: undoes the runs cut short whose journals are in the state folder.
  void RecoverAtStart();
  // The largest patch or ROM that choosing takes; by default the file layer's own limit, which
  // only the web page has.
  void LimitFileSize(std::optional<std::uint64_t> largest) { largestFile_ = largest; }

 private:
  bool plainImageNames_ = false;
  void Warn(const char* text);
  // Refuses, with a message, a file larger than largestFile_: it could be chosen, but not run.
  bool TooLarge(const std::string& path);

  engine::Prompts& prompts_;
  engine::PatchSession session_;
  WindowModel model_;
  engine::FileDialog loadPatch_;
  engine::FileDialog loadRom_;
  // The insert-file dialog: its title and filter come from the patch being run and stay as the
  // last insert-file instruction set them.
  engine::FileDialog loadFile_;
  std::optional<std::uint64_t> largestFile_;
};

}  // namespace app
