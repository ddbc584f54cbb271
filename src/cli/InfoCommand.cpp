// SPDX-License-Identifier: GPL-3.0-or-later
// zqv-patch info: each file's description as it is known, as text or as one JSON array.
#include <optional>
#include <string_view>

#include "app/Info.h"
#include "base/Hex.h"
#include "base/Json.h"
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/Printing.h"

namespace cli {
namespace {

// Why `info` could not describe a file. The message on stderr is "zqv-patch: FILE" + joint +
// text, so that it reads as a sentence; the JSON entry's "error" is the text alone.
struct InfoError {
  const char* joint;
  std::string text;
};

InfoError Words(app::InfoProblem problem, const std::string& why) {
  switch (problem) {
    case app::InfoProblem::NeitherKind:
      return {" is ", "neither a .ZQV patch nor a .bin, .md or .gen ROM"};
    case app::InfoProblem::CannotOpen:
      return {" ", "cannot be opened"};
    case app::InfoProblem::NotZqv:
      return {" is ", "not a valid ZQV file: it does not start with \"ZQV\""};
    case app::InfoProblem::BadHeader:
      return {" is ",
              "not a valid ZQV file: its header is cut short or holds a value out of range"};
    case app::InfoProblem::NotPlainFile:
      return {" is ", "no plain file (a folder, a device or a FIFO)"};
    case app::InfoProblem::RecoveryFailed:
      break;
  }
  return {": ", why};
}

const char* TypeName(app::InfoKind kind) {
  switch (kind) {
    case app::InfoKind::Patch:
      return "patch";
    case app::InfoKind::Rom:
      return "rom";
    case app::InfoKind::Neither:
      break;
  }
  return nullptr;
}

// The start of a file's JSON entry: its name as it is, which JSON can hold only when it is
// UTF-8; any other name is also given as its bytes in hex, so that a script gets it back.
void BeginEntry(base::JsonWriter& json, const std::string& file, const char* type) {
  json.BeginObject(base::JsonLayout::Inline);
  json.Key("file").String(file);
  if (!base::IsValidUtf8(file)) {
    std::string hex;
    for (const char c : file) {
      base::AppendHexDigits(hex, static_cast<unsigned char>(c), 2, base::HexLetters::Lower);
    }
    json.Key("fileBytes").String(hex);
  }
  json.Key("type");
  if (type) {
    json.String(type);
  } else {
    json.Null();
  }
}

}  // namespace

int Info(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err) {
  CliPrompts prompts(out, err);
  int status = kExitComplete;
  std::size_t entries = 0;
  base::JsonWriter entriesJson(ToStream(out));
  if (json) entriesJson.BeginArray(base::JsonLayout::FlushLines);
  // Each entry goes out as soon as it is known; a file that cannot be described still gets one
  // in JSON, so that every file given has its entry, in order.
  auto startEntry = [&](const std::string& file, const char* type) {
    if (json) {
      BeginEntry(entriesJson, file, type);
      entriesJson.Key(type);
    } else {
      std::fprintf(out, "%s%s: %s\n", entries == 0 ? "" : "\n", type, file.c_str());
    }
    ++entries;
  };
  const app::InfoFormat format = json ? app::InfoFormat::Json : app::InfoFormat::Text;
  for (const std::string& file : files) {
    const app::InfoKind kind = app::KindForInfo(file);
    const char* type = TypeName(kind);
    std::optional<InfoError> error;
    if (kind == app::InfoKind::Neither) {
      error = Words(app::InfoProblem::NeitherKind, {});
    } else if (kind == app::InfoKind::Patch) {
      // The entry starts with the listing's first piece, which comes only once the header is
      // read whole: a file that is no patch gets no start of an entry.
      bool started = false;
      auto write = [&](std::string_view piece) {
        if (!started) {
          startEntry(file, type);
          started = true;
          if (json) {
            entriesJson.Verbatim(piece);
            return;
          }
        }
        if (json) {
          entriesJson.MoreVerbatim(piece);
        } else {
          std::fwrite(piece.data(), 1, piece.size(), out);
        }
      };
      if (const auto problem = app::DescribePatch(file, format, write)) {
        error = Words(*problem, {});
      } else if (json) {
        entriesJson.EndObject();
      }
    } else {
      const app::RomDescription rom = app::DescribeRom(file, format, prompts);
      if (rom.problem) {
        error = Words(*rom.problem, rom.why);
      } else {
        startEntry(file, type);
        if (json) {
          entriesJson.Verbatim(rom.body);
          entriesJson.EndObject();
        } else {
          std::fputs(rom.body.c_str(), out);
        }
      }
    }
    if (error) {
      std::fprintf(err, "%s: %s%s%s\n", kProgram, file.c_str(), error->joint, error->text.c_str());
      status = kExitNothingRun;
      if (json) {
        BeginEntry(entriesJson, file, type);
        entriesJson.Key("error").String(error->text);
        entriesJson.EndObject();
        ++entries;
      }
    }
    // A script reading the output as it comes sees each file's entry whole before the next.
    entriesJson.Flush();
    std::fflush(out);
  }
  if (json) entriesJson.EndArray();
  return status;
}

}  // namespace cli
