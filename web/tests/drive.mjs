// Drives the site in a browser for the browser tests: reads the runs
// as JSON on standard input, plays each in a page of its own, and writes what
// each run gave as JSON on standard output.
//
// One driver, puppeteer-core, plays the runs in Chromium (over CDP) and in
// Firefox (over WebDriver BiDi), with the same calls of its page. WebKitGTK's
// driver speaks classic WebDriver only, neither CDP nor BiDi: for WebKit,
// webkit_page.mjs is a small client of that protocol that gives the few calls
// of puppeteer's page that the runs make, so that they play there unchanged.
//
// Input: { chromium, firefox or webkit, base, scratch, runs: [{ name, url, steps }] }:
// the browser (Chromium's or Firefox's executable; WebKit's driver and browser),
// base the served site's address (ending in "/"), url relative to it, scratch a
// folder that the caller removes (Chromium's downloads go there). A step is one of
//   { type: text }    each character of the text typed as one key;
//   { press: name }   one key by its name, with the modifiers held before a "+"
//                     ("Enter", "Escape", "ArrowDown", "Control+c");
//   { insert: text }  the text in one input event, as keys typed ahead arrive;
//   { wait: base64 }  until the screen, after what earlier waits found, holds
//                     these bytes;
//   { end: true }     until the program has ended; then the page's offers;
//   { end: true, digest: true, listing: true }  the same, waiting as long as a
//                     whole listing takes, and the screen and the files come
//                     as their length and SHA-256 ("LENGTH:HEX"), for runs
//                     too large to hand over whole;
//   { started: true } until the program has written, then where the focus is;
//   { click: selector } a click on an element of the page;
//   { links: true }   the page's links, as [text, href];
//   { reset: true }   forgets the screen and the status so far;
//   { textArea: true } what the widget's hidden text area holds;
//   { rows: true }    the rows the widget shows now, as text without the
//                     spaces at their ends;
//   { compose: { inserted, composed } }  the text inserted in one input event,
//                     and at once a composition (as a phone's keyboard or an
//                     input method makes) opened with composed in it; after
//                     the page's timers and a frame, the text area's value is
//                     kept (textArea), then the composition is ended;
//   { tap: selector } a tap (a touch screen's); the focus must stay in the terminal;
//   { lineBreak: "insertLineBreak" or "insertParagraph" }  a phone keyboard's Enter;
//   { fetch: path }   the page fetches the path (the test server's release of the programs);
//   { terminalReady: true }  until the terminal has the keyboard, the program maybe not yet there;
//   { layout: true }  how the page lies in its viewport, added to layouts;
//   { pageTexts: true }  the page's language, title and the texts it shows;
//   { bodyText: true }  the text of the page;
//   { serviceWorker: true }, { offline: bool }, { reload: true }  the site's worker active,
//                     the network off or on, the page loaded again;
//   { write: { name, text } }  a file of the served folder (the run's folder) written;
//   { siteVersion: { name, marker } }  until the page's <meta name> holds marker, then
//                     that, its caches and whether a worker controls it;
//   { readerSwitch: true }, { reader: true }  the screen-reader switch clicked; its
//                     state and the widget's mode;
//   { aria: selector } the accessibility tree under the element, a node a line;
//   { tabOrder: count } what Tab reaches from the top of the page.
// A run may carry options (chromium: a context with { viewport, mobile, locale }),
// the folder its write steps write in, and early (see below).
// A run whose url names a program begins with { started: true }, unless the
// run is early: its keys are typed while the program is still on its way.
// Output: { runs: [{ name, screen, status, statusText, output, outputUtf8,
// names, focused, links, textArea, rows, url, lang, layouts, pageTexts, bodyText,
// siteVersion, reader, aria, tabOrder, requests, problems }] }, bytes as
// base64 (or digests) and null where absent.

import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

// Each wait has a deadline fitted to what it waits for, and says what did not
// come: a program answers a key at once (the deadline is for a loaded machine),
// a page starts a program in a few seconds, and a whole listing is drawn in its
// minutes; never a judgement of speed.
const ANSWER_MS = 10000;
const START_MS = 30000;
// The wait for a program's end takes in a whole listing when a step asks for it:
// permutations n=10 draws 117 MB in the widget, some 6 to 9 s here, and more on a
// loaded machine.
const LISTING_MS = 300000;

// The page's test hooks (hooks.js), run before the page's own scripts.
const HOOKS = readFileSync(new URL('./hooks.js', import.meta.url), 'utf8');

const asBytes = (base64) => Buffer.from(base64, 'base64').toString('latin1');
const shown = (text) => JSON.stringify(text.slice(-300));

const sleep = (ms) => new Promise((settle) => setTimeout(settle, ms));

async function waitFor(page, needle, from, within) {
  try {
    const found = await page.waitForFunction(([wanted, start]) => {
      const at = globalThis.consoleTestRecord.screen.indexOf(wanted, start);
      return at >= 0 ? at : null;
    }, { timeout: within, polling: 10 }, [needle, from]);
    return (await found.jsonValue()) + needle.length;
  } catch (error) {
    const screen = await page.evaluate(() => globalThis.consoleTestRecord.screen);
    throw new Error(`the screen did not show ${JSON.stringify(needle)} within ${within} ms; `
                    + `it got ${shown(screen.slice(from))}`);
  }
}

// Until test() holds in the page, or fails saying what did not happen.
async function until(page, test, argument, within, what) {
  try {
    await page.waitForFunction(test, { timeout: within, polling: 10 }, argument);
  } catch (error) {
    throw new Error(`${what} within ${within} ms`);
  }
}

// The screen so far, as base64.
async function screenOf(page) {
  const screen = await page.evaluate(() => globalThis.consoleTestRecord.screen);
  return Buffer.from(screen, 'latin1').toString('base64');
}

const digestOf = (bytes) => `${bytes.length}:${createHash('sha256').update(bytes).digest('hex')}`;

// The screen so far as its digest, made in the page: the screen may run to
// more bytes than one message from it may carry.
const screenDigestOf = (page) => page.evaluate(() => {
  const screen = globalThis.consoleTestRecord.screen;
  const bytes = new Uint8Array(screen.length);
  for (let i = 0; i < screen.length; i++) bytes[i] = screen.charCodeAt(i);
  return globalThis.consoleTestBytes.digest(bytes);
});

// Whether the page offers a download there: the link shown, with its file
// (only a run that made the file has one).
const offers = (page, selector) => page.evaluate((wanted) => {
  const link = document.querySelector(wanted);
  return link !== null && !link.hidden && !!link.href && link.getClientRects().length > 0;
}, selector);

// What the link offers, as the download would give it: its name and its bytes
// (as latin1 text), or their digest when digest. For the browsers whose driver
// does not download.
function fetchDownload(page, selector, digest) {
  return page.evaluate(async ([wanted, asDigest]) => {
    const link = document.querySelector(wanted);
    const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
    const { asText, digest: digestOf } = globalThis.consoleTestBytes;
    return asDigest ? { name: link.download, digest: await digestOf(bytes) }
                    : { name: link.download, text: asText(bytes) };
  }, [selector, digest]);
}

// The file a download has finished in the folder (Chromium writes it under
// another name until it is whole), taken out of it.
async function downloaded(folder, within) {
  const until = Date.now() + within;
  for (;;) {
    const names = readdirSync(folder);
    if (names.length === 1 && !names[0].endsWith('.crdownload')) {
      const bytes = readFileSync(join(folder, names[0]));
      rmSync(join(folder, names[0]));
      return { name: names[0], bytes };
    }
    if (Date.now() > until) throw new Error(`no download came whole within ${within} ms: ${names.join(', ')}`);
    await sleep(50);
  }
}

// A whole listing's file may take a while to write: within is the step's deadline.
async function download(page, selector, digest, within) {
  if (!(await offers(page, selector))) return null;
  if (!page.downloads) {
    const fetched = await fetchDownload(page, selector, digest);
    const bytes = digest ? fetched.digest : Buffer.from(fetched.text, 'latin1').toString('base64');
    return { name: fetched.name, bytes };
  }
  await page.click(selector);
  const { name, bytes } = await downloaded(page.downloads, within);
  return { name, bytes: digest ? digestOf(bytes) : bytes.toString('base64') };
}

// Runs in the page: the composition is made of the events an input method
// gives, the same in every browser.
async function compose({ inserted, composed }) {
  const area = document.querySelector('#terminal textarea');
  area.focus();
  document.execCommand('insertText', false, inserted);
  area.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
  area.value += composed;
  area.dispatchEvent(new CompositionEvent('compositionupdate', { data: composed }));
  await new Promise((settle) => setTimeout(settle, 50));
  await new Promise((settle) => requestAnimationFrame(() => setTimeout(settle)));
  const kept = area.value;
  area.dispatchEvent(new CompositionEvent('compositionend', { data: composed }));
  return kept;
}

// Runs in the page: how the page lies in its viewport.
function layout() {
  const rows = document.querySelector('#terminal .xterm-rows')?.getBoundingClientRect();
  const cell = document.querySelector('#terminal .xterm-rows > div')?.getBoundingClientRect();
  return {
    scrollWidth: document.documentElement.scrollWidth,
    innerWidth,
    scrollX,
    scale: visualViewport?.scale ?? 1,
    terminalRight: document.querySelector('#terminal .xterm-screen')?.getBoundingClientRect().right ?? null,
    rowsRight: rows ? rows.left + (cell ? cell.width : rows.width) : null,
    fontSize: globalThis.consoleTestRecord.terminal?.options.fontSize ?? null,
    turnHint: !(document.getElementById('turn-phone')?.hidden ?? true),
  };
}

// What a function of the page gives once awaited(it) holds, asked again while the page loads anew.
async function acrossLoads(page, action, argument, awaited) {
  const until = Date.now() + START_MS;
  let last = 'no answer';
  for (;;) {
    try {
      const found = await page.evaluate(action, argument);
      if (awaited(found)) return found;
      last = JSON.stringify(found);
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > until) throw new Error(`the page did not come to the version awaited: ${last}`);
    await sleep(100);
  }
}

// "Control+c": the modifiers held around the key.
async function press(keyboard, name) {
  const keys = name.split('+');
  const key = keys.pop();
  for (const modifier of keys) await keyboard.down(modifier);
  await keyboard.press(key);
  for (const modifier of keys.reverse()) await keyboard.up(modifier);
}

// As a paste or a phone's keyboard gives it: one input event that inserts the
// text where the focus is.
const insertText = (page, text) => page.evaluate((inserted) => document.execCommand('insertText', false, inserted),
                                                 text);

// A click; one on a link waits for the page it leads to.
async function click(page, selector) {
  const leads = await page.evaluate((wanted) => document.querySelector(wanted)?.matches('a[href]:not([download])'),
                                    selector);
  if (!leads) return page.click(selector);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: START_MS }), page.click(selector)]);
}

// The network off or on for the page and for the site's service worker, which
// fetches on its behalf (Chromium's targets each have a network of their own).
async function setOffline(page, offline) {
  await page.setOfflineMode(offline);
  for (const target of page.browserContext().targets()) {
    if (target.type() !== 'service_worker') continue;
    const worker = await target.createCDPSession();
    await worker.send('Network.enable');
    await worker.send('Network.emulateNetworkConditions',
                      { offline, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  }
}

// The accessibility tree under the element, a node a line: its role and name, indented by depth.
async function ariaOf(page, selector) {
  const root = await page.$(selector);
  const lines = [];
  const visit = (node, depth) => {
    lines.push(`${'  '.repeat(depth)}${node.role}${node.name ? ` "${node.name}"` : ''}`);
    for (const child of node.children ?? []) visit(child, depth + 1);
  };
  const tree = await page.accessibility.snapshot({ root, interestingOnly: false });
  if (tree) visit(tree, 0);
  return lines.join('\n');
}

// The elements Tab reaches from the top of the page, in order, at most count of them.
async function tabOrder(page, count) {
  // A click at the page's top corner: there the focus is nowhere, and Tab starts from the top.
  await page.evaluate(() => document.activeElement?.blur());
  await page.mouse.click(1, 1);
  const reached = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(() => {
      const focused = document.activeElement;
      if (focused === null || focused === document.body) return null;
      if (focused.closest('#terminal')) return '#terminal';
      return focused.id ? `#${focused.id}` : `${focused.tagName.toLowerCase()}:${focused.textContent.trim()}`;
    });
    if (name === null || reached.includes(name)) break;
    reached.push(name);
  }
  return reached;
}

async function play(browser, base, run) {
  const page = await browser.newPage(run.options);
  const result = { name: run.name, screen: '', status: null, statusText: null, output: null,
                   outputUtf8: null, names: [], focused: null, links: null, textArea: null, rows: null, url: null,
                   layouts: [], pageTexts: null, bodyText: null, siteVersion: null, reader: null, aria: null,
                   tabOrder: null, lang: null,
                   requests: [], problems: [] };
  page.on('request', (request) => result.requests.push(request.url()));
  page.on('requestfailed', (request) => result.problems.push(
    `request failed: ${request.url()} (${request.failure()?.errorText})`));
  page.on('response', (response) => {
    if (response.status() >= 400) result.problems.push(`${response.status()} for ${response.url()}`);
  });
  page.on('pageerror', (error) => result.problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') result.problems.push(`console error: ${message.text()}`);
  });
  try {
    await page.goto(/^[a-z]+:/.test(run.url) ? run.url : base + run.url);
    let from = 0;
    const steps = run.url.includes('program=') && !run.early ? [{ started: true }, ...run.steps] : run.steps;
    for (const [at, step] of steps.entries()) {
      if (step.started) {
        // The program has started once it writes; the focus is the page's, untouched by a click.
        await until(page, () => globalThis.consoleTestRecord.screen.length > 0, null, START_MS,
                    'the program did not start');
        result.focused = await page.evaluate(() => !!document.activeElement?.closest('#terminal'));
      } else if (step.click) {
        await click(page, step.click);
      } else if (step.links) {
        result.links = await page.evaluate(() => [...document.querySelectorAll('a')]
          .map((link) => [link.textContent, link.getAttribute('href')]));
      } else if (step.textArea) {
        result.textArea = await page.evaluate(() => document.querySelector('#terminal textarea').value);
      } else if (step.rows) {
        // The widget parses what it was given in its own time, and draws it at the next frame.
        result.rows = await page.evaluate(async () => {
          await new Promise((settle) => globalThis.consoleTestRecord.terminal.write('', settle));
          for (let frame = 0; frame < 2; frame++) await new Promise((settle) => requestAnimationFrame(settle));
          return [...document.querySelectorAll('#terminal .xterm-rows > div')]
            .map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd());
        });
      } else if (step.compose) {
        result.textArea = await page.evaluate(compose, step.compose);
      } else if (step.fetch) {
        await page.evaluate((address) => fetch(address).then((response) => response.arrayBuffer()).then(() => true),
                            step.fetch);
      } else if (step.tap) {
        await page.tap(step.tap);
        const kept = await page.evaluate(() => !!document.activeElement?.closest('#terminal'));
        if (!kept) throw new Error(`a tap on ${step.tap} took the focus from the terminal`);
      } else if (step.layout) {
        result.layouts.push(await page.evaluate(layout));
      } else if (step.pageTexts) {
        await until(page, () => [...document.querySelectorAll('main')].some((view) => !view.hidden), null, START_MS,
                    'the page showed neither the choice nor a program');
        result.pageTexts = await page.evaluate(() => ({
          lang: document.documentElement.lang,
          title: document.title,
          texts: Object.fromEntries([...document.querySelectorAll('[data-text]')]
            .filter((node) => !node.closest('[hidden]') && node.closest('#choice, #run'))
            .map((node) => [node.dataset.text, node.textContent])),
          servedNote: document.getElementById('served-note') !== null,
        }));
      } else if (step.bodyText) {
        result.bodyText = await page.evaluate(() => document.body.innerText);
      } else if (step.serviceWorker) {
        await until(page, () => navigator.serviceWorker.ready.then((ready) => ready.active !== null), null, START_MS,
                    'the service worker did not start');
      } else if (step.offline !== undefined) {
        await setOffline(page, step.offline);
      } else if (step.reload) {
        await page.reload({ waitUntil: 'load' });
      } else if (step.write) {
        writeFileSync(join(run.folder, step.write.name), step.write.text);
      } else if (step.siteVersion) {
        // The page may start again on a new version meanwhile: asked until it shows the one awaited.
        result.siteVersion = await acrossLoads(page, async (name) => ({
          marker: document.querySelector(`meta[name="${name}"]`)?.content ?? null,
          caches: await caches.keys(),
          controlled: navigator.serviceWorker.controller !== null,
        }), step.siteVersion.name, (found) => found.marker === step.siteVersion.marker);
      } else if (step.lineBreak) {
        await page.evaluate((command) => document.execCommand(command), step.lineBreak);
      } else if (step.terminalReady) {
        await until(page, () => !!document.activeElement?.closest('#terminal'), null, START_MS,
                    'the terminal did not take the keyboard');
      } else if (step.readerSwitch) {
        await page.click('#screen-reader');
        await page.evaluate(() => globalThis.consoleTestRecord.terminal.focus());
      } else if (step.reader) {
        result.reader = await page.evaluate(() => ({
          switched: document.getElementById('screen-reader').checked,
          mode: globalThis.consoleTestRecord.terminal.options.screenReaderMode,
        }));
      } else if (step.aria) {
        // The widget fills its rows for a screen reader a little after it has drawn them.
        await until(page, () => document.querySelector('.xterm-accessibility-tree')?.textContent.trim(), null,
                    ANSWER_MS, 'the rows were not there for a screen reader');
        result.aria = await ariaOf(page, step.aria);
      } else if (step.tabOrder) {
        result.tabOrder = await tabOrder(page, step.tabOrder);
      } else if (step.reset) {
        from = 0;
        await page.evaluate(() => { globalThis.consoleTestRecord.screen = ''; globalThis.consoleTestRecord.exit = null; });
      } else if (step.type !== undefined) for (const character of step.type) await page.keyboard.type(character);
      else if (step.press) await press(page.keyboard, step.press);
      else if (step.insert !== undefined) await insertText(page, step.insert);
      else if (step.wait) from = await waitFor(page, asBytes(step.wait), from, ANSWER_MS);
      else if (step.end) {
        const after = steps[at - 1]?.press === 'Control+c' ? ' after the break' : '';
        await until(page, () => globalThis.consoleTestRecord.exit !== null, null,
                    step.listing ? LISTING_MS : ANSWER_MS, `the program did not end${after}`);
        await until(page, () => document.querySelector('#after-run')?.hidden === false, null, ANSWER_MS,
                    'the page did not show the end of the run');
        result.status = await page.evaluate(() => globalThis.consoleTestRecord.exit);
        result.screen = step.digest ? await screenDigestOf(page) : await screenOf(page);
        result.statusText = await page.evaluate(() => document.getElementById('status').textContent);
        result.lang = await page.evaluate(() => document.documentElement.lang);
        const within = step.listing ? LISTING_MS : ANSWER_MS;
        const output = await download(page, 'a#download-output', step.digest, within);
        const outputUtf8 = await download(page, 'a#download-output-utf8', step.digest, within);
        if (output) result.output = output.bytes;
        if (outputUtf8) result.outputUtf8 = outputUtf8.bytes;
        result.names = [output, outputUtf8].filter((offered) => offered).map((offered) => offered.name);
      }
    }
    result.url = page.url();
  } catch (error) {
    result.problems.push(error.message);
    if (result.status === null) result.screen = await screenOf(page).catch(() => '');
  }
  await page.close();
  return result;
}

// Read as a stream: with puppeteer loaded, standard input was found non-blocking,
// and a read of a pipe that the caller still writes then failed (EAGAIN).
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const input = JSON.parse(Buffer.concat(chunks).toString('utf8'));

// Chromium or Firefox through puppeteer, WebKit through its own client.
async function launch() {
  if (input.webkit) {
    const { launchWebKit } = await import('./webkit_page.mjs');
    return launchWebKit(input.webkit);
  }
  const chromium = input.chromium !== undefined;
  const browser = await puppeteer.launch(chromium
    ? { browser: 'chrome', executablePath: input.chromium, headless: true, defaultViewport: null,
        args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--no-first-run', '--window-size=1280,720'] }
    : { browser: 'firefox', executablePath: input.firefox, headless: true, defaultViewport: null,
        extraPrefsFirefox: { 'intl.accept_languages': 'ru-RU' } });
  return {
    // A context of its own for each run: its own service worker and storage, its viewport and languages.
    async newPage({ viewport = { width: 1280, height: 720 }, mobile = false, locale = 'ru-RU' } = {}) {
      const downloads = chromium ? mkdtempSync(join(input.scratch, 'downloads-')) : null;
      const context = await browser.createBrowserContext(
        downloads ? { downloadBehavior: { policy: 'allow', downloadPath: downloads } } : {});
      const page = await context.newPage();
      await page.evaluateOnNewDocument(HOOKS);
      await page.setViewport({ ...viewport, ...(mobile ? { isMobile: true, hasTouch: true, deviceScaleFactor: 3 } : {}) });
      if (chromium) {
        // The languages a browser of that locale sends and shows the page (navigator.languages).
        const session = await page.createCDPSession();
        await session.send('Network.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage: locale });
      }
      page.downloads = downloads;
      const close = page.close.bind(page);
      page.close = async () => {
        await close();
        await context.close();
      };
      return page;
    },
    close: () => browser.close(),
  };
}

const browser = await launch();
try {
  const runs = [];
  for (const run of input.runs) runs.push(await play(browser, input.base, run));
  process.stdout.write(JSON.stringify({ runs }));
} finally {
  await browser.close();
}
