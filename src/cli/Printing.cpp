// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Printing.h"

#include <ctime>

#include "base/Text.h"

namespace cli {

// Joins what and the system's text with base::WithSystemText and prints the result as one line on
// err, after the program's name and the ROM.
void PrintFailure(const std::string& rom, const std::string& what, const std::string& system,
                  std::FILE* err) {
  std::fprintf(err, "%s: %s: %s\n", kProgram, rom.c_str(),
               base::WithSystemText(what, system).c_str());
}

void PrintStep(const journal::StepKept& step, const std::string& rom, std::FILE* out) {
  // When no undo step was asked for, nothing is printed at all, not even a line saying so.
  if (!step.asked) return;
  if (step.kept) {
    std::fprintf(out, "Undo step kept: 'zqv-patch undo %s' puts the ROM back.\n", rom.c_str());
  } else if (step.nothingChanged) {
    std::fprintf(out, "No undo step: nothing changed.\n");
  } else {
    std::fprintf(out, "Undo step not kept: %s.\n", step.why.c_str());
  }
}

void WriteStep(base::JsonWriter& json, const journal::StepKept& step) {
  if (!step.asked) {
    json.Null();
    return;
  }
  json.BeginObject(base::JsonLayout::Inline);
  json.Key("kept").Bool(step.kept);
  json.Key("why");
  if (step.kept) {
    json.Null();
  } else {
    json.String(step.why);
  }
  json.EndObject();
}

// If std::localtime cannot convert the time, text keeps its "?". The format gives 19 characters,
// which fits easily in the 32-byte buffer.
std::string LocalTime(std::int64_t seconds) {
  const auto when = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&when);
  char text[32] = "?";
  if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

std::string DescribeStep(const journal::StepRecord& step) {
  // Integer division drops the microseconds: 90,500,000 becomes 90 seconds.
  std::string text = LocalTime(step.madeAtMicroseconds / 1000000) + "  " + step.request.command;
  if (!step.request.patchFile.empty()) {
    text += " \"" + step.request.patchName + "\" (" + step.request.patchFile + ")";
  }
  if (!step.request.address.empty()) text += " at " + step.request.address;
  text += ": " + std::to_string(step.request.bytesChanged) + " bytes changed";
  // Only growth is told. A new length equal to or below the old one adds nothing to the text.
  if (step.newLength > step.oldLength) {
    text += ", grown by " + std::to_string(step.newLength - step.oldLength) + " bytes";
  }
  return text;
}

}  // namespace cli
