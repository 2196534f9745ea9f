// The page's table of texts (texts.js): the same keys in Russian and in
// English, a text for every key that index.html names, and the statuses it
// explains the same as README's table of exit statuses.
//
// Usage: node --test texts_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { statusMeaning, texts } from '../texts.js';

const read = (path) => readFileSync(new URL(path, import.meta.url), 'utf8');

test('Russian and English have the same texts', () => {
  assert.deepEqual(Object.keys(texts.ru).sort(), Object.keys(texts.en).sort());
  assert.deepEqual(Object.keys(texts.ru.status).sort(), Object.keys(texts.en.status).sort());
});

test('every text the page names is in the table', () => {
  const named = [...read('../index.html').matchAll(/data-(?:text|label)="(\w+)"/g)].map((found) => found[1]);
  assert.ok(named.length > 10, 'index.html names no texts');
  for (const key of named) {
    for (const language of ['ru', 'en']) assert.equal(typeof texts[language][key], 'string', `${language}: ${key}`);
  }
});

test('the statuses explained are those of the README', () => {
  // The table under "Exit statuses" in the teachers' part: | status | what it means |
  const readme = read('../../README.md');
  const table = readme.slice(readme.indexOf('| status | what it means |'));
  const rows = [...table.matchAll(/^ *\| ([0-9-]+) \| (.+?) \|$/gm)].map((found) => [found[1], found[2]]);
  assert.ok(rows.length >= 10, 'README has no table of exit statuses');
  const explained = Object.entries(texts.en.status).filter(([key]) => key !== 'other');
  assert.deepEqual(Object.fromEntries(rows), Object.fromEntries(explained), 'README and texts.js differ');
  assert.equal(statusMeaning('en', 157), texts.en.status['151-162']);
  assert.equal(statusMeaning('ru', 7), texts.ru.status.other);
});
