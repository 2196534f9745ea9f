// WebKit for the browser tests, the engine of Safari: WebKitGTK's MiniBrowser
// (Debian's libwebkit2gtk-4.1-0) driven over classic WebDriver by
// WebKitWebDriver (webkit2gtk-driver). That driver speaks classic WebDriver
// only (neither CDP nor WebDriver BiDi, which puppeteer needs), so this is a
// small client of that protocol giving the few calls of puppeteer's page that
// drive.mjs makes, so that the same runs play here too. It needs a display:
// browser_run.py starts the driver under xvfb-run.
//
// Classic WebDriver has no script that runs before a page's own, so the test
// server puts the hooks into the pages it serves (browser_run.serve); nor does
// it tell of requests or page errors. What a download link offers is fetched
// in the page from the link, as for Firefox.

import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

const START_MS = 30000;  // for the driver and the browser to come up

// The keys drive.mjs names, as WebDriver's key codes; a character stands for itself.
const KEYS = {
  Enter: '\uE007', Backspace: '\uE003', Escape: '\uE00C', Tab: '\uE004', Control: '\uE009',
  ArrowUp: '\uE013', ArrowDown: '\uE015', ArrowRight: '\uE014', ArrowLeft: '\uE012', F1: '\uE031',
};
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One command of the WebDriver protocol; its value, or an error that says what failed.
function commands(address) {
  return async (method, path, body) => {
    const response = await fetch(address + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
    return value;
  };
}

// A function of drive.mjs run in the page with its argument; a promise it gives is waited for.
function evaluate(session, action, argument) {
  const script = `const done = arguments[1];
    Promise.resolve().then(() => (${action})(arguments[0]))
      .then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`;
  return session('POST', '/execute/async', { script, args: [argument ?? null] }).then((result) => {
    if (result.error !== undefined) throw new Error(result.error);
    return result.value;
  });
}

async function waitForFunction(session, test, { timeout, polling }, argument) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await evaluate(session, test, argument);
    if (value) return { jsonValue: async () => value };
    if (Date.now() > until) throw new Error(`timed out after ${timeout} ms`);
    await sleep(polling ?? 100);
  }
}

// Keys down and up, in order: the driver keeps a key held down between two calls.
function keyActions(session, moves) {
  const actions = moves.map(([type, name]) => ({ type, value: KEYS[name] ?? name }));
  return session('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

function pageLike(session, close) {
  return {
    on: () => {},
    goto: (url) => session('POST', '/url', { url }),
    evaluate: (action, argument) => evaluate(session, action, argument),
    waitForFunction: (test, options, argument) => waitForFunction(session, test, options, argument),
    async click(selector) {
      const found = await session('POST', '/element', { using: 'css selector', value: selector });
      await session('POST', `/element/${found[ELEMENT]}/click`, {});
    },
    url: () => session('GET', '/url'),
    close,
    keyboard: {
      type: (text) => keyActions(session, [...text].flatMap((key) => [['keyDown', key], ['keyUp', key]])),
      press: (name) => keyActions(session, [['keyDown', name], ['keyUp', name]]),
      down: (name) => keyActions(session, [['keyDown', name]]),
      up: (name) => keyActions(session, [['keyUp', name]]),
    },
  };
}

// The driver on a free port and one session of MiniBrowser.
export async function launchWebKit({ driver, browser }) {
  const port = await freePort();
  const server = spawn(driver, [`--port=${port}`], { stdio: 'ignore' });
  const address = `http://127.0.0.1:${port}`;
  const driverCall = commands(address);
  const until = Date.now() + START_MS;
  for (;;) {
    let problem = 'not ready';
    try {
      if ((await driverCall('GET', '/status')).ready) break;
    } catch (error) {
      problem = error.message;
    }
    if (Date.now() > until) {
      server.kill();
      throw new Error(`WebKitWebDriver did not start: ${problem}`);
    }
    await sleep(100);
  }
  const { sessionId } = await driverCall('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] } } },
  });
  const session = commands(`${address}/session/${sessionId}`);
  // A digest of a large listing's file is made in the page, and a script may take that long.
  await session('POST', '/timeouts', { script: 300000, pageLoad: START_MS });
  return {
    // The browser's one window, emptied between pages: closing a tab now and then
    // takes the driver down with it.
    newPage: async () => pageLike(session, () => session('POST', '/url', { url: 'about:blank' })),
    async close() {
      await session('DELETE', '').catch(() => {});
      server.kill();
    },
  };
}
