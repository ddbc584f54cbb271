// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Program.h"

namespace testing_support {

// The command line's side of a test that holds a window to zqv-patch: the patch, two copies of
// the same ROM and the insert files written under `stem`, and zqv-patch run on the first copy.
// It keeps no undo step, as the window keeps none. The window then takes `patch`, `romByWindow`
// and `inserts`.
struct SideBySide {
  std::string patch;
  std::string romByLine;
  std::string romByWindow;
  std::vector<std::string> inserts;
  ProgramRun line;
};

inline SideBySide RunCommandLineSide(const std::string& program, const TempDir& dir,
                                     const std::string& stem, const Bytes& patch,
                                     const std::string& address,
                                     const std::vector<Bytes>& inserts) {
  SideBySide side;
  side.patch = dir.Write(stem + ".zqv", patch);
  side.romByLine = dir.Write(stem + "-line.bin", PatternRom(0x400));
  side.romByWindow = dir.Write(stem + "-window.bin", PatternRom(0x400));
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    side.inserts.push_back(dir.Write(stem + "-" + std::to_string(i) + ".dat", inserts[i]));
  }
  std::vector<std::string> arguments = {"apply", side.patch, side.romByLine, "--at=" + address,
                                        "--no-undo"};
  for (const auto& file : side.inserts) {
    arguments.push_back("--insert");
    arguments.push_back(file);
  }
  side.line = RunProgram(program, arguments);
  return side;
}

}  // namespace testing_support
