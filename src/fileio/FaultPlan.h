// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fileio {

// Faults injected into the file layer, so tests can show what a failing disk or a process that
// dies at any instant does to a commit. Every call that changes a file or a folder (a write, a
// flush, a truncation, a reservation, a creation, a removal) is one step, counted from 1 from
// when a plan is set.
struct FaultPlan {
  enum class Mode {
    Fail,   // step `at` fails without effect; the steps after it work again
    Crash,  // step `at` does half of its work and fails, and every step after it fails without
            // effect, as if the process had died there
  };
  std::uint64_t at = 0;  // 0: nothing fails, steps are only counted
  Mode mode = Mode::Fail;
  bool readsFail = false;  // every read fails too, as on a disk that cannot be read
  // The file systems make no files without a name (File::CreateUnnamed), as FAT does.
  bool noUnnamedFiles = false;
  // A folder whose listing fails with an I/O error, as one that cannot be read does; empty for
  // none.
  std::string listingFailsIn = {};
};
void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
// From now until the plan is set or cleared, every close reports a failure once the handle is
// gone, as a network file system does with a write error it only learns of then. Closes count
// as no step.
void FailCloses();
// Steps counted since the plan was set.
std::uint64_t FaultStepsSeen();
// The folders whose entries were flushed since the plan was set, in order.
std::vector<std::string> FoldersSynced();

}  // namespace fileio
