// Update checks from the settings window against a loopback release server with a test key and
// a test authority: up to date, the question, Later, a refused signature, and once the whole
// road: a copy of korvel updated to a signed stand-in program that the restart runs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { firstLine, hookTimeout, korvelBinary, launchBrowser, makeTempHome, spawnGroup, stopProcess } from './harness.mjs';
import { startRelease } from './settings_release.mjs';

let home;
let release;
let program;
let serve;
let browser;

// Starts the copy of korvel as the serve host and answers its address and process.
async function startCopy(env) {
  const child = spawnGroup(program, ['--serve', '--port', '0'], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const { line } = await firstLine(child, 'the installed copy of korvel');
  const match = /^Korvel is serving at (http:\/\/127\.0\.0\.1:\d+)\/\?token=([A-Za-z0-9_-]+)$/.exec(line);
  assert.ok(match, line);
  return { origin: match[1], token: match[2], child };
}

before(async () => {
  home = makeTempHome();
  release = await startRelease();
  release.offer('0.1.1');
  // The install folder must be the user's own: a copy of the program in a temporary folder.
  const folder = join(home.root, 'install');
  mkdirSync(folder);
  program = join(folder, 'korvel');
  copyFileSync(korvelBinary(), program);
  chmodSync(program, 0o755);
  serve = await startCopy({ ...home.env, ...release.env });
  browser = await launchBrowser();
}, { timeout: hookTimeout });

after(async () => {
  await browser?.close();
  // Its group holds the program it restarted into, too.
  if (serve) await stopProcess(serve.child, 'the installed copy of korvel');
  release?.close();
  home?.cleanup();
}, { timeout: hookTimeout });

async function openUpdates() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${serve.origin}/index.html?window=settings&token=${serve.token}#settings/updates`);
  await page.getByText('0.1.1', { exact: true }).waitFor();
  return { context, page };
}

// The dialog the shell draws in the page: its title and text, answered with `button`. What goes is
// this dialog's element: an answer may bring up the next dialog (an install's failure) before a
// look for any dialog would have found none.
async function answerDialog(page, button) {
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  const element = await dialog.elementHandle();
  const shown = {
    title: await dialog.locator('h2').textContent(),
    text: await dialog.locator('p').textContent(),
    buttons: await dialog.getByRole('button').allTextContents(),
  };
  await dialog.getByRole('button', { name: button, exact: true }).click();
  await page.waitForFunction((answered) => !answered.isConnected, element);
  await element.dispose();
  return shown;
}

test('Check Now reports up to date, asks about a newer version, and refuses a bad signature', async () => {
  const { context, page } = await openUpdates();
  try {
    await page.getByText('Not checked yet.').waitFor();
    const checkNow = page.getByRole('button', { name: 'Check Now' });
    await checkNow.click();
    assert.deepEqual(await answerDialog(page, 'OK'), {
      title: 'Korvel is up to date.',
      text: 'Version 0.1.1 is the newest one.',
      buttons: ['OK'],
    });
    await page.getByText(/^Last checked .+\.$/).waitFor();

    // Signed, but over other bytes than the file served.
    release.offer('0.1.2', {
      notes: '  Faster lists.\n',
      contents: '#!/bin/sh\nexit 0\n',
      signature: release.sign('#!/bin/sh\nexit 1\n', '0.1.2'),
    });
    await checkNow.click();
    assert.deepEqual(await answerDialog(page, 'Later'), {
      title: 'Korvel 0.1.2 is available',
      text: 'Faster lists.\n\nYou have version 0.1.1. Korvel restarts to finish.',
      buttons: ['Later', 'Install and Relaunch'],
    });
    assert.equal(await checkNow.isEnabled(), true);

    await checkNow.click();
    await answerDialog(page, 'Install and Relaunch');
    const failure = page.getByRole('alertdialog');
    await failure.waitFor();
    assert.equal(await failure.locator('h2').textContent(), 'The update couldn’t be installed.');
    assert.equal(await failure.locator('p').textContent(), 'The update’s signature does not match the downloaded file.');
    await failure.getByRole('button', { name: 'OK' }).click();
    assert.equal(readFileSync(program).subarray(0, 4).toString('latin1'), '\x7fELF');
    assert.deepEqual(readdirSync(dirname(program)), ['korvel']);
    assert.equal(serve.child.exitCode, null);
  } finally {
    await context.close();
  }
});

test('a signed update replaces the program and the restart runs it with the same arguments', async () => {
  const marker = join(home.root, 'restarted-with');
  const standIn = `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n`;
  release.offer('0.1.2', { notes: 'Stand-in.', contents: standIn });
  const { context, page } = await openUpdates();
  try {
    await page.getByRole('button', { name: 'Check Now' }).click();
    await answerDialog(page, 'Install and Relaunch');
    const exited = await new Promise((resolve) => {
      if (serve.child.exitCode !== null) return resolve(serve.child.exitCode);
      serve.child.once('exit', (code) => resolve(code));
    });
    assert.equal(exited, 0);
    assert.ok(existsSync(marker), 'the installed program did not run');
    assert.equal(readFileSync(marker, 'utf8'), '--serve\n--port\n0\n');
    assert.equal(readFileSync(program, 'utf8'), standIn);
  } finally {
    await context.close();
  }
});
