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

const erase_echo = [8, 32, 8];  // "\b \b"

export function startLineMode() {
  return { line: [] };
}

// The bytes of the last character in the line (UTF-8 continuation bytes go with their lead).
function lastCharacterStart(line) {
  let start = line.length - 1;
  while (start > 0 && (line[start] & 0xC0) === 0x80) start--;
  return start;
}

// A control character shows as two cells ("^X"), so its erase takes two.
function eraseLast(state, shown) {
  const start = lastCharacterStart(state.line);
  const byte = state.line[start];
  state.line.length = start;
  shown.push(...erase_echo);
  if (byte < 32 && byte !== 9) shown.push(...erase_echo);
}

// Takes the bytes of one key or one paste. The page says what to do:
//   echo(bytes)     show on the terminal: once, after the rest
//   deliver(bytes)  a read may take them (a line; none for the end of input)
//   interrupt()     the break key
export function typeInLineMode(state, bytes, { echo, deliver, interrupt }) {
  const shown = [];
  for (const byte of bytes) {
    if (byte === 3) {
      shown.push(94, 67);  // "^C"
      state.line = [];
      interrupt();
    } else if (byte === 13 || byte === 10) {
      shown.push(13, 10);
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
      if (byte < 32 && byte !== 9) shown.push(94, byte + 64);  // "^" and the letter
      else shown.push(byte);
      state.line.push(byte);
    }
  }
  if (shown.length > 0) echo(Uint8Array.from(shown));
}
