// SPDX-License-Identifier: GPL-3.0-or-later
// The page's service worker: keeps the page's files, as one build made them, and serves them
// before the network, so the page opens and patches offline once it has been opened online. The
// build writes in the files and the name of their cache, which comes from their content: a new
// build is a new cache, and the worker that brings it deletes the caches of older builds.
const kFiles = ZQV_FILES;
const kScope = self.registration.scope;
// The scope in the name keeps apart copies of the page at other paths of the same host.
const kPrefix = `zqv-patcher ${kScope} `;
const kCache = kPrefix + ZQV_VERSION;
const kOwn = new Set(kFiles.map((name) => new URL(name, kScope).href));

self.addEventListener("install", (event) => {
  // Fetched anew, past the browser's HTTP cache, so that the cache holds this build's files
  // and no older copy of one.
  event.waitUntil(caches.open(kCache)
                      .then((cache) => cache.addAll(
                                kFiles.map((name) => new Request(name, {cache: "reload"}))))
                      .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
      caches.keys()
          .then((names) => Promise.all(
                    names.filter((name) => name.startsWith(kPrefix) && name !== kCache)
                        .map((name) => caches.delete(name))))
          .then(() => self.clients.claim()));
});

// Only the page's own files are answered; any other request goes on as if there were no worker.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  const url = new URL(event.request.url);
  url.search = "";
  url.hash = "";
  if (!kOwn.has(url.href)) return;
  event.respondWith(caches.open(kCache)
                        .then((cache) => cache.match(url.href))
                        .then((kept) => kept || fetch(event.request)));
});
