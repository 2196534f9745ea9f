// A terminal's line mode, for a program in plain mode: what Linux gives on a
// UTF-8 terminal (stty sane, iutf8). The typed line is echoed and edited, and
// a read gets it only when it is ended:
//   Enter (CR, or LF)    echoes CR LF and delivers the line with LF;
//   Ctrl+D               delivers what is typed, without a line end; at the
//                        start of a line that is nothing: the end of input;
//   Backspace (127)      erases the last character, a whole UTF-8 one;
//   Ctrl+W               erases the last word: the characters that are not
//                        letters, digits or _ before it, then it;
//   Ctrl+U               erases the whole line;
//   Ctrl+V               takes the next key into the line as it is ("^" and a
//                        backspace shown meanwhile);
//   Ctrl+R               shows "^R" and the line again on a line of its own;
//   Ctrl+S, Ctrl+Q       stop the output (the echo too) and start it again;
//   Ctrl+C               echoes "^C", drops the line and what the stopped
//                        output held: the break;
// every other control character but Tab (Ctrl+H and Ctrl+\ too: erase is
// Backspace alone, and a page has no quit signal) is echoed as ^ and its
// letter, and typed into the line as it is. A line holds at most 4,095 bytes
// and its end: past that, each key replaces the last byte, as on Linux.
//
// A Tab is erased as Linux erases it: back to the column it started at, with
// backspaces only. So the line mode keeps the column that Linux keeps of
// everything shown, the program's output (noteShown) and the echo alike, and
// the column at which the line began.

const erase_echo = [8, 32, 8];  // "\b \b"

const LINE_BYTES = 4096;  // Linux's buffer of a line: 4,095 bytes and the line's end

export function startLineMode() {
  return { line: [], column: 0, lineColumn: 0, literal: false, stopped: false };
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

// What the program writes, as the terminal shows it in line mode: a line feed
// goes out as CR LF (ONLCR), so the program's CR LF reaches the screen as CR
// CR LF, as it does on Linux.
export function programOutput(state, bytes) {
  let feeds = 0;
  for (const byte of bytes) if (byte === 10) feeds++;
  const shown = new Uint8Array(bytes.length + feeds);
  let at = 0;
  for (const byte of bytes) {
    if (byte === 10) shown[at++] = 13;
    shown[at++] = byte;
  }
  noteShown(state, bytes);
  return shown;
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

// Letters and digits as Linux's ctype has them (Latin-1): a UTF-8 character's
// first byte from 0xC0 on is a letter there, but for 0xD7 and 0xF7.
function inWord(byte) {
  return (byte >= 48 && byte <= 57) || (byte >= 65 && byte <= 90) || (byte >= 97 && byte <= 122) || byte === 95
    || (byte >= 0xC0 && byte !== 0xD7 && byte !== 0xF7);
}

function eraseWord(state, shown) {
  let seenWord = false;
  while (state.line.length > 0) {
    const byte = state.line[lastCharacterStart(state.line)];
    if (inWord(byte)) seenWord = true;
    else if (seenWord) break;
    eraseLast(state, shown);
  }
}

// A byte shown as Linux echoes it: a control character but Tab as ^ and its letter.
function echoByte(state, shown, byte) {
  if (isControl(byte) && byte !== 9) show(state, shown, 94, byte === 127 ? 63 : byte + 64);
  else show(state, shown, byte);
}

// A byte into the line; the line full, it takes the place of the last.
function putInLine(state, byte) {
  if (state.line.length >= LINE_BYTES) state.line[LINE_BYTES - 1] = byte;
  else state.line.push(byte);
}

function typeIntoLine(state, shown, byte) {
  if (state.line.length === 0) state.lineColumn = state.column;
  echoByte(state, shown, byte);
  putInLine(state, byte);
}

// Takes the bytes of one key or one paste. The page says what to do:
//   echo(bytes)     show on the terminal: once, after the rest
//   deliver(bytes)  a read may take them (a line; none for the end of input)
//   interrupt()     the break key
//   stop(), start() hold the output back (the echo too), and let it go on
export function typeInLineMode(state, bytes, { echo, deliver, interrupt, stop, start }) {
  let shown = [];
  const echoNow = () => {
    if (shown.length > 0) echo(Uint8Array.from(shown));
    shown = [];
  };
  for (const byte of bytes) {
    if (state.literal) {
      state.literal = false;
      typeIntoLine(state, shown, byte);
    } else if (byte === 3) {
      state.line = [];
      interrupt();
      if (state.stopped) {
        state.stopped = false;
        shown = [];
        start({ dropHeld: true });
      }
      show(state, shown, 94, 67);  // "^C"
      echoNow();
    } else if (byte === 19 || byte === 17) {
      echoNow();
      const stopping = byte === 19;
      if (stopping !== state.stopped) {
        state.stopped = stopping;
        if (stopping) stop();
        else start({ dropHeld: false });
      }
    } else if (byte === 13 || byte === 10) {
      show(state, shown, 13, 10);
      putInLine(state, 10);
      deliver(Uint8Array.from(state.line));
      state.line = [];
    } else if (byte === 4) {
      deliver(Uint8Array.from(state.line));
      state.line = [];
    } else if (byte === 127) {
      if (state.line.length > 0) eraseLast(state, shown);
    } else if (byte === 21) {
      while (state.line.length > 0) eraseLast(state, shown);
    } else if (byte === 23) {
      eraseWord(state, shown);
    } else if (byte === 22) {
      state.literal = true;
      show(state, shown, 94, 8);  // "^" and a backspace, which the next key covers
    } else if (byte === 18) {
      // The column of the line's start stays the one it began at, as Linux keeps it.
      show(state, shown, 94, 82, 13, 10);  // "^R" and a line end
      for (const typed of state.line) echoByte(state, shown, typed);
    } else {
      typeIntoLine(state, shown, byte);
    }
  }
  echoNow();
}
