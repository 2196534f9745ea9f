// The browser side of the web bench (web_bench.py): reads its settings as JSON
// on standard input, writes the times and what they were taken on as JSON.
//
// One recording run first, with the page's test hooks: the screen's chunks and
// how many came before the first key. Then, in turns, the page running the
// program and the floor page writing the recording into the same widget, each
// in a new page and without hooks; each is timed from the first key to the
// final screen, inside the page: the keys go in as one input event to the
// widget, at the start of the clock, and the clock stops when the widget's
// rows show the final text.

import { createRequire } from 'node:module';

const require = createRequire(new URL('../web/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const WAIT_MS = 300000;

function recordingHooks() {
  const record = { chunks: [], exit: null };
  globalThis.benchRecord = record;
  globalThis.consoleTestHooks = {
    screen(bytes) { record.chunks.push(bytes.slice()); },
    exit(status) { record.exit = status; },
  };
}

const rowsShow = (text) => document.querySelector('#terminal .xterm-rows')?.textContent.includes(text);

// In the page: the keys typed ahead in one input event, timed until the rows show final.
function timed([keys, final]) {
  return new Promise((resolve) => {
    const rows = document.querySelector('#terminal .xterm-rows');
    const textarea = document.querySelector('#terminal textarea');
    let start = 0;
    const observer = new MutationObserver(() => {
      if (!rows.textContent.includes(final)) return;
      const end = performance.now();
      observer.disconnect();
      resolve(end - start);
    });
    observer.observe(rows, { childList: true, subtree: true, characterData: true });
    start = performance.now();
    textarea.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: keys, bubbles: true }));
  });
}

const screenText = (page) => page.evaluate(() => document.querySelector('#terminal .xterm-rows').textContent);

async function record(browser, settings) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(recordingHooks);
  await page.goto(settings.base + settings.program);
  await page.waitForFunction(rowsShow, { timeout: WAIT_MS }, settings.ready);
  const beforeKeys = await page.evaluate(() => globalThis.benchRecord.chunks.length);
  await page.evaluate(timed, [settings.keys, settings.final]);
  await page.waitForFunction(() => globalThis.benchRecord.exit !== null, { timeout: WAIT_MS });
  const recording = await page.evaluate(() => {
    const { chunks, exit } = globalThis.benchRecord;
    let text = '';
    for (const chunk of chunks)
      for (let at = 0; at < chunk.length; at += 8192)
        text += String.fromCharCode.apply(null, chunk.subarray(at, at + 8192));
    return { base64: btoa(text), lengths: chunks.map((chunk) => chunk.length), exit };
  });
  await page.close();
  return { ...recording, beforeKeys };
}

async function runProgram(browser, settings) {
  const page = await browser.newPage();
  await page.goto(settings.base + settings.program);
  await page.waitForFunction(rowsShow, { timeout: WAIT_MS }, settings.ready);
  const ms = await page.evaluate(timed, [settings.keys, settings.final]);
  await page.waitForFunction(() => /Exit status/.test(document.querySelector('#status').textContent),
                             { timeout: WAIT_MS });
  const status = await page.evaluate(() => document.querySelector('#status').textContent);
  const result = { ms, status, screen: await screenText(page) };
  await page.close();
  return result;
}

async function runFloor(browser, settings, recording) {
  const page = await browser.newPage();
  await page.goto(settings.base + settings.floor);
  await page.waitForFunction(() => globalThis.benchFloor !== undefined, { timeout: WAIT_MS });
  await page.evaluate(([base64, lengths, beforeKeys]) => globalThis.benchFloor.load(base64, lengths, beforeKeys),
                      [recording.base64, recording.lengths, recording.beforeKeys]);
  const ms = await page.evaluate(timed, [settings.keys, settings.final]);
  const result = { ms, screen: await screenText(page) };
  await page.close();
  return result;
}

const settings = JSON.parse(require('node:fs').readFileSync(0, 'utf8'));
const browser = await puppeteer.launch({
  browser: 'chrome', executablePath: settings.chromium, headless: true, defaultViewport: { width: 1280, height: 720 },
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--no-first-run', '--lang=en-US'],
});
try {
  const recording = await record(browser, settings);
  const runs = { program: [], floor: [] };
  for (let round = 0; round < settings.runs; ++round) {
    runs.program.push(await runProgram(browser, settings));
    runs.floor.push(await runFloor(browser, settings, recording));
  }
  process.stdout.write(JSON.stringify({
    version: await browser.version(),
    exit: recording.exit,
    bytes: Buffer.from(recording.base64, 'base64').length,
    chunks: recording.lengths.length,
    chunksBeforeKeys: recording.beforeKeys,
    runs,
  }));
} finally {
  await browser.close();
}
