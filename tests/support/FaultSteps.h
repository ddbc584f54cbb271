// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "fileio/FaultPlan.h"

namespace testing_support {

// Sets a fault plan for as long as it lives and clears it on the way out, also when a failed
// assertion returns early: no fault outlives the code it was meant for.
class ScopedFaultPlan {
 public:
  explicit ScopedFaultPlan(const fileio::FaultPlan& plan = {}) { fileio::SetFaultPlan(plan); }
  // Every close fails instead (fileio::FailCloses), and no step.
  struct FailingCloses {};
  explicit ScopedFaultPlan(FailingCloses) { fileio::FailCloses(); }
  ~ScopedFaultPlan() { fileio::ClearFaultPlan(); }
  ScopedFaultPlan(const ScopedFaultPlan&) = delete;
  ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;
};

// Which steps ForEachFaultStep fails, and how.
struct FaultSteps {
  fileio::FaultPlan::Mode mode = fileio::FaultPlan::Mode::Fail;
  bool noUnnamedFiles = false;  // as in fileio::FaultPlan, in every run
  // The last step to fail; 0 for every step the body takes when nothing fails, counted first.
  std::uint64_t upTo = 0;
};

// One run of the body under ForEachFaultStep.
struct FaultRun {
  std::uint64_t at = 0;  // the step that fails, from 1; 0 in the run that counts the steps
  // The steps the body takes when nothing fails, once counted (or FaultSteps::upTo).
  std::uint64_t steps = 0;
  bool Counting() const { return at == 0; }
  // Ends the loop after this run, as when it found what it looked for.
  void Stop() { stopped = true; }
  bool stopped = false;
};

// The one loop of every test of what a failing disk or a process that dies at any instant does,
// as SQLite's fault injection harness has it. The body runs once with no fault, which counts its
// steps, then once for each of those steps with that step failing in `how.mode`. Before every
// run `prepare` puts the fixtures back; after it, with no fault left, `check` looks at what the
// run did, given the run and what the body returned (if anything). A check may end the loop
// early (FaultRun::Stop), as does a fatal failure anywhere.
template <typename Prepare, typename Body, typename Check>
void ForEachFaultStep(const FaultSteps& how, Prepare&& prepare, Body&& body, Check&& check) {
  FaultRun run;
  // One run: true when the loop goes on.
  auto once = [&] {
    prepare();
    if (::testing::Test::HasFatalFailure()) return false;
    const fileio::FaultPlan plan{run.at, how.mode, false, how.noUnnamedFiles};
    // What the body returned, if anything, handed on to check.
    auto checked = [&](const auto&... result) {
      check(run, result...);
      return !run.stopped && !::testing::Test::HasFatalFailure();
    };
    if constexpr (std::is_void_v<decltype(body())>) {
      {
        ScopedFaultPlan scoped(plan);
        body();
        if (run.Counting()) run.steps = fileio::FaultStepsSeen();
      }
      if (::testing::Test::HasFatalFailure()) return false;
      return checked();
    } else {
      const auto result = [&] {
        ScopedFaultPlan scoped(plan);
        auto got = body();
        if (run.Counting()) run.steps = fileio::FaultStepsSeen();
        return got;
      }();
      if (::testing::Test::HasFatalFailure()) return false;
      return checked(result);
    }
  };

  if (how.upTo == 0) {
    SCOPED_TRACE("no step fails: counting the steps");
    if (!once()) return;
  } else {
    run.steps = how.upTo;
  }
  const bool crash = how.mode == fileio::FaultPlan::Mode::Crash;
  for (run.at = 1; run.at <= run.steps; ++run.at) {
    SCOPED_TRACE((crash ? "dies at step " : "fails at step ") + std::to_string(run.at));
    if (!once()) return;
  }
}

}  // namespace testing_support
