// The site's service worker (sw.js in the site): after one visit the page and
// all four programs work with the network off. It keeps the whole site, one
// version of it, in a cache named by that version, which the build makes from
// the site's files: a changed site gives a changed sw.js, which the browser
// finds at the next visit. The new version is fetched whole before it takes
// over; the page then starts again on it before anything runs (offline.js),
// so that a page never runs on the files of two versions.
const VERSION = 'SITE_VERSION';
const FILES = [/* SITE_FILES */];
const CACHE = `site-${VERSION}`;

self.addEventListener('install', (event) => {
  // Past the browser's own cache of the network, which may still hold the files of the version before.
  const fresh = ['./', ...FILES].map((file) => new Request(file, { cache: 'reload' }));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(fresh)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page asks a version that has been fetched whole to take over now.
self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

// From the cache, whatever the query (index.html?program=NAME is index.html);
// what the site does not hold, from the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept ?? fetch(event.request)));
});
