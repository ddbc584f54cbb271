// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int exitCode = -1;  // -1 when the program did not end by itself
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell in between), its stdout and stderr caught whole,
// with the environment of this process plus `environment` ("NAME=value").
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});

}  // namespace testing_support
