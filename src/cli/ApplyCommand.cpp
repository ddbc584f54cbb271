// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch apply: the run's summary as text, or its whole result as one JSON object.
#include <cstdint>
#include <optional>

#include "app/Apply.h"
#include "base/Json.h"
#include "base/Text.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"
#include "engine/RunFailure.h"

namespace cli {
namespace {

// At most this many changed ranges are listed in the text summary; the JSON result has them all.
constexpr std::size_t kRangesListed = 20;

// What the run did (or would do) to the ROM, and why each failed step failed.
void PrintSummary(const app::ApplyResult& result, const CliPrompts& prompts, std::FILE* out) {
  const auto& summary = result.summary;
  const bool dryRun = result.dryRun;
  if (dryRun) std::fprintf(out, "Dry run: nothing was written.\n");
  std::string ranges;
  // This starts at every byte changed and loses the length of each listed range, leaving the bytes
  // of the ranges not listed.
  std::uint64_t moreBytes = summary.bytesChanged;
  // Text requests ask for at most kRangesListed ranges, so ranges may hold fewer entries than
  // rangeCount.
  for (std::size_t i = 0; i < summary.ranges.size() && i < kRangesListed; ++i) {
    const auto& [start, end] = summary.ranges[i];
    moreBytes -= end - start;
    if (!ranges.empty()) ranges += ", ";
    // Ranges end one past their last byte, so 0x100 to 0x104 prints as 0x00000100-0x00000103.
    ranges += base::HexOffset(start) + "-" + base::HexOffset(end - 1);
  }
  // With 25 ranges in all, the line ends ", ... and 5 more ranges" along with their byte count.
  if (summary.rangeCount > kRangesListed) {
    ranges += ", ... and " + std::to_string(summary.rangeCount - kRangesListed) + " more ranges (" +
              std::to_string(moreBytes) + " bytes)";
  }
  if (ranges.empty()) ranges = "none";
  const auto written = static_cast<unsigned long long>(summary.bytesWritten);
  const auto changed = static_cast<unsigned long long>(summary.bytesChanged);
  if (dryRun) {
    std::fprintf(out, "Ranges that would change: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes that would be written: %llu (%llu of them changed)\n", written,
                 changed);
  } else if (summary.written || summary.rangeCount == 0) {
    std::fprintf(out, "Ranges changed: %s\n", ranges.c_str());
    std::fprintf(out, "Bytes written: %llu (%llu of them changed)\n", written, changed);
  } else {
    std::fprintf(out, "Ranges changed: none (the ROM was left as it was)\n");
    std::fprintf(out, "Bytes written: 0\n");
  }
  if (summary.romOpened) {
    std::fprintf(out, "ROM length: %llu -> %llu bytes\n",
                 static_cast<unsigned long long>(summary.oldLength),
                 static_cast<unsigned long long>(app::LengthAfter(result)));
  }
  // The undo step is shown only when the ROM was written.
  if (summary.written) PrintStep(summary.step, result.romPath, out);
  if (dryRun) {
    // Only a dry run reports whether the ROM already holds what the patch writes.
    switch (app::WasAppliedBefore(result, prompts.SkippedInserts())) {
      case app::AppliedBefore::No:
        break;
      case app::AppliedBefore::Yes:
        std::fprintf(out, "Already applied: the ROM holds every byte the patch would write.\n");
        break;
      case app::AppliedBefore::NotKnown:
        std::fprintf(out,
                     "Not known to be applied: the ROM holds every byte the run wrote, but %d "
                     "insert%s got no file and %llu step%s failed.\n",
                     prompts.SkippedInserts(), prompts.SkippedInserts() == 1 ? "" : "s",
                     static_cast<unsigned long long>(result.failureCount),
                     result.failureCount == 1 ? "" : "s");
        break;
    }
  }
  std::fflush(out);
  for (const engine::RunFailure& failure : result.failures) {
    std::fprintf(out, "Failed: %s\n", engine::Describe(failure).c_str());
  }
  // failures may hold fewer entries than failureCount, so the rest are counted in one line.
  if (result.failureCount > result.failures.size()) {
    std::fprintf(out, "Failed: %llu more steps\n",
                 static_cast<unsigned long long>(result.failureCount - result.failures.size()));
  }
}

// An absent offset is written as null rather than left out, so every failure object has the same
// keys.
void NumberOrNull(base::JsonWriter& json, const std::optional<std::uint64_t>& n) {
  if (n) {
    json.UInt(*n);
  } else {
    json.Null();
  }
}

// The whole result of apply as one JSON object; a call that ran nothing has no result of a run.
void WriteApplyJson(int status, const std::string& error, const CliPrompts& prompts,
                    const app::ApplyResult* result, bool dryRun, std::FILE* out) {
  using base::JsonLayout;
  // The writer hands the object to out piece by piece through its sink.
  base::JsonWriter json(ToStream(out));
  json.BeginObject();
  // The exit status decides the outcome text: any status other than kExitComplete and kExitErrors
  // reads "nothing run".
  json.Key("outcome").String(status == kExitComplete ? "complete"
                             : status == kExitErrors ? "complete with errors"
                                                     : "nothing run");
  json.Key("exitStatus").Int(status);
  json.Key("dryRun").Bool(dryRun);
  // An empty error becomes null.
  json.Key("error").StringOrNull(error);
  const CliPrompts::Said* final = nullptr;
  auto said = [&](const CliPrompts::Said& entry) {
    json.BeginObject(JsonLayout::Inline);
    json.Key("title").String(entry.title);
    json.Key("text").String(entry.text);
    // Only questions carry an answer.
    if (entry.question) json.Key("answer").String(entry.answeredYes ? "Yes" : "No");
    json.EndObject();
  };
  json.Key("messages").BeginArray();
  for (const CliPrompts::Said& entry : prompts.Collected()) {
    // The final message is taken out of the list and written on its own. If there were several,
    // the last one would be kept.
    if (entry.final) {
      final = &entry;
    } else {
      said(entry);
    }
  }
  json.EndArray();
  json.Key("finalMessage");
  if (final) {
    said(*final);
  } else {
    json.Null();
  }
  json.Key("insertsSkipped").Int(prompts.SkippedInserts());
  json.Key("insertsNotAskedFor").BeginArray(JsonLayout::Inline);
  for (const std::string& file : prompts.UnusedInserts()) json.String(file);
  json.EndArray();
  // Without a result the object ends after the prompt fields, with none of the keys of a run.
  if (result) {
    const auto& summary = result->summary;
    json.Key("romOpened").Bool(summary.romOpened);
    json.Key("written").Bool(summary.written);
    json.Key("oldLength").UInt(summary.oldLength);
    json.Key("newLength").UInt(app::LengthAfter(*result));
    json.Key("bytesWritten").UInt(summary.bytesWritten);
    json.Key("bytesChanged").UInt(summary.bytesChanged);
    json.Key("undoStep");
    // A run that wrote nothing reports a default StepKept.
    WriteStep(json, summary.written ? summary.step : journal::StepKept{});
    json.Key("alreadyApplied")
        .Bool(app::WasAppliedBefore(*result, prompts.SkippedInserts()) == app::AppliedBefore::Yes);
    json.Key("ranges").BeginArray();
    for (const auto& [start, end] : summary.ranges) {
      json.BeginObject(JsonLayout::Inline);
      json.Key("offset").UInt(start);
      // This is a length, end minus start, not an end offset.
      json.Key("length").UInt(end - start);
      json.EndObject();
    }
    json.EndArray();
    json.Key("failures").BeginArray();
    for (const engine::RunFailure& f : result->failures) {
      json.BeginObject(JsonLayout::Inline);
      json.Key("step").String(f.step);
      json.Key("patchOffset");
      NumberOrNull(json, f.patchOffset);
      json.Key("romOffset");
      NumberOrNull(json, f.romOffset);
      json.Key("reason").String(f.what);
      json.Key("system").StringOrNull(f.systemError);
      json.Key("text").String(engine::Describe(f));
      json.EndObject();
    }
    json.EndArray();
    // This counts the failures that were counted but not kept in failures.
    json.Key("failuresNotListed").UInt(result->failureCount - result->failures.size());
  }
  json.EndObject();
}

// Why nothing was run, in the words of the line on stderr; empty when the prompts said it.
std::string NothingRunLine(const ApplyArguments& arguments, const app::ApplyResult& result) {
  switch (result.outcome) {
    case app::ApplyOutcome::NotPatchName:
      return arguments.patch + " is no .ZQV patch";
    case app::ApplyOutcome::InterleavedRom:
      return arguments.rom +
             " is an interleaved (.smd) image, which a patch for a plain image would scramble; "
             "convert it first: zqv-patch convert " +
             arguments.rom + " GAME.bin";
    case app::ApplyOutcome::NotRomName:
      return arguments.rom + " is no .bin, .md or .gen ROM";
    case app::ApplyOutcome::PatchUnreadable: {
      return base::WithSystemText(arguments.patch + ": cannot be opened", result.system);
    }
    case app::ApplyOutcome::RomUnusable: {
      const app::RomProblem& problem = result.romProblem;
      // A ROM that is not a plain file has no system text to add.
      if (problem.kind == app::RomProblem::Kind::NotPlainFile) {
        return arguments.rom + ": is no plain file";
      }
      return base::WithSystemText(
          arguments.rom + ": " +
              (problem.writing ? "cannot be opened for writing" : "cannot be opened"),
          problem.system);
    }
    // The outcomes that the prompts already reported, and those of a run that ran, give an empty
    // line.
    case app::ApplyOutcome::PatchRefused:
    case app::ApplyOutcome::NoEnd:
    case app::ApplyOutcome::Refused:
    case app::ApplyOutcome::Complete:
    case app::ApplyOutcome::CompleteWithErrors:
      break;
  }
  return {};
}

}  // namespace

int Apply(const ApplyArguments& arguments, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  // In JSON mode the prompts collect what they say, so it can go into the messages array.
  if (arguments.json) prompts.Collect();
  app::ApplyRequest request;
  request.patch = arguments.patch;
  request.rom = arguments.rom;
  request.at = arguments.at;
  request.dryRun = arguments.dryRun;
  // The command line keeps the old bytes as an undo step.
  request.keepStep = !arguments.noUndo;
  // The text lists only the first ranges; only the JSON result needs every one.
  if (!arguments.json) request.rangesListed = kRangesListed;
  app::ApplyResult result;
  // The names are checked first, so a refused name ends the call before any answer or insert file
  // is set.
  if (const auto refused = app::CheckApplyNames(request)) {
    result.outcome = *refused;
  } else {
    // The files given for the run, only once its names have passed.
    prompts.AnswerYes(arguments.acceptNewer);
    for (const std::string& insert : arguments.inserts) prompts.AddInsertFile(insert);
    result = app::Apply(request, prompts);
  }

  // A call that ran nothing always exits with kExitNothingRun. In JSON its error line may be
  // empty, and then it is written as null.
  if (!result.Ran()) {
    // A call that runs nothing says why in one line, or inside the JSON result.
    const std::string line = NothingRunLine(arguments, result);
    if (arguments.json) {
      WriteApplyJson(kExitNothingRun, line, prompts, nullptr, arguments.dryRun, out);
    } else if (!line.empty()) {
      std::fprintf(err, "%s: %s\n", kProgram, line.c_str());
    }
    return kExitNothingRun;
  }
  // Only Complete gives kExitComplete; any other outcome of a run gives kExitErrors.
  const int status = result.outcome == app::ApplyOutcome::Complete ? kExitComplete : kExitErrors;
  if (arguments.json) {
    WriteApplyJson(status, {}, prompts, &result, arguments.dryRun, out);
    return status;
  }
  PrintSummary(result, prompts, out);
  // Insert files the patch never asked for are warned of on err after the summary; the JSON result
  // lists them under insertsNotAskedFor instead.
  for (const std::string& unused : prompts.UnusedInserts()) {
    std::fprintf(err,
                 "%s: warning: %s was given with --insert, but the patch asked for no more "
                 "files\n",
                 kProgram, unused.c_str());
  }
  return status;
}

}  // namespace cli
