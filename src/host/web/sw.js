// The page offline: this service worker keeps the page's files in a cache of this version,
// filled whole as it installs, and answers the page's requests from it (the network only
// for what it does not hold, such as a replay's key script). A new version of the files
// comes with a new version of this script (the build stamps it with their digest): the
// browser installs it on the next visit, which fills a new cache and drops the old one.
'use strict';

const kVersion = '@QUASTRELL_PAGE_VERSION@';
const kFiles = [@QUASTRELL_PAGE_FILES@];
const kCache = 'quastrell-' + kVersion;

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(kCache)
                  .then((c) => c.addAll(kFiles.map((f) => new Request(f, {cache: 'reload'}))))
                  .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
                  .then((names) => Promise.all(names.filter((n) => n.startsWith('quastrell-') &&
                                                                   n !== kCache)
                                                   .map((n) => caches.delete(n))))
                  .then(() => self.clients.claim()));
});

// The page's own files whatever their query (the page passes its own to the game's script).
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== location.origin) return;
  e.respondWith(caches.open(kCache)
                    .then((c) => c.match(e.request, {ignoreSearch: true}))
                    .then((hit) => hit || fetch(e.request)));
});
