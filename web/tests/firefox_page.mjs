// Firefox for the browser tests: Debian's firefox-esr, driven over WebDriver
// BiDi by puppeteer-core, behind the few calls of playwright's page that
// drive.mjs makes, so that the same runs play in both browsers. What a
// download link offers is fetched in the page from the link (fetchesDownloads),
// not downloaded: the same bytes, with no download folder.

import puppeteer from 'puppeteer-core';

// "Control+c" as playwright names it: the modifiers held around the key.
async function press(keyboard, name) {
  const keys = name.split('+');
  const key = keys.pop();
  for (const modifier of keys) await keyboard.down(modifier);
  await keyboard.press(key);
  for (const modifier of keys.reverse()) await keyboard.up(modifier);
}

function pageLike(page) {
  return {
    on: (event, handler) => page.on(event, handler),
    goto: (url) => page.goto(url),
    evaluate: (action, argument) => page.evaluate(action, argument),
    waitForFunction: (test, argument, { timeout, polling }) => page.waitForFunction(test, { timeout, polling },
                                                                                   argument),
    click: (selector) => page.click(selector),
    waitForLoadState: () => page.waitForFunction(() => document.readyState === 'complete'),
    textContent: (selector) => page.$eval(selector, (element) => element.textContent),
    url: () => page.url(),
    close: () => page.close(),
    keyboard: {
      type: (text) => page.keyboard.type(text),
      press: (name) => press(page.keyboard, name),
      // As a paste or a phone's keyboard gives it: one input event that inserts the text
      // where the focus is (the driver sends one character at a time only).
      insertText: (text) => page.evaluate((inserted) => document.execCommand('insertText', false, inserted), text),
    },
    fetchesDownloads: true,
  };
}

export async function launchFirefox(executablePath, initScript) {
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true });
  return {
    async newPage() {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(initScript);
      return pageLike(page);
    },
    close: () => browser.close(),
  };
}
