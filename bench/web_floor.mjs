// The floor of the web bench: the screen bytes of a recorded run written
// straight into the page's terminal widget, in the run's own chunks. What the
// run wrote before its first key is written at once; the rest the moment the
// keys come (any input to the widget), all of it without waiting, so that
// what is timed is the widget's own work alone.

import { Terminal } from '../xterm/xterm.mjs';

// The options of the page's terminal (web/page.js), so that both draw alike.
const terminal = new Terminal({
  cols: 80,
  rows: 25,
  convertEol: false,
  scrollback: 1000,
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
});
terminal.open(document.getElementById('terminal'));

const recorded = { before: [], after: [] };

// The recording: base64 of all the bytes, each chunk's length, and how many
// chunks came before the first key.
globalThis.benchFloor = {
  load(base64, lengths, beforeKeys) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    recorded.before = [];
    recorded.after = [];
    let at = 0;
    lengths.forEach((length, index) => {
      (index < beforeKeys ? recorded.before : recorded.after).push(bytes.subarray(at, at + length));
      at += length;
    });
    return new Promise((resolve) => {
      for (const chunk of recorded.before) terminal.write(chunk);
      terminal.write('', resolve);
    });
  },
};

let started = false;
terminal.onData(() => {
  if (started) return;
  started = true;
  for (const chunk of recorded.after) terminal.write(chunk);
});
