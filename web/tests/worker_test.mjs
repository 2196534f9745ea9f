// The worker of the page (program_worker.js) run in node, with the built
// programs' .wasm files, and the page's side played here: what the worker
// does at the moments a browser cannot pin down (a break that comes while the
// program is at a turn, keys that come before the module has started, a lone
// Esc and nothing after it). Each wait has a deadline and says what did not
// happen.
//
// Usage: node --test worker_test.mjs, with SITE the built site's folder.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test as nodeTest } from 'node:test';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

import { NOTHING_TYPED, OUTPUT_FILE, STANDARD_OUTPUT, SUSPENDING_IMPORTS } from '../module_web.js';

// A run that could hang the thread it runs on goes to a thread of its own,
// which loads this file again: the tests are the main thread's alone.
const test = isMainThread ? nodeTest : () => {};

const site = process.env.SITE;
const encoder = new TextEncoder();
const decoder = new TextDecoder();
// A program answers a key in milliseconds; this is for a loaded machine.
const ANSWER_MS = 5000;

const compiled = {};
async function program(name) {
  compiled[name] ??= await WebAssembly.compile(readFileSync(join(site, `${name}.wasm`)));
  return compiled[name];
}

// The worker's global: one, whose messages go to the run under way. Every
// import of the worker's module is a new instance of it, with its own run.
let current = null;
globalThis.self = { postMessage: (data) => current?.(data) };
let instances = 0;

// Starts a run of the program in a new instance of the worker. Gives the
// run: its screen so far (as text), its status once it has ended, type()
// to send keys, and until() to wait for a condition of it.
async function start(name, { typedFirst = null } = {}) {
  await import(`../program_worker.js?instance=${++instances}`);
  const worker = self.onmessage;
  const run = {
    screen: '', status: null, output: null, failed: null, onScreen: null, checks: [],
    type: (text) => worker({ data: { kind: 'typed', bytes: encoder.encode(text) } }),
  };
  current = (data) => {
    switch (data.kind) {
      case 'screen':
        run.screen += decoder.decode(data.bytes);
        // What the terminal does with the bytes: it draws them at once.
        queueMicrotask(() => worker({ data: { kind: 'drawn', upTo: Infinity } }));
        run.onScreen?.(data.bytes);
        break;
      case 'exit':
        run.status = data.status;
        run.output = data.output;
        break;
      case 'failed':
        run.failed = data.message;
        break;
      default:
        run.failed = `a message of no kind the page knows: ${data.kind}`;
    }
    for (const check of run.checks) check();
  };
  run.until = (condition, what, ms = ANSWER_MS) => new Promise((settle, fail) => {
    const check = () => {
      if (run.failed !== null) fail(new Error(`the run failed: ${run.failed}`));
      else if (condition()) settle();
      else return;
      clearTimeout(timer);
      run.checks.splice(run.checks.indexOf(check), 1);
    };
    const timer = setTimeout(() => {
      run.checks.splice(run.checks.indexOf(check), 1);
      fail(new Error(`${what} within ${ms} ms; the screen got ${JSON.stringify(run.screen.slice(-200))}`));
    }, ms);
    run.checks.push(check);
    check();
  });
  run.shows = (text, what) => run.until(() => run.screen.includes(text), what ?? `the screen did not show ${JSON.stringify(text)}`);
  run.ends = (what) => run.until(() => run.status !== null, what);
  worker({ data: { kind: 'start', compiled: await program(name), typed: new Uint8Array(0) } });
  if (typedFirst !== null) run.type(typedFirst);  // before the module has even been made
  return run;
}

test('a break that comes while a listing is at a turn ends the run there', async () => {
  const elements = 'abcdefghijklmnopqrst';
  const run = await start('subsets');
  await run.shows('n=');
  run.type(`${elements.length}\r`);
  for (let k = 1; k <= elements.length; k++) {
    await run.shows(`Элемент ${k} = `);
    run.type(`${elements[k - 1]}\r`);
  }
  await run.shows('Нажмите любую клавишу...');
  // The screen's bytes come just before a turn, and the break as soon as the program is
  // suspended there: every pause's key is typed ahead, so the listing waits nowhere else.
  let shownBefore = null;
  run.onScreen = () => {
    run.onScreen = null;
    queueMicrotask(() => {
      shownBefore = run.screen.length;
      run.type('\x03');
    });
  };
  run.type(' '.repeat(2 ** 20 / 20 + 1));
  await run.ends('the program did not end after the break');
  assert.equal(run.status, 255, 'the break did not end the listing');
  // The library looks at the break at its next test, within the page of the listing it is
  // writing: never a page after it.
  const after = run.screen.slice(shownBefore);
  const lines = after.split('\r\n').length - 1;
  assert.ok(after.endsWith('^C\r\n') && lines <= 21,
            `the listing went on after a break that came at a turn: ${lines} lines, ${JSON.stringify(after.slice(-200))}`);
});

test('a lone Esc is the Esc key once the wait for the rest of its sequence is over', async () => {
  const run = await start('subsets');
  await run.shows('n=');
  run.type('12');
  await run.shows('n=12');
  run.type('\x1b');
  await run.shows('\b \b\b \b', 'the lone Esc did not erase the line (the wait for keys did not end at its timeout)');
  run.type('3\r');
  await run.shows('Элемент 1 = ');
  run.type('\x03');
  await run.ends('the program did not end after the break');
});

test('keys that come before the module has started go through the mode it starts in', async () => {
  // As on Linux, where the terminal's line mode echoes keys typed before the program has
  // started, and its first read takes them.
  const plain = await start('relation_props', { typedFirst: '5\r' });
  await plain.shows('N: A[1] = ', 'relation_props did not take the line typed before it started');
  assert.ok(plain.screen.startsWith('5\r\n'), `no echo of the line: ${JSON.stringify(plain.screen.slice(0, 40))}`);
  plain.type('\x03');
  await plain.ends('the program did not end after the break');
  const fullScreen = await start('subsets', { typedFirst: '3\r' });
  await fullScreen.shows('n=3\r\n', 'subsets did not take the line typed before it started');
  await fullScreen.shows('Элемент 1 = ');
  fullScreen.type('\x03');
  await fullScreen.ends('the program did not end after the break');
});

test('the platform names the numbers of its imports as the worker does', async () => {
  const platform = readFileSync(new URL('../../console/web/platform.cpp', import.meta.url), 'utf8');
  const constant = (name) => {
    const found = platform.match(new RegExp(`constexpr [\\w:]+ ${name} = (-?\\d+);`));
    assert.ok(found !== null, `console/web/platform.cpp names no ${name}`);
    return Number(found[1]);
  };
  assert.deepEqual(
    { standard_output: constant('standard_output'), output_file: constant('output_file'), nothing_typed: constant('nothing_typed') },
    { standard_output: STANDARD_OUTPUT, output_file: OUTPUT_FILE, nothing_typed: NOTHING_TYPED });
  // Each import the worker suspends on is one the module asks for.
  const imported = WebAssembly.Module.imports(await program('subsets'))
    .filter((entry) => entry.module === 'web').map((entry) => entry.name);
  for (const name of SUSPENDING_IMPORTS) assert.ok(imported.includes(name), `the module imports no ${name}`);
});

// The lines of subsets for the elements, as the listing computes them: line k
// holds the elements whose bit is set in k XOR k/2, the first element the
// highest of the n bits, each line ended by CR LF.
function grayCodeListing(elements) {
  const n = elements.length;
  let listing = '';
  for (let k = 1; k < 2 ** n; k++) {
    const gray = k ^ (k >> 1);
    const members = [...elements].filter((_, j) => (gray >> (n - 1 - j)) & 1);
    listing += `${k} { ${members.join(', ')} }\r\n`;
  }
  return listing;
}

// The listing of subsets for the elements, every key typed ahead: its status and "output.txt".
async function listedWhole(elements) {
  const run = await start('subsets');
  await run.shows('n=');
  run.type(`${elements.length}\r${[...elements].map((e) => `${e}\r`).join('')}${' '.repeat(2 ** elements.length / 20 + 1)}`);
  await run.until(() => run.status !== null, 'the listing did not end', 60000);
  const pieces = run.output ?? [];
  return { status: run.status, pieces: pieces.length, file: Buffer.concat(pieces.map((p) => Buffer.from(p))).toString('latin1') };
}

if (!isMainThread) parentPort.postMessage(await listedWhole(workerData.elements));

// What the worker does with a file that fills a piece (1 MiB) runs inside the
// program's writes, where a loop that never ends would stop every timer of its
// thread: so the listing runs on a thread of its own, which a deadline here ends.
test('"output.txt" longer than one of the pieces the worker keeps it in comes out whole', async () => {
  // subsets of 16 elements writes 1.2 MB, past the first 1 MiB piece.
  const elements = 'abcdefghijklmnop';
  const listing = new Worker(new URL(import.meta.url), { workerData: { elements } });
  const LISTING_MS = 20000;  // the listing takes a fraction of a second
  let timer;
  const result = await Promise.race([
    new Promise((settle, fail) => {
      listing.once('message', settle);
      listing.once('error', fail);
    }),
    new Promise((settle) => { timer = setTimeout(() => settle(null), LISTING_MS); }),
  ]).finally(() => {
    clearTimeout(timer);
    listing.terminate();
  });
  assert.ok(result !== null, `the listing of ${elements.length} elements did not end within ${LISTING_MS} ms`);
  assert.equal(result.status, 0);
  const wanted = grayCodeListing(elements);
  assert.ok(result.pieces >= 2, `output.txt came in ${result.pieces} piece(s), not past the first`);
  assert.equal(result.file.length, wanted.length, 'output.txt is not as long as the listing');
  assert.ok(result.file === wanted, 'output.txt is not the listing');
});
