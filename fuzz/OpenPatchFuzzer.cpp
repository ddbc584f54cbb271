// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a chosen .ZQV file, through the patch opener. The result is checked against
// a plain reading of the header: what the session and the window hold afterwards, which prompts
// were shown, and that no file was left open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FuzzFiles.h"
#include "Inputs.h"
#include "app/Openers.h"
#include "app/WindowModel.h"
#include "base/Text.h"
#include "engine/PatchSession.h"
#include "patchfile/PatchOpener.h"
#include "support/ScriptedPrompts.h"

namespace {

using namespace fuzzing;
using testing_support::ScriptedPrompts;

// Indexed by PatchName. The checks below expect the opener to ignore only the last name, with no
// prompt.
const char* const kNames[] = {"patch.zqv", "PATCH.ZQV", "patchZqV", "patch.zq"};

// What a plain reading of the header gives.
struct Header {
  // Defaults to Failed, so every early return in ReadHeader that does not set it stands for a
  // truncated or malformed header.
  enum class End { Read, Declined, Failed } end = End::Failed;
  std::optional<std::uint8_t> versionByte;
  std::optional<std::int32_t> recordAreaEnd, dataLength;
  std::string texts[4];
  std::size_t bodyStart = 0;
};

// Skips the three magic bytes the caller checked, then reads the version byte. For version 0 it
// reads two 15-bit big-endian values, and then four texts, each ended by 0xFF.
Header ReadHeader(const Bytes& file, bool answerNo) {
  Header h;
  std::size_t pos = 3;
  auto byte = [&]() -> std::optional<std::uint8_t> {
    if (pos < file.size()) return file[pos++];
    return std::nullopt;
  };
  h.versionByte = byte();
  if (!h.versionByte) return h;
  // Version bytes above 1 ask a question; answering No stops here, before any value is read.
  if (*h.versionByte > 1 && answerNo) {
    h.end = Header::End::Declined;
    return h;
  }
  if (*h.versionByte == 0) {
    for (auto* value : {&h.recordAreaEnd, &h.dataLength}) {
      auto high = byte();
      auto low = high ? byte() : std::nullopt;
      // A missing byte or a high byte of 0x80 or more fails the header. For example, 0x01 0x2C
      // gives 300. The first value can be kept even when the second fails.
      if (!low || *high >= 0x80) return h;
      *value = *high * 256 + *low;
    }
  }
  for (auto& text : h.texts) {
    for (;;) {
      auto b = byte();
      if (!b) return h;
      if (*b == 0xFF) break;
      text += static_cast<char>(*b);
    }
  }
  // The offset just past the fourth terminator. For example, "ZQV", version 1 and four bare 0xFF
  // bytes give 8.
  h.bodyStart = pos;
  h.end = Header::End::Read;
  return h;
}

// After a refused or failed open, the patch fields are empty and Go is off, while the ROM fields
// are left to the later checks.
void ExpectCleared(const engine::PatchSession& session, const app::WindowModel& model) {
  ZQV_REQUIRE(session.PatchPath.empty());
  ZQV_REQUIRE(model.FileT.empty() && model.NameT.empty() && model.VersionT.empty());
  ZQV_REQUIRE(model.AuthorT.empty() && model.CommentsT.empty());
  ZQV_REQUIRE(!model.Go.Enabled);
}

// Used where an open must leave the whole session exactly as it was.
bool SameSession(const engine::PatchSession& a, const engine::PatchSession& b) {
  return a.PatchPath == b.PatchPath && a.RomPath == b.RomPath &&
         a.FormatVersion == b.FormatVersion && a.RecordAreaEnd == b.RecordAreaEnd &&
         a.DataLength == b.DataLength && a.BodyStart == b.BodyStart && a.InsertPos == b.InsertPos &&
         a.PointerSlots == b.PointerSlots && a.ErrorPending == b.ErrorPending;
}

bool SameModel(const app::WindowModel& a, const app::WindowModel& b) {
  return a.FileT == b.FileT && a.NameT == b.NameT && a.VersionT == b.VersionT &&
         a.AuthorT == b.AuthorT && a.CommentsT == b.CommentsT && a.ROMT == b.ROMT &&
         a.RNameT == b.RNameT && a.IDT == b.IDT && a.OffsetT == b.OffsetT &&
         a.Go.Enabled == b.Go.Enabled && a.Offset_EOF.Enabled == b.Offset_EOF.Enabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchDir& dir = ScratchDir::Get();
  // For every name form: a file, a name that does not exist, and a folder.
  static const bool foldersMade = [] {
    // The scratch folder is new in each process, so these folders never exist beforehand.
    for (const char* name : kNames)
      std::filesystem::create_directory(ScratchDir::Get().File(std::string("folder-") + name));
    return true;
  }();
  (void)foldersMade;

  const OpenerInput input = OpenerInput::Decode(data, size);
  const std::string name = kNames[static_cast<int>(input.name)];
  std::string path;
  // Missing uses a name that is never created; Directory uses the folder made once per process.
  switch (input.kind) {
    case PatchKind::File:
    case PatchKind::File2:
      path = dir.Write(name, input.contents);
      break;
    case PatchKind::Missing:
      path = dir.File("gone-" + name);
      break;
    case PatchKind::Directory:
      path = dir.File("folder-" + name);
      break;
  }

  // The state left by earlier choices, which the opener must keep or clear as a whole.
  engine::PatchSession session;
  app::WindowModel model;
  // The values 111, 222 and 333 are easy to tell apart, so a partial overwrite or clear shows up
  // in the checks.
  if (input.romChosen) {
    session.RomPath = model.ROMT = "/roms/game.bin";
    model.Offset_EOF.Enabled = true;
  }
  if (input.earlierPatch) {
    session.PatchPath = model.FileT = "/patches/earlier.zqv";
    session.FormatVersion = 0;
    session.RecordAreaEnd = 111;
    session.DataLength = 222;
    session.BodyStart = 333;
    model.NameT = model.VersionT = model.AuthorT = model.CommentsT = "earlier";
    // Go counts as enabled only when both a patch and a ROM were chosen.
    model.Go.Enabled = input.romChosen;
  }
  const engine::PatchSession before = session;
  const app::WindowModel modelBefore = model;

  ScriptedPrompts prompts;
  // Taken per input: libFuzzer itself may open descriptors between inputs.
  const int freeDescriptor = LowestFreeDescriptor();
  // A single scripted answer, consumed by the unknown-version question when it is asked.
  prompts.answers = {input.answerNo ? engine::Answer::No : engine::Answer::Yes};
  app::OpenPatch(path, session, model, prompts);

  ZQV_REQUIRE(LowestFreeDescriptor() == freeDescriptor);  // both opens were closed
  ZQV_REQUIRE(!Exists(dir.File("gone-" + name)));         // opening never creates a file
  ZQV_REQUIRE(IsDirectory(dir.File("folder-" + name)));

  using Kind = ScriptedPrompts::Kind;
  auto onlyInvalidFileWarning = [&] {
    return prompts.shown.size() == 1 && prompts.shown[0].kind == Kind::Message &&
           prompts.shown[0].text == "This is not a valid ZQV file!" &&
           prompts.shown[0].title == "Invalid file" &&
           prompts.shown[0].icon == engine::Icon::Warning;
  };

  // A wrong extension is ignored whatever the file holds: nothing is shown and nothing changes.
  if (input.name == PatchName::WrongExtension) {
    ZQV_REQUIRE(prompts.shown.empty());
    ZQV_REQUIRE(SameSession(session, before) && SameModel(model, modelBefore));
    return 0;
  }
  const bool isFile = input.kind == PatchKind::File || input.kind == PatchKind::File2;
  const Bytes& file = input.contents;
  // A missing file, a folder, or contents not starting with "ZQV" gives exactly one warning and no
  // change.
  if (!isFile || file.size() < 3 || file[0] != 'Z' || file[1] != 'Q' || file[2] != 'V') {
    ZQV_REQUIRE(onlyInvalidFileWarning());
    ZQV_REQUIRE(SameSession(session, before) && SameModel(model, modelBefore));
    return 0;
  }

  const Header header = ReadHeader(file, input.answerNo);
  std::size_t prompt = 0;
  // prompt counts the question, so the later size checks and the erase can step over it.
  if (header.versionByte && *header.versionByte > 1) {
    ZQV_REQUIRE(prompts.shown.size() >= 1 && prompts.shown[0].kind == Kind::Question);
    ZQV_REQUIRE(prompts.shown[0].title == "Unknown ZQV version");
    ZQV_REQUIRE(prompts.shown[0].text == "This ZQV format (version " +
                                             std::to_string(*header.versionByte) +
                                             ") is not supported. Do you want to try to open it "
                                             "as a ZQV version 1 ?");
    prompt = 1;
  }
  // The values the session keeps whatever happens to the texts.
  ZQV_REQUIRE(session.RomPath == before.RomPath);
  if (header.versionByte) {
    // For example, a version byte of 5 answered Yes gives 1; answered No, the session still holds
    // 5.
    ZQV_REQUIRE(session.FormatVersion ==
                (*header.versionByte > 1 && !input.answerNo ? 1 : *header.versionByte));
  } else {
    ZQV_REQUIRE(session.FormatVersion == before.FormatVersion);
  }
  // Set only by a version 0 header whose value was read in full; otherwise the earlier value
  // stays.
  ZQV_REQUIRE(session.RecordAreaEnd == header.recordAreaEnd.value_or(before.RecordAreaEnd));
  ZQV_REQUIRE(session.DataLength == header.dataLength.value_or(before.DataLength));

  switch (header.end) {
    case Header::End::Declined:
      ZQV_REQUIRE(prompts.shown.size() == 1);
      ExpectCleared(session, model);
      ZQV_REQUIRE(session.BodyStart == before.BodyStart);
      break;
    case Header::End::Failed:
      ZQV_REQUIRE(prompts.shown.size() == prompt + 1);
      // The question is removed, so the remaining list must be just the invalid-file warning.
      prompts.shown.erase(prompts.shown.begin(), prompts.shown.begin() + static_cast<long>(prompt));
      ZQV_REQUIRE(onlyInvalidFileWarning());
      ExpectCleared(session, model);
      ZQV_REQUIRE(session.BodyStart == before.BodyStart);
      break;
    case Header::End::Read:
      ZQV_REQUIRE(prompts.shown.size() == prompt);
      ZQV_REQUIRE(session.PatchPath == path && model.FileT == path);
      ZQV_REQUIRE(session.FormatVersion <= 1);
      ZQV_REQUIRE(header.bodyStart <= file.size());
      ZQV_REQUIRE(session.BodyStart == static_cast<std::int32_t>(header.bodyStart));
      ZQV_REQUIRE(model.NameT == base::DecodeWindows1252(header.texts[0]));
      ZQV_REQUIRE(model.VersionT == base::DecodeWindows1252(header.texts[1]));
      ZQV_REQUIRE(model.AuthorT == base::DecodeWindows1252(header.texts[2]));
      ZQV_REQUIRE(model.CommentsT == base::DecodeWindows1252(header.texts[3]));
      // Go becomes enabled when it already was, or when a ROM had been chosen.
      ZQV_REQUIRE(model.Go.Enabled == (modelBefore.Go.Enabled || !session.RomPath.empty()));
      break;
  }
  // Nothing outside the patch's own fields ever changes.
  ZQV_REQUIRE(session.InsertPos == before.InsertPos && session.PointerSlots == before.PointerSlots);
  ZQV_REQUIRE(session.ErrorPending == before.ErrorPending);
  ZQV_REQUIRE(model.ROMT == modelBefore.ROMT && model.RNameT == modelBefore.RNameT);
  ZQV_REQUIRE(model.IDT == modelBefore.IDT && model.OffsetT == modelBefore.OffsetT);
  ZQV_REQUIRE(model.Offset_EOF.Enabled == modelBefore.Offset_EOF.Enabled);
  return 0;
}
