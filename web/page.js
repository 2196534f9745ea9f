// The page: the choice of the four programs, or (index.html?program=NAME) one
// program in an 80 by 25 terminal, and after its run the exit status, the
// downloads of "output.txt", a run again and the way back.
//
// When globalThis.consoleTestHooks is there before this script runs, the page
// hands it the terminal widget (terminal), every chunk of bytes written to the
// terminal (screen) and the exit status (exit); without it nothing is recorded.

import { Terminal } from './xterm/xterm.mjs';
import { startProgram } from './program.js';

const programs = ['relation_props', 'permutations', 'subsets', 'graph_components'];
const encoder = new TextEncoder();

const element = (id) => document.getElementById(id);

function showChoice(unknownName) {
  element('choice').hidden = false;
  if (unknownName !== null) {
    const note = element('unknown-program');
    note.textContent = `There is no program "${unknownName}" here.`;
    note.hidden = false;
  }
}

// The title of a program is its link's text on the choice.
function programTitle(name) {
  const link = document.querySelector(`a[href="index.html?program=${name}"]`);
  return link === null ? name : link.textContent;
}

function makeTerminal() {
  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    convertEol: false,  // the programs send CR LF themselves
    scrollback: 1000,
    cursorBlink: true,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
  });
  terminal.open(element('terminal'));
  forgetInsertedText(terminal.textarea);
  globalThis.consoleTestHooks?.terminal?.(terminal);
  return terminal;
}

// What one input event inserts at once (keys typed ahead, a phone keyboard's
// word) the widget sends on, and leaves in its hidden text area as well, where
// it piles up: with a listing's keys there, every frame takes long to draw. So
// it is cleared, once the widget's own look at the text area, which waits for
// a timer, is done; never while a composition is open.
function forgetInsertedText(textarea) {
  let composing = false;
  textarea.addEventListener('compositionstart', () => { composing = true; });
  textarea.addEventListener('compositionend', () => { composing = false; });
  textarea.addEventListener('input', (event) => {
    if (event.isComposing || event.inputType !== 'insertText' || !(event.data?.length > 1)) return;
    setTimeout(() => {
      if (!composing) textarea.value = '';
    });
  });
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

function showEnd(run, status) {
  element('status').textContent = `Exit status: ${status}`;
  offerOutput(run);
  element('after-run').hidden = false;
  globalThis.consoleTestHooks?.exit?.(status);
}

function showFailure(error) {
  element('status').textContent = `The program failed: ${error.message}`;
  element('after-run').hidden = false;
  console.error(error);
}

function startRun(session) {
  element('status').textContent = '';
  element('after-run').hidden = true;
  session.terminal.reset();
  session.run = startProgram(session.compiled, session.terminal, globalThis.consoleTestHooks);
  session.terminal.focus();
  const run = session.run;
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
  run.done.then((status) => whenDrawn(() => showEnd(run, status)), (error) => whenDrawn(() => showFailure(error)));
}

async function showProgram(name) {
  element('run').hidden = false;
  element('program-title').textContent = programTitle(name);
  document.title = programTitle(name);
  const terminal = makeTerminal();
  const session = { terminal, compiled: null, run: null };
  // Keys reach the run under way; after its end they go nowhere.
  terminal.onData((data) => session.run?.type(encoder.encode(data)));
  element('run-again').addEventListener('click', () => startRun(session));
  try {
    // Not compileStreaming: that wants the server to name the type of a .wasm file, and not every one does.
    const response = await fetch(`${name}.wasm`);
    if (!response.ok) throw new Error(`${name}.wasm: ${response.status} ${response.statusText}`);
    session.compiled = await WebAssembly.compile(await response.arrayBuffer());
  } catch (error) {
    showFailure(error);
    return;
  }
  startRun(session);
}

const name = new URLSearchParams(location.search).get('program');
if (programs.includes(name)) showProgram(name);
else showChoice(name);
