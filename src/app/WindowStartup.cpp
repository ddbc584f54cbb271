// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowStartup.h"

namespace app {

// Arguments are read in order, and the first that asks for help or the version decides:
// {"--version", "-h"} gives Version. Any other argument, such as a file to open, is passed over
// here.
StartRequest ReadStartArguments(std::span<const std::string> arguments, bool slashQuestion) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || (slashQuestion && argument == "/?")) {
      return StartRequest::Help;
    }
    if (argument == "--version") return StartRequest::Version;
  }
  return StartRequest::Window;
}

std::string WindowUsage(UsageShape shape) {
  const bool console = shape == UsageShape::Console;
  std::string text = std::string("Usage: ") + kWindowProgram +
                     " [FILE]...\n"
                     "Applies ZQV patches to Sega Mega Drive ROM images in a window.\n"
                     "\n"
                     "Each FILE is chosen at start as its Set button would choose it: a .ZQV file "
                     "as the patch,";
  // On a console the sentence breaks after "patch," to keep lines short; in a message box it runs
  // on with a space.
  text += console ? "\n" : " ";
  text += "a .BIN file as the ROM.\n\n";
  if (console) {
    text +=
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n"
        "\n";
  }
  text += "Without a window, use zqv-patch (see zqv-patch --help).";
  // Only the console text ends with a line break.
  if (console) text += "\n";
  return text;
}

std::string WindowVersion(std::string_view version) {
  return std::string(kWindowProgram) + " " + std::string(version);
}

std::string NotOpenedMessage(std::string_view path) {
  return std::string(path) + " is neither a .ZQV patch nor a .BIN ROM; not opened";
}

}  // namespace app
