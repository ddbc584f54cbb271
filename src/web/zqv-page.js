// SPDX-License-Identifier: GPL-3.0-or-later
// The page's window: the form drawn from the program's layout table, its buttons calling the
// program's actions, and the dialogs the program's prompts wait for. Put before Emscripten's
// loader (zqv-files.js comes after it), so the form is drawn and a browser the loader stops at
// once, one without WebAssembly, is told why.
Module.zqvUi = (() => {
  // The layout table is in twips; a CSS pixel is 15 of them (96 to the inch), rounded as the
  // windows round, halves away from zero.
  const px = (twips) => Math.sign(twips) * Math.floor((Math.abs(twips) * 96 + 720) / 1440);
  const controls = {};
  // The form's rules, from the program (app/FormRules.h through zqv_form).
  let form = null;
  let busy = false;

  function element(tag, attributes, parent) {
    const made = document.createElement(tag);
    // (No destructuring here: Emscripten's minifier of this version mangles it.)
    for (const key of Object.keys(attributes || {})) {
      if (key === "text") made.textContent = attributes[key];
      else made.setAttribute(key, attributes[key]);
    }
    if (parent) parent.append(made);
    return made;
  }

  function place(made, c) {
    Object.assign(made.style, {
      left: px(c.left) + "px", top: px(c.top) + "px", width: px(c.width) + "px",
      height: px(c.height) + "px"
    });
  }

  // Runs one action of the program; the form takes no other until it has ended, as a window
  // takes no click while its handler runs.
  // While the program waits for a file or a dialog it is suspended, and nothing may reach it:
  // the form is inert until the action has ended (the run reads the address box throughout).
  async function act(name, ...args) {
    if (busy) return undefined;
    busy = true;
    document.body.classList.add("busy");
    const client = document.querySelector(".client");
    const focused = document.activeElement;
    const running = ccall(name, "number", args.map(() => "string"), args, {async: true});
    client.inert = true;
    try {
      return await running;
    } finally {
      client.inert = false;
      busy = false;
      document.body.classList.remove("busy");
      if (focused && focused !== document.body && focused.isConnected) {
        focused.focus({preventScroll: true});
      }
    }
  }

  function build(layout, client) {
    // Within a frame, each focusable control in the keyboard's order, each label just before the
    // box it names: the order of the page is the keyboard's order.
    const turn = (name) => form.tabOrder.indexOf(name);
    const order = (c) => c.tabIndex >= 0 ? turn(c.name)
                                         : c.kind === "label" ? turn(c.buddy) - 0.5 : -1;
    const sorted = [...layout.controls].sort((a, b) => order(a) - order(b));
    const frames = layout.controls.filter((c) => c.kind === "frame");
    for (const c of frames) {
      const frame = element("fieldset", {id: c.name, class: "frame"}, client);
      if (c.text) element("legend", {text: c.text}, frame);
      place(frame, c);
      controls[c.name] = frame;
    }
    for (const c of sorted) {
      if (c.kind === "frame") continue;
      const parent = c.parent ? controls[c.parent] : client;
      let made;
      if (c.kind === "label") {
        made = element("label", {id: c.name, for: c.buddy, text: c.text}, parent);
      } else if (c.kind === "button") {
        made = element("button", {id: c.name, type: "button", text: c.text}, parent);
      } else if (c.kind === "multiline") {
        made = element("textarea", {id: c.name, rows: 1, spellcheck: "false"}, parent);
      } else if (c.readOnly) {
        // A one-line box the program fills: a text box drops CR and LF, so it is a text area of
        // one line, which keeps every character of the text it is given.
        made = element("textarea", {id: c.name, rows: 1, wrap: "off", spellcheck: "false",
                                    class: "line"}, parent);
      } else {
        made = element("input", {id: c.name, type: "text", spellcheck: "false", autocomplete: "off"},
                       parent);
      }
      if (c.tooltip) made.title = c.tooltip;
      if (c.accessibleName) made.setAttribute("aria-label", c.accessibleName);
      if (c.readOnly) made.readOnly = true;
      made.style.textAlign = c.alignment;
      place(made, c);
      controls[c.name] = made;
    }
  }

  // The font rule of every window (app::FontRule): of the program's sizes, largest first, the
  // first at which every caption the rule names fits its place; the last where none does.
  function fitFont(client) {
    const kinds = [];
    if (form.fontRule.labels) kinds.push("label");
    if (form.fontRule.buttons) kinds.push("button");
    if (form.fontRule.frames) kinds.push("legend");
    const captions = [...client.querySelectorAll(kinds.join(", "))];
    for (const size of form.fontSizes) {
      client.style.fontSize = size + "px";
      if (captions.every((c) => c.scrollWidth <= c.clientWidth)) return;
    }
  }

  // A text of the program's, length bytes of UTF-8 at `at`: whole, NUL bytes and all, where
  // UTF8ToString would stop at the first NUL.
  function text(at, length) {
    return new TextDecoder().decode(HEAPU8.subarray(at, at + length));
  }

  function shownPath(path) {
    // The page has no folders: a file is shown by its name alone.
    const match = /^\/files\/\d+\/(.*)$/s.exec(path);
    return match ? match[1] : path;
  }

  // The program shows its model box by box and button by button (app::ModelBoxes).
  function showBox(name, modelText, path) {
    const box = controls[name];
    const text = path ? shownPath(modelText) : modelText;
    // Only a changed box is set, so the cursor of an unchanged one stays where it was.
    if (box.value !== text) {
      box.value = text;
      if (box.setSelectionRange && document.activeElement !== box) box.setSelectionRange(0, 0);
    }
  }

  function enable(name, enabled) {
    controls[name].disabled = !enabled;
  }

  // One modal dialog at a time; resolves with the value of the button that closed it.
  function modal(title, build, kind) {
    return new Promise((resolve) => {
      const dialog = element("dialog", {"aria-labelledby": "dialog-title", class: kind || ""},
                             document.body);
      element("h2", {id: "dialog-title", class: "dialog-title", text: title}, dialog);
      const body = element("div", {class: "dialog-body"}, dialog);
      const buttons = element("div", {class: "dialog-buttons"});
      const finish = (value) => {
        dialog.close();
        dialog.remove();
        resolve(value);
      };
      const escape = build(body, buttons, finish);
      dialog.append(buttons);
      dialog.addEventListener("cancel", (event) => {
        event.preventDefault();
        finish(escape);
      });
      dialog.showModal();
      const first = dialog.querySelector("[autofocus]");
      if (first) first.focus();
    });
  }

  function button(parent, caption, onClick, isDefault) {
    const made = element("button", {type: "button", text: caption}, parent);
    if (isDefault) made.setAttribute("autofocus", "");
    made.addEventListener("click", onClick);
    return made;
  }

  function offerDownloads() {
    return Module.zqvFiles.takeDownloads().map((file) => {
      const link = element("a", {download: file.name});
      link.href = URL.createObjectURL(file);
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      return file.name;
    });
  }

  function message(text, title, warning, details) {
    // The run has ended and its ROM is written: where it could not be written in place, it is
    // saved as a download now, and the message says so.
    const downloads = details === null ? [] : offerDownloads();
    return modal(title, (body, buttons, finish) => {
      body.classList.add(warning ? "warning" : "information");
      element("span", {class: "icon", "aria-hidden": "true", text: warning ? "!" : "i"}, body);
      const texts = element("div", {class: "texts"}, body);
      element("p", {id: "dialog-text", text}, texts);
      for (const name of downloads) {
        element("p", {class: "download", text: `The patched ROM is offered as the download ${name}.`},
                texts);
      }
      if (details) {
        const more = element("details", {}, texts);
        element("summary", {text: "Show Details..."}, more);
        element("pre", {text: details}, more);
      }
      body.parentNode.setAttribute("aria-describedby", "dialog-text");
      button(buttons, "OK", () => finish(true), true);
      return true;
    }, details === null ? "message" : "final");
  }

  function question(text, title) {
    return modal(title, (body, buttons, finish) => {
      element("p", {id: "dialog-text", text}, body);
      body.parentNode.setAttribute("aria-describedby", "dialog-text");
      button(buttons, "Yes", () => finish(true), true);
      button(buttons, "No", () => finish(false));
      return false;
    });
  }

  // The picker's file types from a filter's entries (app::ParseFilter): only entries that name
  // extensions; none at all (every file) where an entry names something else.
  function pickerTypes(filter) {
    const types = [];
    for (const entry of filter) {
      const patterns = entry.patternList.map((p) => p.trim()).filter((p) => p);
      const extensions = [];
      for (const pattern of patterns) {
        if (pattern === "*.*" || pattern === "*") return [];
        const match = /^\*(\.[A-Za-z0-9_+-]{1,16})$/.exec(pattern);
        if (!match) return [];
        extensions.push(match[1].toLowerCase());
      }
      if (extensions.length) {
        types.push({description: entry.description.trim() || entry.patterns.trim(),
                    accept: {"application/octet-stream": extensions}});
      }
    }
    return types;
  }

  // The browser's file picker; the number of the source chosen, or -1.
  async function pick(filter) {
    const types = pickerTypes(filter);
    if (window.showOpenFilePicker) {
      let handles;
      try {
        handles = await window.showOpenFilePicker({types, multiple: false});
      } catch (error) {
        return -1;  // cancelled
      }
      const handle = handles[0];
      return Module.zqvFiles.add(await handle.getFile(), handle);
    }
    return new Promise((resolve) => {
      const input = element("input", {type: "file"});
      const accept = types.flatMap((t) => Object.values(t.accept).flat());
      if (accept.length) input.accept = accept.join(",");
      input.addEventListener("change", () => {
        resolve(input.files.length ? Module.zqvFiles.add(input.files[0], null) : -1);
      });
      input.addEventListener("cancel", () => resolve(-1));
      input.click();
    });
  }

  function openFile(name, title, filter) {
    if (name !== "Load_File") return pick(filter);
    // A patch's insert-file instruction comes in the middle of a run, long after any click: a
    // browser opens its picker only right after one, and the picker shows no title. So the
    // patch's title is shown here, as it is (empty too), with a button that opens the picker.
    return modal(title, (body, buttons, finish) => {
      element("p", {id: "dialog-text", text: "The patch asks for a file to insert into the ROM."},
              body);
      body.parentNode.setAttribute("aria-describedby", "dialog-text");
      button(buttons, "Choose file...", async () => {
        const chosen = await pick(filter);
        if (chosen >= 0) finish(chosen);
      }, true);
      button(buttons, "Cancel", () => finish(-1));
      return -1;
    });
  }

  function setStatus(text, failure) {
    const status = document.getElementById("status");
    status.hidden = !text;
    status.classList.toggle("failed", !!failure);
    status.replaceChildren();
    if (failure) element("span", {class: "icon", "aria-hidden": "true", text: "!"}, status);
    element("span", {text: text || ""}, status);
  }

  // What the form was drawn from: the program redraws it at start only where its own differs.
  let drawnFrom = null;

  function draw(layout, rules) {
    form = rules;
    drawnFrom = JSON.stringify([layout, rules]);
    document.title = layout.caption;
    const window_ = document.getElementById("window");
    window_.querySelector(".caption-text").textContent = layout.caption;
    window_.setAttribute("aria-label", layout.caption);
    const client = window_.querySelector(".client");
    client.replaceChildren();
    client.style.width = px(layout.width) + "px";
    client.style.height = px(layout.height) + "px";
    build(layout, client);
    fitFont(client);
    // Nothing can be pressed until the program is there to answer.
    for (const made of client.querySelectorAll("button")) made.disabled = true;
    fit();
  }

  // On a screen narrower than the form the whole window is scaled down to fit, as a picture of
  // it would be, instead of being scrolled sideways; the margins give back the room it leaves.
  function fit() {
    const window_ = document.getElementById("window");
    const body = getComputedStyle(document.body);
    const room = document.documentElement.clientWidth - parseFloat(body.paddingLeft) -
                 parseFloat(body.paddingRight);
    const scale = Math.min(1, room / window_.offsetWidth);
    window_.style.transform = scale < 1 ? `scale(${scale})` : "";
    window_.style.marginRight = scale < 1 ? `${(scale - 1) * window_.offsetWidth}px` : "";
    window_.style.marginBottom = scale < 1 ? `${(scale - 1) * window_.offsetHeight}px` : "";
  }

  // The core stopped: before it was ready (its .wasm could not be fetched or compiled, or this
  // browser has no WebAssembly), or later in an action. The form stays, inert, and says why.
  function failed(what) {
    if (document.getElementById("status").classList.contains("failed")) return;
    const reason = String(what && what.message ? what.message : what);
    let text;
    if (document.body.classList.contains("ready")) {
      text = `The patcher stopped on an error (${reason}). Reload the page to start it again.`;
    } else if (typeof WebAssembly !== "object") {
      text = "This browser cannot run WebAssembly, which the patcher is built in, or has it " +
             "turned off. Open the page in a current Chrome, Edge, Firefox or Safari with " +
             "WebAssembly allowed.";
    } else if (location.protocol === "file:") {
      text = "The browser does not let a page opened as a file load the patcher's program " +
             "(zqv-patcher.wasm). Serve the page's folder over HTTP instead, for example with " +
             "\"python3 -m http.server --directory FOLDER\", and open the page's http:// address.";
    } else {
      text = "The patcher's program (zqv-patcher.wasm) could not be loaded. Check that it lies " +
             "beside this page on the server and that the connection works, then reload the " +
             `page. (${reason})`;
    }
    document.querySelector(".client").inert = true;
    for (const made of document.querySelectorAll(".client button")) made.disabled = true;
    setStatus(text, true);
  }

  function start() {
    const layout = JSON.parse(UTF8ToString(_zqv_layout()));
    const rules = JSON.parse(UTF8ToString(_zqv_form()));
    if (drawnFrom !== JSON.stringify([layout, rules])) draw(layout, rules);
    const client = document.querySelector(".client");
    // The program sets Go and EOF as its model has them.
    for (const made of client.querySelectorAll("button")) made.disabled = false;

    controls.Set_File.addEventListener("click", () => act("zqv_set_file"));
    controls.Set_ROM.addEventListener("click", () => act("zqv_set_rom"));
    controls.Offset_EOF.addEventListener("click", () => act("zqv_eof"));
    controls.Go.addEventListener("click", () => act("zqv_go"));
    const offset = controls[form.addressBox];
    offset.addEventListener("input", () => {
      const text = offset.value;
      ccall("zqv_offset_changed", null, ["string"], [text]);
    });
    offset.addEventListener("keydown", (event) => {
      // The address box's keys (app::AddressBoxKey): Enter is Go while Go can be pressed; Alt
      // with a character types nothing.
      const bit = (on, value) => on ? value : 0;
      const effect = form.addressKeys[bit(event.key === "Enter", 16) + bit(event.altKey, 8) +
                                      bit(event.ctrlKey, 4) + bit(event.key.length === 1, 2) +
                                      bit(!controls.Go.disabled, 1)];
      if (effect !== "type") event.preventDefault();
      if (effect === "go") act("zqv_go");
    });
    // A file dropped anywhere on the page is a file for the window, never text for a box.
    document.addEventListener("dragover", (event) => {
      if (!event.dataTransfer.types.includes("Files")) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = busy ? "none" : "copy";
    });
    document.addEventListener("drop", drop);
    ccall("zqv_start", null, [], []);
    client.inert = false;
    setStatus(null);
    document.body.classList.add("ready");
    // Files the system opens with the installed page come as a drop does.
    if (window.launchQueue) {
      window.launchQueue.setConsumer((launch) => chooseFiles(
          launch.files.filter((handle) => handle.kind === "file")
              .map((handle) => ({name: handle.name, file: handle.getFile(), handle}))));
    }
  }

  // Files given to the page, each {name, file, handle} (the file and the handle may be promises,
  // the handle null): the same choices as a drop on a window takes (a patch, a ROM, or one of
  // each), all of them or none.
  async function chooseFiles(given) {
    const names = given.map((g) => g.name);
    if (busy || !names.length ||
        !ccall("zqv_droppable", "number", ["string"], [names.join("\n")])) {
      return;
    }
    const ids = [];
    try {
      for (const g of given) {
        const handle = await g.handle;
        ids.push(Module.zqvFiles.add(await g.file, handle && handle.kind === "file" ? handle : null));
      }
    } catch (error) {
      return;  // a launched file the browser could not read after all
    }
    await act("zqv_choose_files", names.join("\n"), ids.join("\n"));
  }

  function drop(event) {
    if (!event.dataTransfer.types.includes("Files")) return;
    event.preventDefault();
    if (busy) return;
    // Handles and files are taken now, while the drop's data can be read.
    const items = [...event.dataTransfer.items].filter((item) => item.kind === "file");
    chooseFiles(items.map((item) => {
      const file = item.getAsFile();
      const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null)
                                                : null;
      return {name: file.name, file, handle};
    }));
  }

  // Keeps the page's files for use offline, where a browser keeps service workers: on http(s)
  // only (never from a file), once the page has loaded, so the worker's copies of the files do
  // not compete with the page's own loading.
  function keepOffline() {
    if (!/^https?:$/.test(location.protocol) || !navigator.serviceWorker) return;
    window.addEventListener("load", () => {
      navigator.serviceWorker.register("zqv-patcher-sw.js").catch((error) => {
        console.warn(`The page cannot be kept for use offline: ${error.message}`);
      });
    });
  }

  // Before the core: the form from the layout the build wrote into the page, its buttons
  // disabled, and the core's failure to load, if it fails, said in the page.
  function load() {
    // The build runs this script under Node to read the layout from the core; it has no page.
    if (Module.zqvLayoutOnly) return;
    Module.onAbort = failed;
    Module.onRuntimeInitialized = start;
    // A page opened as a file may not fetch its .wasm in most browsers, and this loader lets the
    // refusal pass unnoticed instead of aborting (nor does the browser report it to a page from a
    // file): so the page asks for it once itself.
    if (location.protocol === "file:") fetch("zqv-patcher.wasm", {method: "HEAD"}).catch(failed);
    const layout = document.getElementById("zqv-layout");
    const formJson = document.getElementById("zqv-form");
    // Where the build has not filled them in, the form is drawn from the program at start.
    if (layout && layout.textContent.startsWith("{")) {
      draw(JSON.parse(layout.textContent), JSON.parse(formJson.textContent));
    }
    setStatus("Loading the patcher...");
    window.addEventListener("resize", fit);
    keepOffline();
  }

  return {text, showBox, enable, message, question, openFile, load, controls};
})();

Module.zqvUi.load();
