// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/UndoSteps.h"
#include "base/Json.h"

// What more than one command prints the same way.
namespace cli {

inline constexpr const char* kProgram = "zqv-patch";

// Why the ROM could not be opened or written, in one line: "zqv-patch: ROM: what (system)".
void PrintFailure(const std::string& rom, const std::string& what, const std::string& system,
                  std::FILE* err);

// What became of a run's undo step, as the summary's last line says it.
void PrintStep(const journal::StepKept& step, const std::string& rom, std::FILE* out);

// The same as a JSON value: null when no step was asked for.
void WriteStep(base::JsonWriter& json, const journal::StepKept& step);

// When a step was made, in the user's local time.
std::string LocalTime(std::int64_t seconds);

// One step, as undo and history name it.
std::string DescribeStep(const journal::StepRecord& step);

// Where a JSON document goes: straight to the stream, as it is written.
inline auto ToStream(std::FILE* out) {
  return [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); };
}

}  // namespace cli
