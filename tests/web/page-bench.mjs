// SPDX-License-Identifier: GPL-3.0-or-later
// Times Go in the web page, from the click to the final message, for the benchmark
// (bench/ZqvBench.cpp --web), which holds it against `zqv-patch apply` on the same files:
//   node page-bench.mjs PAGE_FOLDER PATCH ROM RUNS
// The patch and the ROM are put into the browser's origin-private file system and picked from
// there, so each run reads the ROM from a file handle and writes it back through its writable
// stream, as a ROM the user picks in Chromium. The time is the page's own, from the click on Go
// reaching the page to the final message's dialog opening. Prints "page-go-ms" and the time of
// every run, "page-stream-ms": the browser's writable stream alone writing the same ROM
// through the same handle, which the page's Go cannot do without, "page-read-ms": the browser
// alone reading the patch and the ROM whole, which Go cannot do without either since choosing
// reads only their headers, and "page-heap-bytes": the
// size of the page's WebAssembly memory after the last Go (it never shrinks, so it is the most
// the page took).
import {chromium} from "playwright-core";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const [pageDir, patchFile, romFile, runsText] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 1);
const served = {"/patch": patchFile, "/rom": romFile};
const types = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
               ".svg": "image/svg+xml"};
const server = http.createServer((request, response) => {
  const at = new URL(request.url, "http://localhost").pathname;
  const file = served[at] || path.join(pageDir, path.basename(at));
  if (!fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const userData = fs.mkdtempSync(path.join(os.tmpdir(), "zqv-web-bench-"));
const context = await chromium.launchPersistentContext(userData, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = await context.newPage();
const waitFor = (test, arg) => page.waitForFunction(test, arg, {polling: 5, timeout: 120000});
await page.goto(`${base}/zqv-patcher.html`);
await waitFor(() => document.body.classList.contains("ready"));
const names = {patch: path.basename(patchFile), rom: path.basename(romFile)};
await page.evaluate(async (names) => {
  const root = await navigator.storage.getDirectory();
  for (const [what, name] of [["patch", names.patch], ["rom", names.rom]]) {
    const bytes = new Uint8Array(await (await fetch("/" + what)).arrayBuffer());
    window[what + "Bytes"] = bytes;
    window[what + "Handle"] = await root.getFileHandle(name, {create: true});
  }
  window.showOpenFilePicker = async () => [window.picks.shift()];
  // Captured before the page's own handler runs, so the time starts at the click itself.
  document.addEventListener("click", (event) => {
    if (event.target.id === "Go") window.goAt = performance.now();
  }, true);
  const showModal = HTMLDialogElement.prototype.showModal;
  HTMLDialogElement.prototype.showModal = function() {
    showModal.call(this);
    if (this.classList.contains("final")) window.finalAt = performance.now();
  };
}, names);

const times = [];
let heap = 0;
for (let run = 0; run < runs; run++) {
  // A fresh copy of the ROM, chosen again as a user would after it changed.
  await page.evaluate(async () => {
    for (const what of ["patch", "rom"]) {
      const stream = await window[what + "Handle"].createWritable();
      await stream.write(window[what + "Bytes"]);
      await stream.close();
    }
    window.picks = [window.patchHandle, window.romHandle];
  });
  await page.click("#Set_File");
  await waitFor(() => !document.body.classList.contains("busy"));
  await page.click("#Set_ROM");
  await waitFor(() => !document.body.classList.contains("busy"));
  await page.fill("#OffsetT", "0");
  await page.click("#Go");
  await waitFor(() => document.querySelector("dialog.final[open]"));
  times.push(await page.evaluate(() => window.finalAt - window.goAt));
  heap = await page.evaluate(() => HEAPU8.buffer.byteLength);
  await page.click("dialog[open] button >> text=OK");
  await waitFor(() => !document.body.classList.contains("busy"));
}
const streamTimes = await page.evaluate(async (runs) => {
  const out = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    const stream = await window.romHandle.createWritable({keepExistingData: false});
    await stream.write(window.romBytes);
    await stream.close();
    out.push(performance.now() - started);
  }
  return out;
}, runs);
// The browser's own read of the same two files whole through the same handles, which Go cannot
// do without either since choosing a file reads its header only.
const readTimes = await page.evaluate(async (runs) => {
  const out = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    for (const handle of [window.patchHandle, window.romHandle]) {
      await (await handle.getFile()).arrayBuffer();
    }
    out.push(performance.now() - started);
  }
  return out;
}, runs);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`page-go-ms ${median(times).toFixed(2)}`);
console.log(`page-stream-ms ${median(streamTimes).toFixed(2)}`);
console.log(`page-read-ms ${median(readTimes).toFixed(2)}`);
console.log(`page-heap-bytes ${heap}`);
console.log(`runs ${times.map((t) => t.toFixed(1)).join(" ")}`);
await context.close();
server.close();
fs.rmSync(userData, {recursive: true, force: true});
