// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Exit statuses, which scripts depend on.
inline constexpr int kExitComplete = 0;  // "Patching complete!", or the command did its work
inline constexpr int kExitErrors = 1;  // "Patching complete. There were errors.", or a write failed
inline constexpr int kExitNothingRun = 2;  // bad arguments, a refusal: nothing was done

struct ApplyArguments {
  std::string patch;
  std::string rom;
  std::string at;  // as typed in the address box, or "eof"
  std::vector<std::string> inserts;
  bool acceptNewer = false;
  bool dryRun = false;
  bool json = false;    // the whole result as JSON on stdout, and nothing else there
  bool noUndo = false;  // keep no undo step
};

struct CreateArguments {
  std::string original;
  std::string modified;
  std::string patch;
  std::string name;
  std::string version;
  std::string author;
  std::optional<std::string> comments;
  bool allowEmpty = false;
  bool force = false;
};

int Apply(const ApplyArguments& arguments, std::FILE* out, std::FILE* err);
int Info(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err);
int FixChecksum(const std::string& rom, bool noUndo, std::FILE* out, std::FILE* err);
int Undo(const std::string& rom, std::size_t steps, bool dryRun, bool force, std::FILE* out,
         std::FILE* err);
int History(const std::string& rom, bool json, std::FILE* out, std::FILE* err);
int Convert(const std::string& from, const std::string& to, std::FILE* out, std::FILE* err);
int Create(const CreateArguments& arguments, std::FILE* out, std::FILE* err);

}  // namespace cli
