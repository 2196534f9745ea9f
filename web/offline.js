// The page's side of the service worker (sw.js, from service_worker.js),
// which keeps the site for use offline. At every visit the page asks for the
// site's current version before it starts anything: when a new one is
// served, its worker fetches it whole, takes over, and the page starts again
// on it; offline, or with no new version, the page goes on as it is. A page
// whose version is replaced under it from elsewhere (another tab of the site)
// starts again at its next run rather than mix the two.
let replaced = false;

export const siteReplaced = () => replaced;

export async function useCurrentSite() {
  if (!('serviceWorker' in navigator) || !isSecureContext) return;
  const workers = navigator.serviceWorker;
  const registering = workers.register('sw.js');
  // A page that came from the network (the first visit) waits for nothing: the worker keeps it meanwhile.
  if (workers.controller === null) {
    registering.catch(() => {});  // refused (a private window): the page comes from the network every time
    return;
  }
  let registration;
  try {
    registration = await registering;
    await registration.update();
  } catch {
    return;  // offline: the version kept
  }
  const next = registration.installing ?? registration.waiting;
  if (next === null) {
    workers.addEventListener('controllerchange', () => { replaced = true; });
    return;
  }
  const fetchedWhole = await new Promise((settle) => {
    const look = () => {
      if (next.state === 'installed' || next.state === 'activating' || next.state === 'activated') settle(true);
      else if (next.state === 'redundant') settle(false);
    };
    next.addEventListener('statechange', look);
    look();
  });
  if (!fetchedWhole) return;
  await new Promise((settle) => {
    workers.addEventListener('controllerchange', settle, { once: true });
    next.postMessage('take over');
  });
  location.reload();
  await new Promise(() => {});  // the page goes, and starts again
}
