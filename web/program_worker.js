// One run of a program, in a worker of its own (program.js starts it): its
// WebAssembly module (built for wasm32-wasi, then passed through wasm-opt's
// asyncify) with what it imports from the page. Running apart from the page,
// the program computes while the page's terminal draws what it wrote before.
//
// The module's own imports (module "web", console/web/platform.cpp) are the
// terminal, the keyboard and "output.txt"; the few WASI calls that the C and
// C++ libraries link (standard error's writes, and the exit of a build without
// optimisation) are answered by a small shim. Two imports suspend the
// module: wait_input and take_turn give back a promise, and asyncify unwinds
// the module's stack into a buffer of its memory and returns to the worker's
// event loop, where the page's messages (keys, the break, what the terminal
// has drawn) arrive; once the promise is settled the worker rewinds it and
// the import returns its value.
//
// Messages, each named by its kind. From the page: start { compiled, typed }
// starts the run with the keys typed before it (none, or kept until the module
// says its mode), typed { bytes } is what the keyboard gave, drawn { upTo }
// how many of the screen's bytes the terminal has drawn. To the page: screen
// { bytes } for the terminal, in order, then exit { status, output } with the
// pieces of "output.txt" (null when the program made none), or failed
// { message } with what went wrong.
import { programOutput, startLineMode, typeInLineMode } from './line_mode.js';
import { NOTHING_TYPED, OUTPUT_FILE, STANDARD_OUTPUT, SUSPENDING_IMPORTS } from './module_web.js';

const TURN_MS = 16;               // a listing takes a turn of the worker at least this often: keys
                                  // and the break are seen then
const BACKLOG_BYTES = 262144;     // bytes the terminal may hold undrawn before the program waits:
                                  // what it still draws after a break, some ten milliseconds; more
                                  // would let a short listing end before a break could reach it
const CLOCK_WRITES = 64;          // how often a write reads the clock (a read costs more than a write)
const OUTPUT_CHUNK_BYTES = 1 << 20;  // "output.txt" is kept in pieces of this size
const ASYNCIFY_BYTES = 65536;     // the unwound stack: one page of the module's memory

const WASI_ESPIPE = 70;
const WASI_EBADF = 8;

// Thrown by the exit import through the module's frames, caught by execute().
class ProgramExit {
  constructor(status) { this.status = status; }
}

// ---- typed bytes ---------------------------------------------------------------

// What was typed and not yet read: pieces (one key, one paste, one line), each
// read from its start; an empty piece is an end of input.
function takeTyped(typed, capacity) {
  const piece = typed.pieces[0];
  const count = Math.min(capacity, piece.length - typed.start);
  const bytes = piece.subarray(typed.start, typed.start + count);
  typed.start += count;
  if (typed.start >= piece.length) {
    typed.pieces.shift();
    typed.start = 0;
  }
  return bytes;
}

// ---- "output.txt" ------------------------------------------------------------------

function appendOutput(output, bytes) {
  let from = 0;
  while (from < bytes.length) {
    if (output.chunks.length === 0 || output.used === OUTPUT_CHUNK_BYTES) {
      output.chunks.push(new Uint8Array(OUTPUT_CHUNK_BYTES));
      output.used = 0;
    }
    const count = Math.min(bytes.length - from, OUTPUT_CHUNK_BYTES - output.used);
    output.chunks[output.chunks.length - 1].set(bytes.subarray(from, from + count), output.used);
    output.used += count;
    from += count;
  }
}

// The file's bytes as a list of pieces, the last one cut to what it holds.
function outputPieces(output) {
  const last = output.chunks.length - 1;
  return output.chunks.map((chunk, i) => (i === last ? chunk.subarray(0, output.used) : chunk));
}

// ---- the run -----------------------------------------------------------------

function newRun() {
  return {
    fullScreen: true,
    started: false,       // the module has said its console mode
    early: [],            // keys typed before that, for the mode it says
    lineMode: startLineMode(),
    typed: { pieces: [], start: 0 },
    breakCame: false,
    wake: null,           // settles the pending wait for input
    lastTurn: performance.now(),
    writesUnclocked: 0,   // writes since the clock was read
    written: 0,           // bytes sent to the terminal
    drawn: 0,             // of them, the terminal has drawn this many
    drained: null,        // settles the wait for the terminal to draw its backlog
    stopped: false,       // the output stopped (Ctrl+S in line mode)
    held: [],             // what was shown meanwhile
    outputStarted: null,  // settles the program's wait for the output to go on
    output: null,         // "output.txt": { chunks, used }
    memory: null,
    heap: new Uint8Array(0),
    exports: null,
    turns: new MessageChannel(),  // a message to itself ends a turn
    ended: false,         // keys typed after the end go nowhere
  };
}

// A worker runs one program once (program.js starts a new worker for every
// run): its run is made with the worker, and every message is the run's.
function receive(run, message) {
  switch (message.kind) {
    case 'start':
      if (message.typed.length > 0) type(run, message.typed);
      execute(run, message.compiled).then(
        (status) => {
          const output = run.output === null ? null : outputPieces(run.output);
          self.postMessage({ kind: 'exit', status, output }, output === null ? [] : output.map((piece) => piece.buffer));
        },
        (error) => self.postMessage({ kind: 'failed', message: String(error?.message ?? error) }));
      break;
    case 'typed':
      type(run, message.bytes);
      break;
    case 'drawn':
      widgetDrew(run, message.upTo);
      break;
    default:
      throw new Error(`the worker was sent a message of no kind it knows: ${message.kind}`);
  }
}

function listen() {
  const run = newRun();
  self.onmessage = ({ data }) => receive(run, data);
}

listen();

// The library holds the screen and writes it out whole before a wait that
// finds no key typed ahead, when it holds 64 KiB and at the end: its writes
// are few and large, and the widget gathers them for its frames. So each goes
// to the page as it comes, in its order. In full-screen mode a line feed only
// moves down; in line mode the terminal's own rule for output applies.
function writeScreen(run, heap, address, count) {
  if (run.fullScreen) show(run, heap.slice(address, address + count));
  else show(run, programOutput(run.lineMode, heap.subarray(address, address + count)));
}

function show(run, bytes) {
  if (run.stopped) {
    run.held.push(bytes);
    return;
  }
  run.written += bytes.length;
  self.postMessage({ kind: 'screen', bytes }, [bytes.buffer]);
}

// Ctrl+Q lets the output held since Ctrl+S go on; the break drops it, as a
// terminal's break flushes its output.
function startOutput(run, dropHeld) {
  run.stopped = false;
  const held = run.held.splice(0);
  if (!dropHeld) for (const bytes of held) show(run, bytes);
  if (run.outputStarted !== null) {
    const started = run.outputStarted;
    run.outputStarted = null;
    started();
  }
}

function widgetDrew(run, drawn) {
  run.drawn = drawn;
  if (run.drained !== null && run.written - run.drawn <= BACKLOG_BYTES / 2) {
    const drained = run.drained;
    run.drained = null;
    drained();
  }
}

function wakeProgram(run) {
  if (run.wake === null) return;
  const wake = run.wake;
  run.wake = null;
  wake();
}

function interrupt(run) {
  run.typed.pieces = [];
  run.typed.start = 0;
  run.breakCame = true;
  wakeProgram(run);
}

function deliver(run, bytes) {
  run.typed.pieces.push(bytes);
  wakeProgram(run);
}

// In full-screen mode keys are raw, but for Ctrl+C; in plain mode the line mode has them.
function type(run, bytes) {
  if (run.ended) return;
  if (!run.started) {
    run.early.push(bytes);
    return;
  }
  if (!run.fullScreen) {
    typeInLineMode(run.lineMode, bytes, {
      echo: (shown) => show(run, shown),
      deliver: (line) => deliver(run, line),
      interrupt: () => interrupt(run),
      stop: () => { run.stopped = true; },
      start: ({ dropHeld }) => startOutput(run, dropHeld),
    });
    return;
  }
  // Keys typed ahead come in thousands at once: the engine's search finds the breaks among them.
  let from = 0;
  while (from <= bytes.length) {
    const at = bytes.indexOf(3, from);
    const end = at < 0 ? bytes.length : at;
    if (end > from) deliver(run, bytes.slice(from, end));
    if (at < 0) break;
    interrupt(run);
    from = at + 1;
  }
}

// Keys typed while the module loaded go through the mode it starts in, as they do on
// Linux, where the terminal's line mode echoes them before the program has written.
function startMode(run, fullScreen) {
  run.fullScreen = fullScreen;
  run.started = true;
  for (const bytes of run.early.splice(0)) type(run, bytes);
}

// Reported once, by the import that returns after it.
function takeBreak(run) {
  const came = run.breakCame;
  run.breakCame = false;
  return came ? 1 : 0;
}

// The module's memory as bytes; a view is made again only when the memory has
// grown, which detaches the buffer under the old one.
function heapBytes(run) {
  if (run.heap.byteLength === 0) run.heap = new Uint8Array(run.memory.buffer);
  return run.heap;
}

function bytesAt(run, address, count) {
  return heapBytes(run).subarray(address, address + count);
}

// ---- the module "web" (console/web/platform.cpp) ---------------------------------

function waitInput(run, timeoutMs) {
  if (run.typed.pieces.length > 0 || run.breakCame) return takeBreak(run);
  // The break is looked at once the keys that woke the program are all taken in: a
  // break behind them in the same input acts before any key after it is read.
  return new Promise((settle) => {
    const timer = timeoutMs >= 0 ? setTimeout(() => wakeProgram(run), timeoutMs) : null;
    run.wake = () => {
      clearTimeout(timer);
      settle();
    };
  }).then(() => takeBreak(run));
}

function readInput(run, address, capacity) {
  if (run.typed.pieces.length === 0) return NOTHING_TYPED;
  const bytes = takeTyped(run.typed, capacity);
  bytesAt(run, address, bytes.length).set(bytes);
  return bytes.length;
}

function write(run, to, address, count) {
  const heap = heapBytes(run);
  if (to === STANDARD_OUTPUT) writeScreen(run, heap, address, count);
  else if (to === OUTPUT_FILE && run.output !== null) appendOutput(run.output, heap.subarray(address, address + count));
  return turnDue(run) ? 1 : 0;
}

function turnDue(run) {
  if (run.stopped || run.written - run.drawn > BACKLOG_BYTES) return true;
  if (++run.writesUnclocked < CLOCK_WRITES) return false;
  run.writesUnclocked = 0;
  return performance.now() - run.lastTurn >= TURN_MS;
}

// A turn of the worker's event loop, where the page's messages wait (a message
// to itself is not held back as a timer is); while the widget's backlog is
// full, until it has drawn half of it.
function takeTurn(run) {
  return new Promise((settle) => {
    const resume = () => {
      run.lastTurn = performance.now();
      settle(takeBreak(run));
    };
    if (run.stopped) {
      run.outputStarted = resume;  // a write waits while the output is stopped, as on a terminal
    } else if (run.written - run.drawn > BACKLOG_BYTES) {
      run.drained = resume;
    } else {
      run.turns.port1.onmessage = resume;
      run.turns.port2.postMessage(null);
    }
  });
}

function webImports(run) {
  return {
    start: (fullScreen) => startMode(run, fullScreen !== 0),
    exit: (status) => { throw new ProgramExit(status); },
    wait_input: (timeoutMs) => waitInput(run, timeoutMs),
    read_input: (address, capacity) => readInput(run, address, capacity),
    discard_input: () => { run.typed.pieces = []; run.typed.start = 0; },
    write: (to, address, count) => write(run, to, address, count),
    take_turn: () => takeTurn(run),
    create_output: () => { run.output = { chunks: [], used: 0 }; },
  };
}

// ---- WASI: what the C and C++ libraries link, and no more -------------------------

function wasiImports(run) {
  const view = () => new DataView(run.memory.buffer);
  return {
    // Only a message of the C++ library to standard error could come here.
    fd_write: (fd, iovs, count, writtenAddress) => {
      if (fd !== 2) return WASI_EBADF;
      let total = 0;
      let text = '';
      for (let i = 0; i < count; i++) {
        const address = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        text += new TextDecoder().decode(bytesAt(run, address, length));
        total += length;
      }
      console.error(text);
      view().setUint32(writtenAddress, total, true);
      return 0;
    },
    fd_seek: () => WASI_ESPIPE,
    fd_close: () => 0,
    proc_exit: (status) => { throw new ProgramExit(status & 0xFF); },
  };
}

// ---- asyncify -------------------------------------------------------------------

const UNWINDING = 1;
const REWINDING = 2;

// An import that may suspend: a promise from it unwinds the module, and the
// call that rewinds it later gives the promise's value.
function suspending(run, suspender, importFunction) {
  return (...args) => {
    const exports = run.exports;
    if (exports.asyncify_get_state() === REWINDING) {
      exports.asyncify_stop_rewind();
      return suspender.value;
    }
    const result = importFunction(...args);
    if (!(result instanceof Promise)) return result;
    const header = new Uint32Array(run.memory.buffer, suspender.data, 2);
    header[0] = suspender.data + 8;
    header[1] = suspender.data + ASYNCIFY_BYTES;
    exports.asyncify_start_unwind(suspender.data);
    suspender.pending = result;
    return 0;
  };
}

async function execute(run, compiled) {
  const suspender = { data: 0, pending: null, value: 0 };
  const web = webImports(run);
  for (const name of SUSPENDING_IMPORTS) web[name] = suspending(run, suspender, web[name]);
  const instance = await WebAssembly.instantiate(compiled, {
    web,
    wasi_snapshot_preview1: wasiImports(run),
  });
  run.exports = instance.exports;
  run.memory = instance.exports.memory;
  // The buffer of the unwound stack: a page of its own at the end of the memory.
  suspender.data = run.memory.grow(1) * 65536;
  try {
    run.exports._start();
    while (run.exports.asyncify_get_state() === UNWINDING) {
      run.exports.asyncify_stop_unwind();
      suspender.value = await suspender.pending;
      suspender.pending = null;
      run.exports.asyncify_start_rewind(suspender.data);
      run.exports._start();
    }
  } catch (error) {
    if (error instanceof ProgramExit) return error.status;
    throw error;
  } finally {
    run.ended = true;
    run.turns.port1.close();
  }
  return 0;
}
