// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/Openers.h"
#include "app/WindowModel.h"
#include "engine/PatchRun.h"
#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "patchfile/PatchOpener.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"

namespace testing_support {

// Runs patches the way the window does: the patch is opened through the opener, the address
// stands in OffsetT, and ApplyPatch works on the session with a scripted Prompts.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { loadFile.Kind = engine::DialogKind::InsertFile; }

  // Writes patch and ROM files, opens the patch and runs it at address.
  void Run(const Bytes& patch, const Bytes& rom, const std::string& address) {
    Prepare(patch, rom);
    RunAgain(address);
  }

  void Prepare(const Bytes& patch, const Bytes& rom) {
    session.RomPath = romPath = dir.Write("rom.bin", rom);
    patchPath = dir.Write("patch.zqv", patch);
    app::OpenPatch(patchPath, session, model, prompts);
    ASSERT_EQ(session.PatchPath, patchPath) << "the fixture patch did not open";
  }

  void RunAgain(const std::string& address) {
    model.OffsetT = address;
    result = engine::ApplyPatch(session, prompts, loadFile, engine::RunAt(model.OffsetT));
  }

  Bytes Rom() const { return ReadFile(romPath); }

  // base with bytes laid over it at offset, growing with zeros where needed.
  static Bytes With(Bytes base, std::size_t offset, const Bytes& bytes) {
    if (base.size() < offset + bytes.size()) base.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), base.begin() + static_cast<long>(offset));
    return base;
  }

  TempDir dir;
  std::string patchPath;
  std::string romPath;
  engine::PatchSession session;
  app::WindowModel model;
  engine::FileDialog loadFile;
  ScriptedPrompts prompts;
  engine::RunResult result = engine::RunResult::Ran;  // of the last run
};

}  // namespace testing_support
