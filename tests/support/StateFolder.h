// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "fileio/FaultPlan.h"

namespace testing_support {

// Points the program's state folder at a folder of the test's own for as long as it lives, and
// clears any injected file fault on the way out: a test that writes journals never touches the
// user's, and a failed assertion never leaves faults behind for the next test. The state folder
// is `folder`/zqv-patcher on every system.
class ScopedStateFolder {
 public:
#if defined(_WIN32)
  static constexpr const char* kVariable = "LOCALAPPDATA";
#else
  static constexpr const char* kVariable = "XDG_STATE_HOME";
#endif

  explicit ScopedStateFolder(const std::string& folder) {
    if (const char* earlier = std::getenv(kVariable)) saved_ = earlier;
    Set(folder.c_str());
  }
  ~ScopedStateFolder() {
    fileio::ClearFaultPlan();
    Set(saved_ ? saved_->c_str() : nullptr);
  }

  // The variable as `NAME=value`, for a program the test starts.
  static std::string Assignment(const std::string& folder) {
    return std::string(kVariable) + "=" + folder;
  }
  ScopedStateFolder(const ScopedStateFolder&) = delete;
  ScopedStateFolder& operator=(const ScopedStateFolder&) = delete;

 private:
  static void Set(const char* value) {
#if defined(_WIN32)
    ::_putenv_s(kVariable, value ? value : "");
#else
    if (value) {
      ::setenv(kVariable, value, 1);
    } else {
      ::unsetenv(kVariable);
    }
#endif
  }

  std::optional<std::string> saved_;
};

}  // namespace testing_support
