// Batch rename through `korvel --serve`: the page's bridge calls rename_preview, rename_apply and
// rename_batch on a real temporary folder, as the batch-rename dialog and undo do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile, withPage as openPage } from './harness.mjs';

let home;
let serve;
let browser;
serveForFile((started) => ({ home, serve, browser } = started));

async function withPage(body) {
  const ready = (page) => page.waitForFunction(() => window.__KORVEL__ !== undefined);
  return openPage(browser, serve.url, { ready }, body);
}

function invoke(page, command, args) {
  return page.evaluate(
    ([name, values]) => window.__KORVEL__.invoke(name, values).then((ok) => ({ ok }), (err) => ({ err })),
    [command, args],
  );
}

test('a numbered rename swaps two names and its undo swaps them back', async () => {
  const folder = join(home.home, 'swap');
  mkdirSync(folder);
  writeFileSync(join(folder, '2.txt'), 'two');
  writeFileSync(join(folder, '1.txt'), 'one');
  const paths = [join(folder, '2.txt'), join(folder, '1.txt')];
  const rule = { kind: 'format', pattern: '{n}', start: 1, step: 1, digits: 0 };
  await withPage(async (page) => {
    const preview = await invoke(page, 'rename_preview', { paths, rule });
    assert.deepEqual(preview.ok, [
      { path: paths[0], name: '2.txt', newName: '1.txt', problem: null },
      { path: paths[1], name: '1.txt', newName: '2.txt', problem: null },
    ]);
    const applied = await invoke(page, 'rename_apply', { paths, rule });
    assert.deepEqual(applied.ok, [
      { from: paths[0], to: join(folder, '1.txt') },
      { from: paths[1], to: join(folder, '2.txt') },
    ]);
    assert.equal(readFileSync(join(folder, '1.txt'), 'utf8'), 'two');
    const pairs = applied.ok.map(({ from, to }) => [to, from.slice(folder.length + 1)]);
    const undone = await invoke(page, 'rename_batch', { pairs });
    assert.equal(undone.ok.length, 2);
    assert.equal(readFileSync(join(folder, '1.txt'), 'utf8'), 'one');
    assert.deepEqual(readdirSync(folder).sort(), ['1.txt', '2.txt']);
  });
});

test('problems, refusals and failures reach the page', async () => {
  const folder = join(home.home, 'problems');
  mkdirSync(folder);
  writeFileSync(join(folder, 'a.txt'), 'a');
  writeFileSync(join(folder, 'b.txt'), 'b');
  const paths = [join(folder, 'a.txt')];
  const toB = { kind: 'replace', find: 'a', replace: 'b' };
  await withPage(async (page) => {
    const preview = await invoke(page, 'rename_preview', { paths, rule: toB });
    assert.equal(preview.ok[0].problem, '“b.txt” already exists');
    const refused = await invoke(page, 'rename_apply', { paths, rule: toB });
    assert.deepEqual(refused.err, { code: 'other', message: 'Can’t rename “a.txt”: “b.txt” already exists' });
    const remote = await invoke(page, 'rename_preview', { paths: [...paths, 'sftp://host/x'], rule: toB });
    assert.deepEqual(remote.err, { code: 'remote', message: 'This isn’t available for files on servers yet.' });
    const badRule = await invoke(page, 'rename_preview', { paths, rule: { kind: 'Replace' } });
    assert.equal(
      badRule.err,
      'invalid args `rule` for command `rename_preview`: unknown variant `Replace`, expected one of `replace`, `add`, `format`, `case`',
    );
    const badPattern = await invoke(page, 'rename_preview', { paths, rule: { ...toB, find: '(', regex: true } });
    assert.equal(badPattern.err.code, 'other');
    assert.match(badPattern.err.message, /^The pattern isn’t valid: /);
  });
  assert.deepEqual(readdirSync(folder).sort(), ['a.txt', 'b.txt']);
});
