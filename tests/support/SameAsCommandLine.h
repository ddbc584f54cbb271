// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"

namespace testing_support {

// What a window's test driver does for the cases below, as a user would: click a button by its
// name in the layout, enter an address as zqv-patch's --at takes it ("eof" is the EOF button),
// and read a file as the window's system reads it.
struct WindowHands {
  std::function<void(const char* button)> click;
  std::function<void(const std::string& address)> enterAddress;
  std::function<Bytes(const std::string& path)> read;
};

// Runs every case of one table through zqv-patch and through the window the hands drive, which
// share one implementation of the actions: each must leave the same ROM to the byte and say the
// same, every message and question the window shows as a line of what zqv-patch writes (its
// errors, then its first line of output) and the final message's details as its "Failed:" lines;
// zqv-patch ends with the status the case names.
void ExpectTheWindowToDoAsTheCommandLine(const std::string& zqvPatch, const TempDir& dir,
                                         ScriptedPrompts& prompts, const WindowHands& hands);

}  // namespace testing_support
