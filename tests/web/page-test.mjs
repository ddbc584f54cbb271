// SPDX-License-Identifier: GPL-3.0-or-later
// The web page under the system's Chromium, headless, served from a loopback port:
//   node page-test.mjs PAGE_FOLDER FIXTURES_FOLDER ZQV_PATCH [--screenshot PNG]
// Every case of FIXTURES_FOLDER/cases.json runs twice in the page, once in place through file
// handles of the browser's origin-private file system (the same writable-stream path as a file
// the user picks) and once through file inputs and a download, and must leave the same ROM bytes
// and show the same messages as `zqv-patch apply` on the same files. Then the form's layout
// against the twips table, its texts, tab order and keys, and a drop of files.
import {chromium} from "playwright-core";
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {pathToFileURL} from "node:url";

const args = process.argv.slice(2);
const [pageDir, fixtures, cli] = args;
const screenshotAt = args.indexOf("--screenshot");
const screenshot = screenshotAt >= 0 ? args[screenshotAt + 1] : null;
const cases = JSON.parse(fs.readFileSync(path.join(fixtures, "cases.json"), "utf8"));
const layout = JSON.parse(fs.readFileSync(path.join(fixtures, "layout.json"), "utf8"));

let failures = 0;
function check(ok, what, detail) {
  if (ok) return;
  failures++;
  console.log(`FAIL: ${what}${detail === undefined ? "" : "\n  " + JSON.stringify(detail)}`);
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The page's files, as any static host serves them; `without` names files the host lacks.
const types = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
               ".svg": "image/svg+xml", ".png": "image/png",
               ".webmanifest": "application/manifest+json"};
async function serve(without = []) {
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, "http://localhost").pathname);
    const file = path.join(pageDir, name);
    if (!fs.existsSync(file) || without.includes(name)) {
      response.writeHead(404).end();
      return;
    }
    let body = fs.readFileSync(file);
    // What a new build's worker is to the browser: the same files under another version.
    if (name === "zqv-patcher-sw.js" && server.nextBuild) {
      body = body.toString().replace(/"[0-9a-f]{16}"/, '"0000000000000000"');
    }
    response.writeHead(200, {"Content-Type": types[path.extname(name)] || "application/octet-stream"});
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}
const server = await serve();
const url = `http://127.0.0.1:${server.address().port}/zqv-patcher.html`;

// What zqv-patch says and does on a copy of the case's files.
function runCli(c) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zqv-web-cli-"));
  for (const name of [c.patch, c.rom, ...c.inserts]) {
    fs.copyFileSync(path.join(fixtures, name), path.join(dir, name));
  }
  // The page keeps no undo step, and the user's state folder is no place for a test's.
  const argv = ["apply", "--json", "--no-undo", path.join(dir, c.patch), path.join(dir, c.rom),
                `--at=${c.at}`];
  for (const insert of c.inserts) argv.push("--insert", path.join(dir, insert));
  if (c.acceptNewer) argv.push("--accept-newer");
  const started = process.hrtime.bigint();
  const run = spawnSync(cli, argv, {encoding: "utf8"});
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const result = JSON.parse(run.stdout);
  const rom = fs.readFileSync(path.join(dir, c.rom));
  fs.rmSync(dir, {recursive: true});
  return {result, rom: [...rom], seconds};
}

const userData = fs.mkdtempSync(path.join(os.tmpdir(), "zqv-web-chromium-"));
const context = await chromium.launchPersistentContext(userData, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  acceptDownloads: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

// Polled, not tied to animation frames, which a browser may hold back for a page it thinks
// unseen.
function waitFor(page, test, arg) {
  return page.waitForFunction(test, arg, {polling: 20});
}

// `init` runs in the page before its own script.
async function openPage(mode, init) {
  const page = await context.newPage();
  page.on("pageerror", (error) => check(false, `page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") console.log(`console: ${message.text()}`);
  });
  if (mode === "download") {
    // A browser without the File System Access API.
    await page.addInitScript(() => {
      window.showOpenFilePicker = undefined;
      // The page's file input goes into the document as it opens: Playwright misses now and
      // then the chooser of one outside it, whose element it cannot find again.
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function() {
        if (this.type === "file" && !this.isConnected) {
          this.hidden = true;
          document.body.append(this);
        }
        return click.call(this);
      };
    });
  }
  if (init) await page.addInitScript(init);
  await page.goto(url);
  await waitFor(page, () => document.body.classList.contains("ready"));
  if (mode === "opfs") {
    // The picker hands out the handles queued in window.picks, as a user would pick them.
    await page.evaluate(() => {
      window.picks = [];
      window.pickerOptions = [];
      window.showOpenFilePicker = async (options) => {
        window.pickerOptions.push(options);
        return [window.picks.shift()];
      };
    });
  }
  return page;
}

// Puts a fixture into the origin-private file system and queues its handle for the picker.
async function queuePick(page, mode, name, folder) {
  if (mode === "opfs") {
    const bytes = [...fs.readFileSync(path.join(fixtures, name))];
    await page.evaluate(async ({name, bytes, folder}) => {
      const root = await navigator.storage.getDirectory();
      const dir = await root.getDirectoryHandle(folder, {create: true});
      let handle;
      try {
        handle = await dir.getFileHandle(name);
      } catch {
        handle = await dir.getFileHandle(name, {create: true});
        const stream = await handle.createWritable();
        await stream.write(new Uint8Array(bytes));
        await stream.close();
      }
      window.picks.push(handle);
    }, {name, bytes, folder});
    return null;
  }
  return path.join(fixtures, name);
}

// Clicks a control whose action may open a picker, answering it.
async function clickPicking(page, mode, selector, file) {
  if (mode === "opfs") {
    await page.click(selector);
    return;
  }
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click(selector)]);
  await chooser.setFiles(file);
}

// Answers every dialog until the action under way has ended; returns what the dialogs said.
async function drive(page, mode, c, state, folder) {
  const said = [];
  for (;;) {
    await waitFor(page, () => document.querySelector("dialog[open]") ||
                              !document.body.classList.contains("busy"));
    const dialog = await page.evaluate(() => {
      const open = document.querySelector("dialog[open]");
      if (!open) return null;
      const details = open.querySelector("details pre");
      return {
        title: open.querySelector(".dialog-title").textContent,
        text: open.querySelector("#dialog-text").textContent,
        final: open.classList.contains("final"),
        details: open.classList.contains("final") ? (details ? details.textContent : "") : null,
        downloads: [...open.querySelectorAll(".download")].map((p) => p.textContent),
        buttons: [...open.querySelectorAll(".dialog-buttons button")].map((b) => b.textContent),
      };
    });
    if (!dialog) return said;
    // The final message comes only once the ROM is written: its bytes are there already.
    if (dialog.final && state.onFinal) await state.onFinal();
    said.push(dialog);
    const answered = await page.$("dialog[open]");
    if (dialog.buttons.includes("Choose file...")) {
      if (state.inserts.length) {
        const name = state.inserts.shift();
        const file = await queuePick(page, mode, name, folder);
        await clickPicking(page, mode, "dialog[open] button >> text=Choose file...", file);
      } else {
        await page.click("dialog[open] button >> text=Cancel");
      }
    } else if (dialog.buttons.includes("Yes")) {
      await page.click(`dialog[open] button >> text=${c.acceptNewer ? "Yes" : "No"}`);
    } else {
      await page.click("dialog[open] button >> text=OK");
    }
    // The next dialog may come at once; it is this one that has to go.
    await waitFor(page, (element) => !element.isConnected, answered);
  }
}

async function readOpfs(page, folder, name) {
  return page.evaluate(async ({folder, name}) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle(folder);
    const file = await (await dir.getFileHandle(name)).getFile();
    return [...new Uint8Array(await file.arrayBuffer())];
  }, {folder, name});
}

async function runPage(c, mode, index, useEnter, expectedRom) {
  const page = await openPage(mode);
  const folder = `run-${mode}-${index}`;
  const state = {inserts: [...c.inserts]};
  if (mode === "opfs") {
    state.onFinal = async () => {
      check(same(await readOpfs(page, folder, c.rom), expectedRom),
            `${c.name}: the ROM is written when the final message shows`);
    };
  }
  const downloads = [];
  page.on("download", (download) => downloads.push(download));
  const said = [];
  await clickPicking(page, mode, "#Set_File", await queuePick(page, mode, c.patch, folder));
  said.push(...await drive(page, mode, c, state, folder));
  await clickPicking(page, mode, "#Set_ROM", await queuePick(page, mode, c.rom, folder));
  said.push(...await drive(page, mode, c, state, folder));
  if (c.at === "eof") {
    await page.click("#Offset_EOF");
    said.push(...await drive(page, mode, c, state, folder));
  } else {
    await page.fill("#OffsetT", c.at);
  }
  let seconds = 0;
  if (await page.isEnabled("#Go")) {
    const started = Date.now();
    if (useEnter) await page.press("#OffsetT", "Enter");
    else await page.click("#Go");
    await waitFor(page, () => document.querySelector("dialog[open]") ||
                                     !document.body.classList.contains("busy"));
    seconds = (Date.now() - started) / 1000;
    said.push(...await drive(page, mode, c, state, folder));
  }
  let rom;
  if (mode === "opfs") {
    rom = await readOpfs(page, folder, c.rom);
    // The pickers' file types come from the dialogs' filters: the patch's, the ROM's, and the
    // one the patch gives its insert-file instruction.
    const types = await page.evaluate(() => window.pickerOptions.map((o) => o.types));
    const accept = (extension, description) =>
        [{description, accept: {"application/octet-stream": [extension]}}];
    const expectedTypes = [accept(".zqv", "ZQV Patch (*.ZQV)"), accept(".bin", "ROM (*.BIN)"),
                           ...c.inserts.map(() => accept(".dat", "Data (*.dat)"))];
    check(same(types, expectedTypes), `${c.name}: the pickers' file types`, types);
  } else {
    rom = [...fs.readFileSync(path.join(fixtures, c.rom))];
    if (downloads.length) {
      check(downloads.length === 1 && downloads[0].suggestedFilename() === c.rom,
            `${c.name} (download): one download named as the ROM`,
            downloads.map((d) => d.suggestedFilename()));
      rom = [...fs.readFileSync(await downloads[downloads.length - 1].path())];
    }
  }
  const offset = await page.inputValue("#OffsetT");
  return {page, said, rom, offset, downloads: downloads.length, seconds};
}

// The table of runs against zqv-patch.
let goSeconds = 0;
let cliSeconds = 0;
for (const [index, c] of cases.entries()) {
  const expected = runCli(c);
  const messages = expected.result.messages.map((m) => ({title: m.title, text: m.text}));
  const final = expected.result.finalMessage;
  for (const mode of ["opfs", "download"]) {
    if (process.env.ZQV_WEB_VERBOSE) console.log(`${c.name} (${mode})`);
    const got = await runPage(c, mode, index, mode === "opfs" && index === 0, expected.rom);
    const what = `${c.name} (${mode})`;
    check(same(got.rom, expected.rom), `${what}: ROM bytes as zqv-patch leaves them`);
    // The insert-file dialogs stand for zqv-patch's --insert; they show the patch's title as it
    // is, an empty one too.
    const asked = got.said.filter((d) => d.buttons.includes("Choose file..."));
    check(asked.length >= c.inserts.length && asked.every((d) => d.title === c.insertTitle),
          `${what}: insert dialog's title`, asked);
    const said = got.said.filter((d) => !d.buttons.includes("Choose file..."));
    const finals = said.filter((d) => d.details !== null);
    const others = said.filter((d) => d.details === null)
                       .map((d) => ({title: d.title, text: d.text}));
    if (final) {
      check(finals.length === 1 && finals[0].title === final.title && finals[0].text === final.text,
            `${what}: final message`, {page: finals, cli: final});
      const lines = (expected.result.failures || []).map((f) => f.text);
      if (expected.result.failuresNotListed) {
        lines.push(`... and ${expected.result.failuresNotListed} more steps failed`);
      }
      const details = lines.join("\n");
      check(finals.length === 1 && finals[0].details === details, `${what}: final details`,
            {page: finals[0] && finals[0].details, cli: details});
      const wrote = mode === "download" && got.downloads > 0;
      check(!wrote || (finals[0] && finals[0].downloads.length === 1),
            `${what}: the final message names the download`);
    } else {
      check(finals.length === 0, `${what}: no final message`, finals);
    }
    // Where zqv-patch refuses the address before any run, its error is the window's message.
    const cliMessages = expected.result.error && !messages.length && !final
                            ? [{title: "Error", text: expected.result.error}]
                            : messages;
    check(same(others, cliMessages), `${what}: messages`, {page: others, cli: cliMessages});
    if (mode === "opfs" && index === 0) {
      check(got.offset === "0x00000300", "Enter in the address box pressed Go", got.offset);
      if (screenshot) await got.page.locator("#window").screenshot({path: screenshot});
      goSeconds = got.seconds;
      cliSeconds = expected.seconds;
    }
    await got.page.close();
  }
}

// A ROM changed on disk since it was chosen is refused with the windows' message.
{
  const c = cases[0];
  const page = await openPage("opfs");
  const state = {inserts: []};
  await clickPicking(page, "opfs", "#Set_File", await queuePick(page, "opfs", c.patch, "changed"));
  await drive(page, "opfs", c, state, "changed");
  await clickPicking(page, "opfs", "#Set_ROM", await queuePick(page, "opfs", c.rom, "changed"));
  await drive(page, "opfs", c, state, "changed");
  await page.evaluate(async (name) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle("changed");
    const stream = await (await dir.getFileHandle(name)).createWritable({keepExistingData: true});
    await stream.write({type: "write", position: 0x400, data: new Uint8Array([1, 2, 3])});
    await stream.close();
  }, c.rom);
  await page.fill("#OffsetT", c.at);
  await page.click("#Go");
  const said = await drive(page, "opfs", c, state, "changed");
  check(same(said.map((d) => [d.title, d.text]),
             [["Error", "The ROM has changed since it was chosen. Choose it again."]]),
        "a ROM changed since it was chosen is refused", said);
  await page.close();
}

// A write the browser refuses at the end leaves the ROM as it was, and says so; the next Go, on
// the same choice, reads the ROM anew and patches it whole.
{
  const c = cases[0];
  const expected = runCli(c);
  const page = await openPage("opfs");
  const state = {inserts: [...c.inserts]};
  await clickPicking(page, "opfs", "#Set_File", await queuePick(page, "opfs", c.patch, "refused"));
  await drive(page, "opfs", c, state, "refused");
  await clickPicking(page, "opfs", "#Set_ROM", await queuePick(page, "opfs", c.rom, "refused"));
  await drive(page, "opfs", c, state, "refused");
  const before = await readOpfs(page, "refused", c.rom);
  await page.evaluate(() => {
    // Once: the stream takes the bytes, then the browser refuses to put the file in place.
    const create = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createWritable = async function(options) {
      FileSystemFileHandle.prototype.createWritable = create;
      const stream = await create.call(this, options);
      stream.close = async () => {
        await stream.abort();
        throw new DOMException("there is no room left", "QuotaExceededError");
      };
      return stream;
    };
  });
  await page.fill("#OffsetT", c.at);
  await page.click("#Go");
  const refused = await drive(page, "opfs", c, {inserts: [...c.inserts]}, "refused");
  const final = refused.find((d) => d.final);
  check(final && final.details.includes(
            "the ROM could not be flushed to disk, so the ROM was left as it was (there is no room left)"),
        "a refused write is the final message's failure", refused);
  check(same(await readOpfs(page, "refused", c.rom), before), "a refused write leaves the ROM as it was");
  await page.click("#Go");
  await drive(page, "opfs", c, {inserts: [...c.inserts]}, "refused");
  check(same(await readOpfs(page, "refused", c.rom), expected.rom),
        "the next Go patches the ROM whole");
  await page.close();
}

// The form: each box where the twips table puts it, captions whole, texts, order and keys.
{
  const page = await openPage("opfs");
  const px = (twips) => Math.sign(twips) * Math.floor((Math.abs(twips) * 96 + 720) / 1440);
  const boxes = await page.evaluate(() => {
    const out = {};
    for (const element of document.querySelectorAll(".client [id]")) {
      const box = element.getBoundingClientRect();
      out[element.id] = {
        left: box.left, top: box.top, width: box.width, height: box.height,
        cut: element.scrollWidth > element.clientWidth + 0.5,
        legendCut: element.querySelector("legend")
                       ? element.querySelector("legend").scrollWidth >
                             element.querySelector("legend").clientWidth + 0.5
                       : false,
        title: element.title || "", label: element.getAttribute("aria-label") || "",
        readOnly: !!element.readOnly, text: element.tagName === "BUTTON" ||
                                           element.tagName === "LABEL" ? element.textContent
                                           : element.querySelector("legend") ? element.querySelector("legend").textContent : "",
      };
    }
    const client = document.querySelector(".client").getBoundingClientRect();
    out[""] = {left: client.left, top: client.top, width: client.width, height: client.height};
    return out;
  });
  check(boxes[""].width === px(layout.width) && boxes[""].height === px(layout.height),
        "the form's inside is the table's size", boxes[""]);
  for (const c of layout.controls) {
    const box = boxes[c.name];
    const parent = boxes[c.parent];
    check(box && Math.abs(box.left - parent.left - px(c.left)) < 0.01 &&
              Math.abs(box.top - parent.top - px(c.top)) < 0.01 &&
              Math.abs(box.width - px(c.width)) < 0.01 && Math.abs(box.height - px(c.height)) < 0.01,
          `${c.name} sits where the table puts it`, {box, twips: c});
    if (c.kind === 1 || c.kind === 4 || c.kind === 0) {
      check(!box.cut && !box.legendCut && box.text === c.text, `${c.name}: caption "${c.text}" whole`,
            box);
    }
    check(box.title === c.tooltip, `${c.name}: tooltip`, box.title);
    check(box.label === c.accessibleName, `${c.name}: accessible name`, box.label);
    if (c.tabIndex >= 0) check(box.readOnly === c.readOnly, `${c.name}: read-only`, box.readOnly);
  }
  check(await page.title() === "Tarvosk ZQV Patcher", "page title");
  check(await page.isDisabled("#Go") && await page.isDisabled("#Offset_EOF"),
        "Go and EOF start disabled");
  check(await page.inputValue("#FileT") === "C:\\PATCH.ZQV" &&
            await page.inputValue("#ROMT") === "C:\\ROM.BIN",
        "the boxes' texts at start");
  // Tab goes through the enabled controls in the program's order (app::TabOrder), which is the
  // table's.
  const tableOrder = layout.controls.filter((c) => c.tabIndex >= 0)
                         .sort((a, b) => a.tabIndex - b.tabIndex).map((c) => c.name);
  check(same(layout.tabOrder, tableOrder), "the program's tab order is the table's",
        {program: layout.tabOrder, table: tableOrder});
  const expectedOrder = layout.tabOrder.filter((name) => name !== "Go" && name !== "Offset_EOF");
  await page.focus("#FileT");
  const order = ["FileT"];
  for (let i = 1; i < expectedOrder.length; i++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  check(same(order, expectedOrder), "tab order", {page: order, table: expectedOrder});
  // Alt with a letter never types into the address box.
  await page.fill("#OffsetT", "12");
  await page.press("#OffsetT", "Alt+a");
  check(await page.inputValue("#OffsetT") === "12", "Alt+A typed nothing");
  // A button's caption sits in its middle, as in both windows.
  const offCentre = await page.evaluate(() => [...document.querySelectorAll(".client button")]
      .map((button) => {
        const range = document.createRange();
        range.selectNodeContents(button);
        const text = range.getBoundingClientRect();
        const box = button.getBoundingClientRect();
        return {id: button.id, x: text.x + text.width / 2 - box.x - box.width / 2,
                y: text.y + text.height / 2 - box.y - box.height / 2};
      })
      .filter((c) => Math.abs(c.x) > 1 || Math.abs(c.y) > 1));
  check(!offCentre.length, "button captions are centred", offCentre);
  // The focus ring keeps 3:1 against the control it rings and the window behind, light or dark.
  const channels = (color) => color.match(/[\d.]+/g).map(Number);
  const luminance = (rgb) => rgb.slice(0, 3).map((v) => v / 255)
      .map((v) => v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const over = (top, under) => top.slice(0, 3).map((v, i) => v * (top[3] ?? 1) + under[i] * (1 - (top[3] ?? 1)));
  const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) /
                             (Math.min(luminance(a), luminance(b)) + 0.05);
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({colorScheme: scheme});
    await page.focus("#FileT");
    const weak = [];
    for (let i = 0; i < expectedOrder.length; i++) {
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return {id: document.activeElement.id, style: style.outlineStyle, ring: style.outlineColor,
                face: style.backgroundColor,
                window: getComputedStyle(document.getElementById("window")).backgroundColor};
      });
      const window = channels(ring.window);
      const face = over(channels(ring.face), window);
      const color = over(channels(ring.ring), face);
      ring.ratios = [contrast(color, face), contrast(color, window)].map((r) => r.toFixed(2));
      if (ring.style === "none" || ring.ratios.some((r) => r < 3)) weak.push(ring);
      await page.keyboard.press("Tab");
    }
    check(!weak.length, `the focus ring stands out (${scheme})`, weak);
  }
  // On a screen narrower than the form the window is scaled down to fit, not scrolled sideways.
  await page.setViewportSize({width: 320, height: 480});
  const fits = () => document.getElementById("window").getBoundingClientRect().right <=
                     document.documentElement.clientWidth &&
                 document.documentElement.scrollWidth <= document.documentElement.clientWidth;
  check(await waitFor(page, fits).then(() => true, () => false), "a narrow screen's form fits");
  await page.close();
}

// A drop of a patch and a ROM chooses both, as a drop on a window does; a drop with another
// file is refused whole.
{
  const c = cases[0];
  const page = await openPage("download");
  const files = {patch: [...fs.readFileSync(path.join(fixtures, c.patch))],
                 rom: [...fs.readFileSync(path.join(fixtures, c.rom))]};
  const dropFiles = (list) => page.evaluate(async (list) => {
    const data = new DataTransfer();
    for (const [name, bytes] of list) data.items.add(new File([new Uint8Array(bytes)], name));
    document.querySelector("#OffsetT").dispatchEvent(
        new DragEvent("drop", {dataTransfer: data, bubbles: true, cancelable: true}));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }, list);
  await dropFiles([[c.patch, files.patch], ["notes.txt", [1]]]);
  check(await page.inputValue("#FileT") === "C:\\PATCH.ZQV", "a drop with another file is refused");
  await dropFiles([[c.patch, files.patch], [c.rom, files.rom]]);
  await waitFor(page, () => !document.body.classList.contains("busy"));
  check(await page.inputValue("#FileT") === c.patch && await page.inputValue("#ROMT") === c.rom &&
            await page.isEnabled("#Go") && await page.inputValue("#OffsetT") === "",
        "a drop of a patch and a ROM chooses both and types nothing");
  await page.close();
}

// Texts with NUL, CR and LF, of the patch and of the ROM's header, show whole in their boxes:
// every character, where a text area shows CR as a line break, as LF.
{
  const texts = JSON.parse(fs.readFileSync(path.join(fixtures, "texts.json"), "utf8"));
  const page = await openPage("download");
  const state = {inserts: []};
  await clickPicking(page, "download", "#Set_File", path.join(fixtures, texts.patch));
  await drive(page, "download", {}, state, "");
  await clickPicking(page, "download", "#Set_ROM", path.join(fixtures, texts.rom));
  await drive(page, "download", {}, state, "");
  const names = Object.keys(texts.boxes);
  const shown = await page.evaluate((names) => names.map((name) => {
    const box = document.getElementById(name);
    return {tag: box.tagName, value: box.value, height: box.getBoundingClientRect().height,
            scrolls: box.scrollHeight > box.clientHeight + 1 && box.id !== "CommentsT"};
  }), names);
  names.forEach((name, i) => {
    const expected = texts.boxes[name];
    check(shown[i].value === expected.replace(/\r/g, "\n") &&
              shown[i].value.length === expected.length && shown[i].tag === "TEXTAREA",
          `${name} shows its text whole`, {shown: shown[i], expected});
  });
  await page.close();
}

// Choosing reads what it shows: Set on a ROM of 300 MiB reads its header, not the file. A file
// larger than the page takes is refused at Set with a message naming the limit, and nothing of
// the choice changes. The large files are sparse, made here and never kept.
{
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zqv-web-large-"));
  const large = (name, from, size) => {
    const file = path.join(dir, name);
    fs.copyFileSync(path.join(fixtures, from), file);
    fs.truncateSync(file, size);
    return file;
  };
  const MiB = 1024 * 1024;
  const big = large("big.BIN", "texts.BIN", 300 * MiB);
  const hugeRom = large("huge.BIN", "texts.BIN", 600 * MiB);
  const hugePatch = large("huge.ZQV", "texts.ZQV", 600 * MiB);
  const page = await openPage("download");
  const state = {inserts: []};
  const tooLarge = [["Error", "The file is too large for this page: it takes files of at most 512 MiB."]];
  await clickPicking(page, "download", "#Set_ROM", hugeRom);
  const romSaid = await drive(page, "download", {}, state, "");
  await clickPicking(page, "download", "#Set_File", hugePatch);
  const patchSaid = await drive(page, "download", {}, state, "");
  check(same(romSaid.map((d) => [d.title, d.text]), tooLarge) &&
            same(patchSaid.map((d) => [d.title, d.text]), tooLarge),
        "a file over the limit is refused at Set with the limit's message", {romSaid, patchSaid});
  check(await page.inputValue("#ROMT") === "C:\\ROM.BIN" &&
            await page.inputValue("#FileT") === "C:\\PATCH.ZQV" &&
            await page.isDisabled("#Offset_EOF") && await page.isDisabled("#Go"),
        "a file over the limit chooses nothing");
  await clickPicking(page, "download", "#Set_ROM", big);
  await drive(page, "download", {}, state, "");
  const read = await page.evaluate(() => {
    let bytes = 0;
    for (let id = 0; Module.zqvFiles.source(id); id++) {
      const source = Module.zqvFiles.source(id);
      if (source.name === "big.BIN") bytes += source.bytesRead;
    }
    return bytes;
  });
  check(await page.inputValue("#ROMT") === "big.BIN" && await page.isEnabled("#Offset_EOF") &&
            (await page.inputValue("#RNameT")).startsWith("MY"),
        "a ROM of 300 MiB is chosen and its header shown");
  check(read > 0 && read <= 128 * 1024, "choosing a ROM of 300 MiB reads its header only", read);
  await page.close();
  fs.rmSync(dir, {recursive: true, force: true});
}

// Files the system opens with the installed page come through the launch queue as handles and
// are chosen as a drop chooses them: Go then patches the ROM in place through its handle.
{
  const c = cases[0];
  const expected = runCli(c);
  const page = await openPage("opfs", () => {
    Object.defineProperty(window, "launchQueue", {
      value: {setConsumer: (consumer) => { window.launched = consumer; }}, configurable: true,
    });
  });
  await queuePick(page, "opfs", c.patch, "launched");
  await queuePick(page, "opfs", c.rom, "launched");
  await page.evaluate(() => window.launched({files: window.picks.splice(0)}));
  await waitFor(page, (rom) => document.getElementById("ROMT").value === rom &&
                               !document.body.classList.contains("busy"), c.rom);
  check(await page.inputValue("#FileT") === c.patch && await page.isEnabled("#Go"),
        "files opened with the page are chosen");
  await page.fill("#OffsetT", c.at);
  await page.click("#Go");
  await drive(page, "opfs", c, {inserts: [...c.inserts]}, "launched");
  check(same(await readOpfs(page, "launched", c.rom), expected.rom),
        "a ROM opened with the page is patched in place");
  await page.close();
}

// Without its program the page still draws the form, every button disabled, and says why and
// what to do.
{
  const broken = await serve(["zqv-patcher.wasm"]);
  const failing = [
    {what: "a host without the .wasm", says: "(zqv-patcher.wasm) could not be loaded",
     url: `http://127.0.0.1:${broken.address().port}/zqv-patcher.html`},
    {what: "a page opened as a file", says: "over HTTP",
     url: pathToFileURL(path.join(pageDir, "zqv-patcher.html")).href},
    {what: "a browser without WebAssembly", says: "cannot run WebAssembly", url,
     init: () => { delete window.WebAssembly; }},
  ];
  for (const f of failing) {
    const page = await context.newPage();
    if (f.init) await page.addInitScript(f.init);
    await page.goto(f.url);
    await waitFor(page, () => document.querySelector("#status.failed"));
    const seen = await page.evaluate(() => ({
      status: document.getElementById("status").innerText,
      drawn: [...document.querySelectorAll(".client [id]")].map((e) => e.id).sort(),
      enabled: [...document.querySelectorAll(".client button")].filter((b) => !b.disabled)
                   .map((b) => b.id),
    }));
    check(seen.status.includes(f.says), `${f.what}: the page says why`, seen.status);
    check(same(seen.drawn, layout.controls.map((c) => c.name).sort()) && !seen.enabled.length,
          `${f.what}: the form is drawn, its buttons disabled`, seen);
    await page.close();
  }
  broken.close();
}

// The page as an app: Chromium reads its manifest without an error and finds it installable; the
// manifest names the icons, which are made at their sizes, and the files the page opens.
{
  const page = await openPage("opfs");
  const session = await context.newCDPSession(page);
  const read = await session.send("Page.getAppManifest");
  check(read.url.endsWith("/zqv-patcher.webmanifest") && !read.errors.length,
        "the manifest parses", read.errors);
  const manifest = JSON.parse(read.data);
  const pngSize = (name) => {
    const png = fs.readFileSync(path.join(pageDir, name));
    return `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`;
  };
  const icons = manifest.icons.filter((icon) => icon.type === "image/png")
                    .map((icon) => [icon.sizes, pngSize(icon.src)]);
  check(same(icons, [["192x192", "192x192"], ["512x512", "512x512"]]), "the app's icons", icons);
  const opens = manifest.file_handlers.map((h) => [h.action, Object.values(h.accept).flat().sort()]);
  check(same(opens, [["zqv-patcher.html", [".bin", ".zqv"]]]), "the files the app opens", opens);
  check(manifest.name === await page.title() && manifest.display === "standalone",
        "the app's name and display", manifest);
  const {installabilityErrors} = await session.send("Page.getInstallabilityErrors");
  check(!installabilityErrors.length, "the page is installable", installabilityErrors);
  await page.close();
}

// Offline: the service worker keeps the page's files under their build's version, and a new
// build's worker replaces that cache; then, with the server gone, the page still opens and
// patches.
{
  const page = await openPage("opfs");
  await waitFor(page, () => navigator.serviceWorker.controller);
  const before = await page.evaluate(() => caches.keys());
  server.nextBuild = true;
  const after = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    const next = registration.installing || registration.waiting || registration.active;
    await new Promise((resolve) => {
      const done = () => next.state === "activated" && resolve();
      next.addEventListener("statechange", done);
      done();
    });
    return caches.keys();
  });
  check(before.length === 1 && after.length === 1 && after[0] !== before[0] &&
            after[0].endsWith(" 0000000000000000"),
        "a new build's worker replaces the cache", {before, after});
  await page.close();
  server.close();
  server.closeAllConnections();
  const c = cases[0];
  const expected = runCli(c);
  const got = await runPage(c, "opfs", "offline", false, expected.rom);
  check(same(got.rom, expected.rom), "offline, the page still opens and patches");
  await got.page.close();
}

const ratio = cliSeconds > 0 ? goSeconds / cliSeconds : 0;
console.log(`Go to the final message in the page: ${goSeconds.toFixed(3)} s; zqv-patch apply: ` +
            `${cliSeconds.toFixed(3)} s (ratio ${ratio.toFixed(2)})`);
await context.close();
fs.rmSync(userData, {recursive: true, force: true});
if (failures) {
  console.log(`${failures} checks failed`);
  process.exit(1);
}
console.log(`web page: ${cases.length} runs in place and by download, layout, keys, drops, ` +
            "opening files, failing to load, the manifest and offline passed");
