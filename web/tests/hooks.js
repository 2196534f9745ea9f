// The page's test hooks (what page.js tells its testHooks, the one place
// that tests attach to), set before its own scripts run: drive.mjs has the
// browser run this first in every page, and where the browser cannot (WebKit
// over classic WebDriver) the test server puts it at the head of each page
// (browser_run.serve). The screen is kept as one string of byte values
// (0..255), which the waits search, and the widget kept, to learn when it has
// taken in all it was given; beside it, what the tests do with bytes in
// the page (consoleTestBytes): those bytes as such a string, and their digest
// ("LENGTH:HEX", as the tests' digest gives it).
(() => {
  const asText = (bytes) => {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    return text;
  };
  const digest = async (bytes) => {
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return `${bytes.length}:${[...hash].map((byte) => byte.toString(16).padStart(2, '0')).join('')}`;
  };
  globalThis.consoleTestBytes = { asText, digest };
  const record = { screen: '', exit: null, terminal: null };
  globalThis.consoleTestRecord = record;
  globalThis.consoleTestHooks = {
    terminal(widget) { record.terminal = widget; },
    screen(bytes) { record.screen += asText(bytes); },
    exit(status) { record.exit = status; },
  };
})();
