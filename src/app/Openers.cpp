// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Openers.h"

#include <cstdint>

#include "base/Text.h"
#include "patchfile/PatchOpener.h"
#include "patchfile/RomInfo.h"

namespace app {
namespace {

// No patch is chosen afterwards: a later ROM choice must not enable Go.
void ClearPatch(engine::PatchSession& session, WindowModel& model) {
  session.PatchPath.clear();
  model.FileT.clear();
  model.NameT.clear();
  model.VersionT.clear();
  model.AuthorT.clear();
  model.CommentsT.clear();
  model.Go.Enabled = false;
}

// How reading a chosen patch's header ended.
enum class HeaderResult {
  Read,      // the whole header was read
  Declined,  // the user said No to an unknown version
  Failed,    // the file ended early or held an out-of-range value
};

// Takes the chosen patch's header into the session, asking about a version above 1 before
// anything the rest of the header holds is told, and shows its four texts.
HeaderResult TakePatchHeader(const patchfile::ChosenPatchHeader& chosen,
                             engine::PatchSession& session, engine::Prompts& prompts,
                             WindowModel& model) {
  if (!chosen.versionByte) return HeaderResult::Failed;
  session.FormatVersion = *chosen.versionByte;
  session.ChosenVersionByte = *chosen.versionByte;
  if (session.FormatVersion > 1) {
    auto answer = prompts.Question(patchfile::UnknownVersionQuestion(session.FormatVersion),
                                   patchfile::kUnknownVersionTitle);
    if (answer != engine::Answer::Yes) return HeaderResult::Declined;
    session.FormatVersion = 1;
  }
  if (chosen.recordAreaEnd) session.RecordAreaEnd = *chosen.recordAreaEnd;
  if (chosen.dataLength) session.DataLength = *chosen.dataLength;
  if (!chosen.header) return HeaderResult::Failed;
  const patchfile::PatchHeader& header = *chosen.header;
  session.BodyStart = static_cast<std::int32_t>(header.bodyStart);
  model.NameT = base::DecodeWindows1252(header.texts[0]);
  model.VersionT = base::DecodeWindows1252(header.texts[1]);
  model.AuthorT = base::DecodeWindows1252(header.texts[2]);
  model.CommentsT = base::DecodeWindows1252(header.texts[3]);
  return HeaderResult::Read;
}

}  // namespace

void OpenPatch(const std::string& path, engine::PatchSession& session, WindowModel& model,
               engine::Prompts& prompts) {
  if (!patchfile::HasPatchName(path)) return;
  // Read once, before anything is shown: reading shows nothing, so the order the user sees
  // stays that of the checks below.
  const patchfile::ChosenPatchHeader chosen = patchfile::ReadChosenPatchHeader(path);
  if (!chosen.magic) {
    prompts.Message(patchfile::kInvalidFileText, patchfile::kInvalidFileTitle,
                    engine::Icon::Warning);
    return;
  }

  // Shown before the header is read: the question about an unknown version is asked with the
  // new patch's path in view.
  session.PatchPath = path;
  model.FileT = path;
  if (!session.RomPath.empty()) model.Go.Enabled = true;

  switch (TakePatchHeader(chosen, session, prompts, model)) {
    case HeaderResult::Read:
      break;
    case HeaderResult::Declined:
      ClearPatch(session, model);
      break;
    case HeaderResult::Failed:
      // A path left on screen would read as success.
      ClearPatch(session, model);
      prompts.Message(patchfile::kInvalidFileText, patchfile::kInvalidFileTitle,
                      engine::Icon::Warning);
      break;
  }
}

void ShowRomInfo(const engine::PatchSession& session, WindowModel& model) {
  const patchfile::RomHeaderTexts texts = patchfile::ReadRomInfo(session.RomPath);
  if (texts.title) model.RNameT = *texts.title;
  if (texts.code) model.IDT = *texts.code;
}

}  // namespace app
