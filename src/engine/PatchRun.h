#pragma once

#include <cstdint>
#include <string>

#include "core/PatchSession.h"
#include "core/Prompts.h"
#include "core/WindowModel.h"

namespace engine {

inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kInformationTitle = "Information";
inline constexpr const char* kFileSkippedText = "File skipped.";

// "Unknown instruction: 0x3F at 0x0000001C"
std::string UnknownInstructionText(unsigned opcode, std::uint64_t offset);
// "Unsupported format: 0x07"
std::string UnsupportedFormatText(unsigned version);

// Applies the session's patch to the session's ROM in place, at the target address written in
// model.OffsetT. Never stops early: each failed step sets session.ErrorPending and the run goes
// on. The ROM file is changed only at the end of the run, in one write-back.
// insertDialog is the window's Load_File dialog; insert-file instructions rewrite its title and
// filter, which it keeps afterwards.
void ApplyPatch(core::PatchSession& session, const core::WindowModel& model,
                core::Prompts& prompts, core::FileDialog& insertDialog);

}  // namespace engine
