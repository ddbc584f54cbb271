// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/PatchSession.h"
#include "engine/Prompts.h"
#include "engine/RomImage.h"
#include "engine/RunFailure.h"
#include "fileio/ReadStream.h"

namespace engine {

// What every operation of a run works on: the shared session, the target address text, the
// prompts, the insert dialog, and the two files the run opened.
struct RunContext {
  engine::PatchSession& session;
  // The normalised text of the address box: the address, and the pointers' bytes pair by pair.
  const std::string& targetAddress;
  engine::Prompts& prompts;
  engine::FileDialog& insertDialog;

  fileio::ReadStream patch;
  RomImage rom;

  // Slots reserved in this run. A slot left from an earlier run (maybe on another ROM) is never
  // written through: its offset means nothing for this ROM.
  std::array<bool, engine::kSlotCount + 1> reservedThisRun{};

  // Every failed step of a run ends up here, with why it failed.
  void Fail(engine::RunFailure failure) {
    session.ErrorPending = true;
    ++session.FailureCount;
    if (session.Failures.size() < engine::kMaxKeptFailures) {
      session.Failures.push_back(std::move(failure));
    }
  }
};

}  // namespace engine
