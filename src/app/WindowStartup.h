// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

// What the window programs (the Qt one and the native Windows one) make of their arguments at
// start, and what they say before or instead of opening a window.
namespace app {

// The window program, as it names itself.
inline constexpr const char* kWindowProgram = "zqv-patcher";

// What the window program is asked for at start: the first of its arguments that asks for help
// or the version decides, before any window opens; else the window opens. "/?" asks for help
// where Windows' programs take it.
enum class StartRequest { Window, Help, Version };
StartRequest ReadStartArguments(std::span<const std::string> arguments, bool slashQuestion);

// Where the help is shown: on a console it has its options and is broken to 80 columns; in a
// message box it is one paragraph a thought, without them (no console to type them at).
enum class UsageShape { Console, MessageBox };
std::string WindowUsage(UsageShape shape);

// "zqv-patcher VERSION", as --version says it.
std::string WindowVersion(std::string_view version);

// What the window says of a file it was started with that it cannot choose.
std::string NotOpenedMessage(std::string_view path);

}  // namespace app
