// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's program: the same actions as the windows (app::Patcher), called from the page's
// buttons (zqv-page.js) through the functions below, and the page's side of Prompts. Every
// message, question and file choice waits for the page's dialogs: Asyncify suspends the program
// at such a call and resumes it with the answer, so the actions run unchanged, as synchronous
// code, over the browser's asynchronous dialogs.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Patcher.h"
#include "app/ShowingPrompts.h"
#include "app/WindowLayout.h"
#include "core/File.h"
#include "core/Json.h"

// The page's dialogs (zqv-page.js). As with the file layer, calls that wait return a number;
// texts come back through the quick call after them.
EM_ASYNC_JS(void, zqv_ui_message, (const char* text, const char* title, int warning), {
  await Module.zqvUi.message(UTF8ToString(text), UTF8ToString(title), !!warning, null);
});
EM_ASYNC_JS(void, zqv_ui_final,
            (const char* text, const char* title, int warning, const char* details), {
              await Module.zqvUi.message(UTF8ToString(text), UTF8ToString(title), !!warning,
                                         UTF8ToString(details));
            });
EM_ASYNC_JS(int, zqv_ui_question, (const char* text, const char* title), {
  return await Module.zqvUi.question(UTF8ToString(text), UTF8ToString(title)) ? 1 : 0;
});
// The source number of the file chosen, or -1 when none was.
EM_ASYNC_JS(int, zqv_ui_open_file, (const char* name, const char* title, const char* filter), {
  return await Module.zqvUi.openFile(UTF8ToString(name), UTF8ToString(title), UTF8ToString(filter));
});
// The name of a source, malloc'ed.
EM_JS(char*, zqv_ui_source_name, (int id), { return Module.zqvFiles.name(id); });
// Brings the page's controls in line with the window model.
EM_JS(void, zqv_ui_show,
      (const char* fileT, const char* nameT, const char* versionT, const char* authorT,
       const char* commentsT, const char* romT, const char* rNameT, const char* idT,
       const char* offsetT, int goEnabled, int eofEnabled),
      {
        Module.zqvUi.show({
          FileT : UTF8ToString(fileT),
          NameT : UTF8ToString(nameT),
          VersionT : UTF8ToString(versionT),
          AuthorT : UTF8ToString(authorT),
          CommentsT : UTF8ToString(commentsT),
          ROMT : UTF8ToString(romT),
          RNameT : UTF8ToString(rNameT),
          IDT : UTF8ToString(idT),
          OffsetT : UTF8ToString(offsetT),
          Go : !!goEnabled,
          Offset_EOF : !!eofEnabled
        });
      });

namespace {

std::string TakeText(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

class PagePrompts : public core::Prompts {
 public:
  void Message(const std::string& text, const std::string& title, core::Icon icon) override {
    zqv_ui_message(text.c_str(), title.c_str(), icon == core::Icon::Warning);
  }
  void FinalMessage(const std::string& text, const std::string& title, core::Icon icon,
                    const std::vector<std::string>& details) override {
    std::string lines;
    for (const std::string& line : details) lines += (lines.empty() ? "" : "\n") + line;
    zqv_ui_final(text.c_str(), title.c_str(), icon == core::Icon::Warning, lines.c_str());
  }
  core::Answer Question(const std::string& text, const std::string& title) override {
    return zqv_ui_question(text.c_str(), title.c_str()) ? core::Answer::Yes : core::Answer::No;
  }
  std::optional<std::string> OpenFile(const core::FileDialog& dialog) override {
    const int source =
        zqv_ui_open_file(dialog.Name.c_str(), dialog.Title.c_str(), dialog.Filter.c_str());
    if (source < 0) return std::nullopt;
    return core::AddBrowserFile(TakeText(zqv_ui_source_name(source)), source);
  }
};

void Show(const core::WindowModel& m) {
  zqv_ui_show(m.FileT.c_str(), m.NameT.c_str(), m.VersionT.c_str(), m.AuthorT.c_str(),
              m.CommentsT.c_str(), m.ROMT.c_str(), m.RNameT.c_str(), m.IDT.c_str(),
              m.OffsetT.c_str(), m.Go.Enabled, m.Offset_EOF.Enabled);
}

struct Page {
  PagePrompts pagePrompts;
  app::ShowingPrompts prompts{[this] { Show(patcher.Model()); }, pagePrompts};
  app::Patcher patcher{prompts};
};

Page& ThePage() {
  static Page page;
  return page;
}

const char* KindName(app::ControlKind kind) {
  switch (kind) {
    case app::ControlKind::Frame:
      return "frame";
    case app::ControlKind::Label:
      return "label";
    case app::ControlKind::TextBox:
      return "textbox";
    case app::ControlKind::MultiLineBox:
      return "multiline";
    case app::ControlKind::Button:
      return "button";
  }
  return "";
}

const char* AlignmentName(app::Alignment alignment) {
  switch (alignment) {
    case app::Alignment::Left:
      return "left";
    case app::Alignment::Right:
      return "right";
    case app::Alignment::Centre:
      return "center";
  }
  return "";
}

// Splits text at new lines.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" {

// The layout table as JSON, for the page to draw its form from.
EMSCRIPTEN_KEEPALIVE const char* zqv_layout() {
  static const std::string json = [] {
    // One line without blanks: the page parses it, and nobody reads it.
    using core::JsonLayout;
    core::JsonWriter out(false);
    out.BeginObject(JsonLayout::Compact);
    out.Key("caption").String(app::kWindowCaption);
    out.Key("width").Int(app::kClientWidthTwips);
    out.Key("height").Int(app::kClientHeightTwips);
    out.Key("controls").BeginArray(JsonLayout::Compact);
    for (const app::ControlLayout& c : app::WindowLayout()) {
      out.BeginObject(JsonLayout::Compact);
      out.Key("name").String(c.name);
      out.Key("kind").String(KindName(c.kind));
      out.Key("parent").String(c.parent);
      out.Key("left").Int(c.place.left);
      out.Key("top").Int(c.place.top);
      out.Key("width").Int(c.place.width);
      out.Key("height").Int(c.place.height);
      out.Key("text").String(c.text);
      out.Key("tooltip").String(c.tooltip);
      out.Key("tabIndex").Int(c.tabIndex);
      out.Key("readOnly").Bool(c.readOnly);
      out.Key("alignment").String(AlignmentName(c.alignment));
      out.Key("buddy").String(c.buddy);
      out.Key("accessibleName").String(c.accessibleName);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    return out.Text();
  }();
  return json.c_str();
}

EMSCRIPTEN_KEEPALIVE void zqv_start() {
  Show(ThePage().patcher.Model());
}

EMSCRIPTEN_KEEPALIVE void zqv_set_file() {
  ThePage().patcher.SetFile();
  Show(ThePage().patcher.Model());
}

EMSCRIPTEN_KEEPALIVE void zqv_set_rom() {
  ThePage().patcher.SetRom();
  Show(ThePage().patcher.Model());
}

EMSCRIPTEN_KEEPALIVE void zqv_eof() {
  ThePage().patcher.TakeEof();
  Show(ThePage().patcher.Model());
}

// The address box follows the user's typing keystroke by keystroke, as in the windows.
EMSCRIPTEN_KEEPALIVE void zqv_offset_changed(const char* text) {
  ThePage().patcher.Model().OffsetT = text;
}

// Returns the outcome of Go (app::GoOutcome as a number).
EMSCRIPTEN_KEEPALIVE int zqv_go() {
  const app::GoOutcome outcome = ThePage().patcher.Go();
  Show(ThePage().patcher.Model());
  return static_cast<int>(outcome);
}

// Whether a drop of files with these names (one a line) is one the windows take.
EMSCRIPTEN_KEEPALIVE int zqv_droppable(const char* names) {
  return app::Patcher::DroppableFiles(Lines(names)).has_value() ? 1 : 0;
}

// Chooses dropped files, sources given by number (one a line, in the order of their names),
// as a drop on a window chooses them.
EMSCRIPTEN_KEEPALIVE void zqv_choose_files(const char* names, const char* sources) {
  const std::vector<std::string> nameLines = Lines(names);
  const std::vector<std::string> sourceLines = Lines(sources);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < nameLines.size() && i < sourceLines.size(); ++i) {
    paths.push_back(core::AddBrowserFile(nameLines[i], std::atoi(sourceLines[i].c_str())));
  }
  ThePage().patcher.ChooseFiles(paths);
  Show(ThePage().patcher.Model());
}

}  // extern "C"
