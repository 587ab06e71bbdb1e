// Keeps the app shell, so a start without the network opens the reader (which then shows its own
// "no connection" panel) instead of the browser's error page. scripts/web fills in the version and
// the shell's files. The game's own requests (/api/, /content/, the settings) always go to the network.
"use strict";
var version = "@VERSION@";
var shell = @SHELL@;

self.addEventListener("install", function(event) {
  event.waitUntil(caches.open("fablewick-" + version).then(function(cache) { return cache.addAll(shell); })
                    .then(function() { return self.skipWaiting(); }));
});

self.addEventListener("activate", function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(n) { return n.indexOf("fablewick-") === 0 && n !== "fablewick-" + version; })
                            .map(function(n) { return caches.delete(n); }));
  }).then(function() { return self.clients.claim(); }));
});

self.addEventListener("fetch", function(event) {
  var request = event.request;
  if (request.method !== "GET") return;
  var url = new URL(request.url);
  if (url.origin !== location.origin) return;
  if (url.pathname.indexOf("/api/") === 0 || url.pathname.indexOf("/content/") === 0 || url.pathname === "/client-settings") return;
  if (request.mode === "navigate") {
    // The page itself: the newest when the server answers, else the kept one.
    event.respondWith(fetch(request).catch(function() {
      return caches.match("./", {ignoreSearch: true}).then(function(r) { return r || caches.match("index.html"); });
    }));
    return;
  }
  event.respondWith(caches.match(request).then(function(kept) { return kept || fetch(request); }));
});
