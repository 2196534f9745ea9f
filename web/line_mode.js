// A terminal's line mode, for a program in plain mode: what Linux gives on a
// UTF-8 terminal (stty sane, iutf8). The typed line is echoed and edited, and
// a read gets it only when it is ended:
//   Enter (CR, or LF)    echoes CR LF and delivers the line with LF;
//   Ctrl+D               delivers what is typed, without a line end; at the
//                        start of a line that is nothing: the end of input;
//   Backspace (127, 8)   erases the last character, a whole UTF-8 one;
//   Ctrl+U               erases the whole line;
//   Ctrl+C               echoes "^C", drops the line: the break;
// every other control character but Tab is echoed as ^ and its letter, and
// typed into the line as it is.
//
// A Tab is erased as Linux erases it: back to the column it started at, with
// backspaces only. So the line mode keeps the column that Linux keeps of
// everything shown, the program's output (noteShown) and the echo alike, and
// the column at which the line began.

const erase_echo = [8, 32, 8];  // "\b \b"

export function startLineMode() {
  return { line: [], column: 0, lineColumn: 0 };
}

const isControl = (byte) => byte < 32 || byte === 127;
const isContinuation = (byte) => (byte & 0xC0) === 0x80;

// The column moves as Linux moves it: a line end returns it, a Tab goes to the
// next multiple of 8, a backspace goes back one, a printable character (the
// first byte of a UTF-8 one) goes on one; other control characters move nothing.
export function noteShown(state, bytes) {
  for (const byte of bytes) {
    if (byte === 13 || byte === 10) state.column = 0;
    else if (byte === 9) state.column += 8 - (state.column & 7);
    else if (byte === 8) state.column = Math.max(state.column - 1, 0);
    else if (!isControl(byte) && !isContinuation(byte)) state.column++;
  }
}

function show(state, shown, ...bytes) {
  shown.push(...bytes);
  noteShown(state, bytes);
}

// The bytes of the last character in the line (UTF-8 continuation bytes go with their lead).
function lastCharacterStart(line) {
  let start = line.length - 1;
  while (start > 0 && (line[start] & 0xC0) === 0x80) start--;
  return start;
}

// A Tab's cells: Linux counts the cells of what follows the Tab before it (or
// the start of the line and the column it began at), each control character
// two, and goes back to the multiple of 8 below.
function tabWidth(state) {
  let cells = 0;
  for (let i = state.line.length - 1; i >= 0; i--) {
    const byte = state.line[i];
    if (byte === 9) return 8 - (cells & 7);
    if (isControl(byte)) cells += 2;
    else if (!isContinuation(byte)) cells++;
  }
  return 8 - ((cells + state.lineColumn) & 7);
}

// A control character shows as two cells ("^X"), so its erase takes two.
function eraseLast(state, shown) {
  const start = lastCharacterStart(state.line);
  const byte = state.line[start];
  state.line.length = start;
  if (byte === 9) {
    for (let cells = tabWidth(state); cells > 0; cells--) show(state, shown, 8);
    return;
  }
  show(state, shown, ...erase_echo);
  if (byte < 32) show(state, shown, ...erase_echo);
}

// Takes the bytes of one key or one paste. The page says what to do:
//   echo(bytes)     show on the terminal: once, after the rest
//   deliver(bytes)  a read may take them (a line; none for the end of input)
//   interrupt()     the break key
export function typeInLineMode(state, bytes, { echo, deliver, interrupt }) {
  const shown = [];
  for (const byte of bytes) {
    if (byte === 3) {
      show(state, shown, 94, 67);  // "^C"
      state.line = [];
      interrupt();
    } else if (byte === 13 || byte === 10) {
      show(state, shown, 13, 10);
      state.line.push(10);
      deliver(Uint8Array.from(state.line));
      state.line = [];
    } else if (byte === 4) {
      deliver(Uint8Array.from(state.line));
      state.line = [];
    } else if (byte === 127 || byte === 8) {
      if (state.line.length > 0) eraseLast(state, shown);
    } else if (byte === 21) {
      while (state.line.length > 0) eraseLast(state, shown);
    } else {
      if (state.line.length === 0) state.lineColumn = state.column;
      if (byte < 32 && byte !== 9) show(state, shown, 94, byte + 64);  // "^" and the letter
      else show(state, shown, byte);
      state.line.push(byte);
    }
  }
  if (shown.length > 0) echo(Uint8Array.from(shown));
}
