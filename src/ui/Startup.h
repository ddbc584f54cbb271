// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace ui {

// What the program needs to know to tell whether it can open a window at all.
struct DisplayEnvironment {
  std::optional<std::string> display;         // DISPLAY
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> qpaPlatform;     // QT_QPA_PLATFORM
  bool platformArgument = false;              // "-platform" given on the command line
};

// The one line to print when there is clearly no display to open the window on, or nothing when
// Qt should try: no X11 or Wayland display is named, and no other Qt platform is asked for.
std::optional<std::string> MissingDisplayMessage(const DisplayEnvironment& environment);

// The same for this process, from its environment and command line. Only where windows go
// through X11 or Wayland can a missing display be known beforehand; elsewhere this says nothing.
std::optional<std::string> MissingDisplayMessage(int argc, char** argv);

// Qt ends the process with several lines of advice when its platform cannot start (for example
// when DISPLAY names a server that is not running). Between these two calls such a failure is
// reported as one line on stderr instead, and the process exits with status 1.
void BeginPlatformStart();
void EndPlatformStart();

}  // namespace ui
