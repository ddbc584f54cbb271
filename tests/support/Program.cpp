// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Program.h"

#if defined(_WIN32)
#include <windows.h>

#include "fileio/File.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// This is the process's own environment, which is copied so the child gets it along with the extra
// variables.
extern char** environ;
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// A file that cannot be opened gives an empty string and no error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

#if defined(_WIN32)

namespace {

std::wstring Wide(const std::string& utf8) {
  return fileio::WideFromUtf8(utf8);
}

// One argument as the C runtime of the started program splits it again.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const std::wstring& path) {
  // The handles are made inheritable because the child can only use them as its standard streams
  // if CreateProcessW is also told to inherit handles (the TRUE below).
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  // The build names the program by its path on the build machine, which Wine shows as Z:.
  std::string path = program;
  if (!path.empty() && path.front() == '/') {
    path = "Z:" + path;
    // For example, /tmp/zqv becomes Z:\tmp\zqv.
    for (char& c : path) c = c == '/' ? '\\' : c;
  }
  // The variables are set in this process, which the child inherits because it passes no
  // environment block; they stay set after the call returns.
  for (const std::string& assignment : environment) {
    const auto equals = assignment.find('=');
    ::_putenv_s(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
  }
  const auto base =
      std::filesystem::temp_directory_path() /
      ("zqv-run-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(std::rand()));
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";
  std::wstring line = Quoted(Wide(path));
  for (const std::string& argument : arguments) line += L" " + Quoted(Wide(argument));

  ProgramRun run;
  HANDLE out = Inheritable(Wide(outPath));
  HANDLE err = Inheritable(Wide(errPath));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line buffer, so a mutable wstring buffer is passed,
  // and the quoted program name becomes the child's first argument.
  if (::CreateProcessW(Wide(path).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // If the program could not be started, exitCode stays -1 and the output files are read empty.
    if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
  // Windows programs end their text lines with CR LF; the tests compare lines.
  auto lines = [](const std::string& text) {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only a CR that is directly followed by LF is dropped, so "a\r\nb\r" becomes "a\nb\r".
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) joined += text[i];
    }
    return joined;
  };
  run.out = lines(Slurp(outPath));
  run.err = lines(Slurp(errPath));
  // The capture files are removed once they have been read, so every run starts from fresh names.
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

#else

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  // The output goes to files, so neither stream can fill a pipe and stall the program.
  const auto base = std::filesystem::temp_directory_path() /
                    ("zqv-run-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";

  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // posix_spawn takes non-const char pointers, so these point into the strings in words, which
  // must outlive the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  // The extra assignments are appended after the inherited ones rather than replacing them, so a
  // name that is already set appears twice in the child's block.
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens its own descriptors 1 and 2 on the capture files, so the parent never holds
  // them open.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  ProgramRun run;
  // posix_spawn does not search PATH, so program has to be a path to the file.
  if (::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // A child ended by a signal does not count as exited, which leaves exitCode at -1.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

#endif

}  // namespace testing_support
