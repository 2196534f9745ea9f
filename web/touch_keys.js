// The row of keys under the terminal on a touch screen: what a phone's
// keyboard lacks. Each sends the bytes its key sends from a keyboard, through
// the widget as typed keys; pressed, it leaves the focus where it was, so that
// the phone's keyboard stays open.
const KEYS = { 'escape': '\x1b', 'ctrl-c': '\x03', 'enter': '\r', 'tab': '\t', 'ctrl-d': '\x04', 'ctrl-f': '\x06' };
const ARROWS = { up: 'A', down: 'B', right: 'C', left: 'D' };

// An arrow as the widget sends it: CSI, or SS3 once a program asks for the
// application's cursor keys.
function keyBytes(terminal, key) {
  if (key in ARROWS) return (terminal.modes.applicationCursorKeysMode ? '\x1bO' : '\x1b[') + ARROWS[key];
  return KEYS[key];
}

export function startTouchKeys(row, terminal) {
  for (const button of row.querySelectorAll('button[data-key]')) {
    // The focus moves at the press of a pointer; held back, it stays in the terminal.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => terminal.input(keyBytes(terminal, button.dataset.key), true));
  }
}
