// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Openers.h"

#include <array>

#include "patchfile/PatchOpener.h"
#include "patchfile/RomInfo.h"

namespace app {
namespace {

// No patch is chosen afterwards: a later ROM choice must not enable Go.
void ClearPatch(core::PatchSession& session, core::WindowModel& model) {
  session.PatchPath.clear();
  model.FileT.clear();
  model.NameT.clear();
  model.VersionT.clear();
  model.AuthorT.clear();
  model.CommentsT.clear();
  model.Go.Enabled = false;
}

}  // namespace

void OpenPatch(const std::string& path, core::PatchSession& session, core::WindowModel& model,
               core::Prompts& prompts) {
  if (!patchfile::IsPatchFile(path, prompts)) return;

  // Shown before the header is read: the question about an unknown version is asked with the
  // new patch's path in view.
  session.PatchPath = path;
  model.FileT = path;
  if (!session.RomPath.empty()) model.Go.Enabled = true;

  std::array<std::string, 4> texts;
  switch (patchfile::ReadPatchInfo(session, prompts, texts)) {
    case patchfile::HeaderResult::Read:
      model.NameT = std::move(texts[0]);
      model.VersionT = std::move(texts[1]);
      model.AuthorT = std::move(texts[2]);
      model.CommentsT = std::move(texts[3]);
      break;
    case patchfile::HeaderResult::Declined:
      ClearPatch(session, model);
      break;
    case patchfile::HeaderResult::Failed:
      // A path left on screen would read as success.
      ClearPatch(session, model);
      prompts.Message(patchfile::kInvalidFileText, patchfile::kInvalidFileTitle,
                      core::Icon::Warning);
      break;
  }
}

void ShowRomInfo(const core::PatchSession& session, core::WindowModel& model) {
  const patchfile::RomHeaderTexts texts = patchfile::ReadRomInfo(session.RomPath);
  if (texts.title) model.RNameT = *texts.title;
  if (texts.code) model.IDT = *texts.code;
}

}  // namespace app
