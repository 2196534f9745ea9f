// The terminal's 80 columns always fit the page's width: its font is sized to
// it, at most the size a desktop shows, and sized again when the window turns
// or changes. Where the characters come out too small to read on a phone held
// upright, the page suggests turning it.
const LARGEST = 16;   // px, a desktop's size
const SMALLEST = 3;
const READABLE = 8;   // below this a phone held upright had better be turned

// What the page's width leaves for the terminal's cells.
function roomFor(box) {
  const page = getComputedStyle(document.body);
  const own = getComputedStyle(box);
  return document.documentElement.clientWidth - parseFloat(page.marginLeft) - parseFloat(page.marginRight)
    - parseFloat(own.paddingLeft) - parseFloat(own.paddingRight);
}

function cellsWidth(terminal) {
  return terminal.element.querySelector('.xterm-screen').getBoundingClientRect().width;
}

export function fitTerminal(terminal, box, turnHint) {
  const fit = () => {
    const room = roomFor(box);
    let size = LARGEST;
    terminal.options.fontSize = size;
    // The cells grow with the font, but not in exact proportion: from the estimate, down until they fit.
    if (cellsWidth(terminal) > room) {
      size = Math.max(SMALLEST, Math.floor(size * room / cellsWidth(terminal) * 2) / 2);
      terminal.options.fontSize = size;
      while (cellsWidth(terminal) > room && size > SMALLEST) {
        size -= 0.5;
        terminal.options.fontSize = size;
      }
    }
    turnHint.hidden = !(size < READABLE && innerHeight > innerWidth);
  };
  fit();
  addEventListener('resize', fit);
}
