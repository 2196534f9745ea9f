// The page: the choice of the four programs, or (index.html?program=NAME) one
// program in an 80 by 25 terminal, and after its run what its exit status
// means, the downloads of "output.txt", a run again; the way back is there
// all along. Its texts are in Russian, or in English for a browser whose
// languages do not include Russian (texts.js).

import { Terminal } from './xterm/xterm.mjs';
import { fitTerminal } from './fit.js';
import { siteReplaced, useCurrentSite } from './offline.js';
import { programRun } from './program.js';
import { textAreaAddon, typedBytes } from './text_area.js';
import { pageLanguage, statusMeaning, textOf } from './texts.js';
import { startTouchKeys } from './touch_keys.js';

const programs = ['relation_props', 'permutations', 'subsets', 'graph_components'];
const encoder = new TextEncoder();
const language = pageLanguage(navigator.languages ?? [navigator.language]);
const text = (key, values) => textOf(language, key, values);

const element = (id) => document.getElementById(id);

// The one place that tests attach to: an object that a test's own script, run
// before the page's (web/tests/hooks.js, the web bench's), sets as
// globalThis.consoleTestHooks. The page tells it of the terminal widget
// (terminal), of every chunk of bytes a run writes to it (screen) and of each
// run's exit status once its end is shown (exit); without it, of nothing.
const testHooks = globalThis.consoleTestHooks ?? {};

function showTexts() {
  document.documentElement.lang = language;
  document.title = text('title');
  for (const node of document.querySelectorAll('[data-text]')) node.textContent = text(node.dataset.text);
  for (const node of document.querySelectorAll('[data-label]')) node.setAttribute('aria-label', text(node.dataset.label));
}

function showChoice(unknownName) {
  element('choice').hidden = false;
  if (unknownName !== null) {
    const note = element('unknown-program');
    note.textContent = text('unknownProgram', { name: unknownName });
    note.hidden = false;
  }
}

// The title of a program is its link's text on the choice.
function programTitle(name) {
  const link = document.querySelector(`a[href="index.html?program=${name}"]`);
  return link === null ? name : link.textContent;
}

// The widget's screen-reader mode, switched on the page and kept for the next visit.
const READER_KEY = 'screenReaderMode';
function rememberedReaderMode() {
  try {
    return localStorage.getItem(READER_KEY) === 'on';
  } catch {
    return false;  // storage refused: the switch holds for this visit
  }
}

function startReaderSwitch(terminal) {
  const box = element('screen-reader');
  box.checked = rememberedReaderMode();
  terminal.options.screenReaderMode = box.checked;
  box.addEventListener('change', () => {
    terminal.options.screenReaderMode = box.checked;
    try {
      localStorage.setItem(READER_KEY, box.checked ? 'on' : 'off');
    } catch {
      // kept for this visit only
    }
  });
}

function makeTerminal(session) {
  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    convertEol: false,  // the programs send CR LF themselves
    scrollback: 1000,
    cursorBlink: true,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
  });
  terminal.open(element('terminal'));
  // During a run Tab is a key of the program's; after it, Tab goes on to the page's controls.
  terminal.attachCustomKeyEventHandler((event) => event.key !== 'Tab' || session.running);
  terminal.loadAddon(textAreaAddon());
  fitTerminal(terminal, element('terminal'), element('turn-phone'));
  testHooks.terminal?.(terminal);
  return terminal;
}

function setDownload(link, url) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  if (url === null) {
    link.removeAttribute('href');
    link.hidden = true;
  } else {
    link.href = url;
    link.hidden = false;
  }
}

// The file as written (code page 866), and the same text in UTF-8 to read,
// converted piece by piece; the blobs hold them from now on.
function offerOutput(run) {
  if (run.output === null) {
    setDownload(element('download-output'), null);
    setDownload(element('download-output-utf8'), null);
    return;
  }
  const pieces = run.output;
  run.output = null;
  const decoder = new TextDecoder('ibm866');
  const utf8 = pieces.map((piece) => encoder.encode(decoder.decode(piece)));
  setDownload(element('download-output'), URL.createObjectURL(new Blob(pieces, { type: 'text/plain' })));
  setDownload(element('download-output-utf8'),
              URL.createObjectURL(new Blob(utf8, { type: 'text/plain;charset=utf-8' })));
}

// Between runs: no break to give, no key to send, a cursor that stands still.
function showRunning(session, running) {
  session.running = running;
  session.terminal.options.cursorBlink = running;
  element('break-hint').hidden = !running;
  element('touch-keys').hidden = !running;
  element('after-run').hidden = running;
}

function showEnd(session, run, status) {
  showRunning(session, false);
  element('status').textContent = text('exitStatus', { status, meaning: statusMeaning(language, status) });
  offerOutput(run);
  testHooks.exit?.(status);
}

function showFailure(session, error) {
  showRunning(session, false);
  element('status').textContent = text('failed', { message: error.message });
  console.error(error);
}

function startRun(session) {
  element('status').textContent = '';
  session.terminal.reset();
  showRunning(session, true);
  // Keys typed while the program loaded, as a terminal keeps those typed before a program starts.
  const early = session.early.splice(0);
  const typedFirst = new Uint8Array(early.reduce((length, bytes) => length + bytes.length, 0));
  early.reduce((at, bytes) => (typedFirst.set(bytes, at), at + bytes.length), 0);
  // From now on the keys are a run's, while it lasts.
  session.typedAhead?.dispose();
  session.typedAhead = null;
  const run = programRun(session.compiled, typedFirst, (bytes) => testHooks.screen?.(bytes));
  session.terminal.loadAddon(run);
  session.terminal.focus();
  // The end is shown once the widget has drawn what the program wrote last, and
  // only after that frame is on the screen: the downloads convert "output.txt",
  // megabytes after a long listing, which would hold the final screen back for
  // tens of milliseconds. A page that draws no frame (a hidden one) shows the
  // end after a short while all the same.
  const afterNextFrame = (then) => {
    let shown = false;
    const once = () => {
      if (!shown) then();
      shown = true;
    };
    requestAnimationFrame(() => setTimeout(once));
    setTimeout(once, 200);
  };
  const whenDrawn = (then) => session.terminal.write(new Uint8Array(0), () => afterNextFrame(then));
  run.done.then((status) => whenDrawn(() => showEnd(session, run, status)),
                (error) => whenDrawn(() => showFailure(session, error)));
}

async function showProgram(name) {
  element('run').hidden = false;
  element('program-title').textContent = programTitle(name);
  document.title = programTitle(name);
  const session = { terminal: null, compiled: null, early: [], typedAhead: null, running: true };
  const terminal = makeTerminal(session);
  session.terminal = terminal;
  startReaderSwitch(terminal);
  startTouchKeys(element('touch-keys'), terminal);
  // Keys typed before the first run wait for it; those of a run reach it (program.js), and
  // after a run's end they go nowhere.
  session.typedAhead = terminal.onData((data) => session.early.push(typedBytes(data)));
  terminal.focus();
  element('run-again').addEventListener('click', () => {
    if (siteReplaced()) location.reload();
    else startRun(session);
  });
  try {
    // Not compileStreaming: that wants the server to name the type of a .wasm file, and not every one does.
    const response = await fetch(`${name}.wasm`);
    if (!response.ok) throw new Error(`${name}.wasm: ${response.status} ${response.statusText}`);
    session.compiled = await WebAssembly.compile(await response.arrayBuffer());
  } catch (error) {
    showFailure(session, error);
    return;
  }
  startRun(session);
}

// The note for a page opened from the disk goes once the page runs.
element('served-note').remove();
showTexts();
await useCurrentSite();
const name = new URLSearchParams(location.search).get('program');
if (programs.includes(name)) showProgram(name);
else showChoice(name);
