// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's program: the same actions as the windows (app::Patcher), called from the page's
// buttons (zqv-page.js) through the functions below, and the page's side of Prompts. Every
// message, question and file choice waits for the page's dialogs: Asyncify suspends the program
// at such a call and resumes it with the answer, so the actions run unchanged, as synchronous
// code, over the browser's asynchronous dialogs.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FormRules.h"
#include "app/Patcher.h"
#include "app/ShowingPrompts.h"
#include "app/WindowLayout.h"
#include "base/Json.h"
#include "fileio/File.h"

// The page's dialogs (zqv-page.js). As with the file layer, calls that wait return a number;
// texts come back through the quick call after them. Texts that may come from a patch or a ROM
// go to the page with their length, as UTF-8 (Module.zqvUi.text): they may hold NUL bytes, where
// a C string would end.
EM_ASYNC_JS(void, zqv_ui_message,
            (const char* text, std::size_t textLength, const char* title, std::size_t titleLength,
             int warning),
            {
              await Module.zqvUi.message(Module.zqvUi.text(text, textLength),
                                         Module.zqvUi.text(title, titleLength), !!warning, null);
            });
EM_ASYNC_JS(void, zqv_ui_final,
            (const char* text, std::size_t textLength, const char* title, std::size_t titleLength,
             int warning, const char* details, std::size_t detailsLength),
            {
              await Module.zqvUi.message(Module.zqvUi.text(text, textLength),
                                         Module.zqvUi.text(title, titleLength), !!warning,
                                         Module.zqvUi.text(details, detailsLength));
            });
EM_ASYNC_JS(int, zqv_ui_question,
            (const char* text, std::size_t textLength, const char* title, std::size_t titleLength),
            {
              return await Module.zqvUi.question(Module.zqvUi.text(text, textLength),
                                                 Module.zqvUi.text(title, titleLength))
                         ? 1
                         : 0;
            });
// The source number of the file chosen, or -1 when none was. The filter comes as its entries
// (app::ParseFilter), as JSON.
EM_ASYNC_JS(int, zqv_ui_open_file,
            (const char* name, const char* title, std::size_t titleLength, const char* filter), {
              return await Module.zqvUi.openFile(UTF8ToString(name),
                                                 Module.zqvUi.text(title, titleLength),
                                                 JSON.parse(UTF8ToString(filter)));
            });
// The name of a source, malloc'ed.
EM_JS(char*, zqv_ui_source_name, (int id), { return Module.zqvFiles.name(id); });
// Brings one of the page's boxes, and one of its buttons, in line with the window model.
EM_JS(void, zqv_ui_show_box, (const char* name, const char* text, std::size_t length, int path),
      { Module.zqvUi.showBox(UTF8ToString(name), Module.zqvUi.text(text, length), !!path); });
EM_JS(void, zqv_ui_enable, (const char* name, int enabled),
      { Module.zqvUi.enable(UTF8ToString(name), !!enabled); });

namespace {

// The entries of a dialog's filter as JSON, for the page's picker. The page read the filter as a
// C string, up to its first NUL; so it still does.
std::string FilterJson(const std::string& filter) {
  using base::JsonLayout;
  base::JsonWriter out(false);
  out.BeginArray(JsonLayout::Compact);
  for (const app::FilterEntry& entry : app::ParseFilter(filter.c_str())) {
    out.BeginObject(JsonLayout::Compact);
    out.Key("description").String(entry.description);
    out.Key("patterns").String(entry.patterns);
    out.Key("patternList").BeginArray(JsonLayout::Compact);
    for (const std::string& pattern : entry.patternList) out.String(pattern);
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  return out.Text();
}

std::string TakeText(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

class PagePrompts : public engine::Prompts {
 public:
  void Message(const std::string& text, const std::string& title, engine::Icon icon) override {
    zqv_ui_message(text.data(), text.size(), title.data(), title.size(),
                   icon == engine::Icon::Warning);
  }
  void FinalMessage(const std::string& text, const std::string& title, engine::Icon icon,
                    const std::vector<std::string>& details) override {
    std::string lines;
    for (const std::string& line : details) lines += (lines.empty() ? "" : "\n") + line;
    zqv_ui_final(text.data(), text.size(), title.data(), title.size(),
                 icon == engine::Icon::Warning, lines.data(), lines.size());
  }
  engine::Answer Question(const std::string& text, const std::string& title) override {
    return zqv_ui_question(text.data(), text.size(), title.data(), title.size())
               ? engine::Answer::Yes
               : engine::Answer::No;
  }
  std::optional<std::string> OpenFile(const engine::FileDialog& dialog) override {
    const int source = zqv_ui_open_file(engine::DialogName(dialog.Kind), dialog.Title.data(),
                                        dialog.Title.size(), FilterJson(dialog.Filter).c_str());
    if (source < 0) return std::nullopt;
    return fileio::AddBrowserFile(TakeText(zqv_ui_source_name(source)), source);
  }
};

void Show(const app::WindowModel& m) {
  for (const app::ModelBox& box : app::ModelBoxes()) {
    const std::string& text = m.*box.text;
    zqv_ui_show_box(box.name, text.data(), text.size(), box.path);
  }
  for (const app::ModelButton& button : app::ModelButtons()) {
    zqv_ui_enable(button.name, (m.*button.state).Enabled);
  }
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
    using base::JsonLayout;
    base::JsonWriter out(false);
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

// The form's rules (app/FormRules.h) as JSON: the keyboard's order, the font sizes the page tries
// and the captions it holds to them, and the effect of every key in the address box, indexed by
// enter, alt, control, character and Go enabled, as the bits of a number from the highest.
EMSCRIPTEN_KEEPALIVE const char* zqv_form() {
  static const std::string json = [] {
    using base::JsonLayout;
    base::JsonWriter out(false);
    out.BeginObject(JsonLayout::Compact);
    out.Key("tabOrder").BeginArray(JsonLayout::Compact);
    for (const app::ControlLayout* c : app::TabOrder()) out.String(c->name);
    out.EndArray();
    out.Key("fontSizes").BeginArray(JsonLayout::Compact);
    for (const double size : app::PageFontSizes()) {
      char number[32];
      std::snprintf(number, sizeof number, "%g", size);
      out.Verbatim(number);
    }
    out.EndArray();
    const app::FontRule& rule = app::kPageFontRule;
    out.Key("fontRule").BeginObject(JsonLayout::Compact);
    out.Key("labels").Bool(rule.labels);
    out.Key("buttons").Bool(rule.buttons);
    out.Key("frames").Bool(rule.frames);
    out.EndObject();
    out.Key("addressBox").String(app::kAddressBox);
    out.Key("addressKeys").BeginArray(JsonLayout::Compact);
    for (int bits = 0; bits < 32; ++bits) {
      const app::AddressKey key{(bits & 16) != 0, (bits & 8) != 0, (bits & 4) != 0,
                                (bits & 2) != 0};
      const app::AddressKeyEffect effect = app::AddressBoxKey(key, (bits & 1) != 0);
      out.String(effect == app::AddressKeyEffect::Go        ? "go"
                 : effect == app::AddressKeyEffect::Nothing ? "nothing"
                                                            : "type");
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
    paths.push_back(fileio::AddBrowserFile(nameLines[i], std::atoi(sourceLines[i].c_str())));
  }
  ThePage().patcher.ChooseFiles(paths);
  Show(ThePage().patcher.Model());
}

}  // extern "C"
