// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "core/File.h"

namespace testing_support {

// Points the program's state folder at a folder of the test's own for as long as it lives, and
// clears any injected file fault on the way out: a test that writes journals never touches the
// user's, and a failed assertion never leaves faults behind for the next test.
class ScopedStateFolder {
 public:
  explicit ScopedStateFolder(const std::string& folder) {
    if (const char* earlier = std::getenv("XDG_STATE_HOME")) saved_ = earlier;
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~ScopedStateFolder() {
    core::ClearFaultPlan();
    if (saved_) {
      ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  ScopedStateFolder(const ScopedStateFolder&) = delete;
  ScopedStateFolder& operator=(const ScopedStateFolder&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace testing_support
