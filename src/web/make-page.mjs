// SPDX-License-Identifier: GPL-3.0-or-later
// Finishes the page once the program is linked:
//   node make-page.mjs SOURCE_FOLDER PAGE_FOLDER
// Writes zqv-patcher.html with the form's layout in it, read from the linked program itself (its
// loader run here with the page left out), so the form is drawn before the program has loaded
// and the layout stays the program's own; the manifest, named with the window's caption; and the
// service worker, with the page's files and a cache version made from their content. The icons
// and the loader are in PAGE_FOLDER already.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const [sourceDir, pageDir] = process.argv.slice(2);
const source = (name) => fs.readFileSync(path.join(sourceDir, name), "utf8");
const page = (name) => path.join(pageDir, name);

// The program's layout and form rules, as the page asks for them at start.
async function programJson() {
  const wasm = fs.readFileSync(page("zqv-patcher.wasm"));
  const sandbox = {console, WebAssembly, TextDecoder, setTimeout, clearTimeout};
  sandbox.Module = {
    zqvLayoutOnly: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((result) => receive(result.instance));
      return {};
    },
  };
  vm.createContext(sandbox);
  await new Promise((resolve) => {
    sandbox.Module.onRuntimeInitialized = resolve;
    vm.runInContext(fs.readFileSync(page("zqv-patcher.js"), "utf8"), sandbox);
  });
  return {layout: sandbox.UTF8ToString(sandbox._zqv_layout()),
          form: sandbox.UTF8ToString(sandbox._zqv_form())};
}

// Inside a script element no "<" may end it early; JSON's escape means the same text.
const embedded = (json) => json.replace(/</g, "\\u003c");

const json = await programJson();
const caption = JSON.parse(json.layout).caption;
const html = source("zqv-patcher.html");
if (!html.includes("@ZQV_LAYOUT@") || !html.includes("@ZQV_FORM@")) {
  throw new Error("zqv-patcher.html has no place for the layout");
}
fs.writeFileSync(page("zqv-patcher.html"), html.replace("@ZQV_LAYOUT@", () => embedded(json.layout))
                                               .replace("@ZQV_FORM@", () => embedded(json.form)));

const manifest = {name: caption, ...JSON.parse(source("zqv-patcher.webmanifest"))};
fs.writeFileSync(page("zqv-patcher.webmanifest"), JSON.stringify(manifest, null, 2) + "\n");

// Every file the page loads or names; the worker is not among them (the browser fetches it
// itself, comparing it byte for byte, which the version in it changes with every build).
const files = ["zqv-patcher.html", "zqv-patcher.js", "zqv-patcher.wasm", "zqv-patcher.svg",
               "zqv-patcher.webmanifest", "zqv-patcher-192.png", "zqv-patcher-512.png"];
const hash = crypto.createHash("sha256");
for (const name of files) hash.update(`${name}\0`).update(fs.readFileSync(page(name)));
const version = hash.digest("hex").slice(0, 16);
const worker = source("zqv-patcher-sw.js").replace("ZQV_FILES", () => JSON.stringify(files))
                   .replace("ZQV_VERSION", () => JSON.stringify(version));
fs.writeFileSync(page("zqv-patcher-sw.js"), worker);
