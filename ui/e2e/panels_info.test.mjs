// The info and preview panel in Chromium against `korvel --serve` on real folders: several items
// and their total, folder sizes, a picture's dimensions, text previews, an audio file's
// duration through the serve host's file route, and the panel's folder when nothing is chosen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { contrast } from './colours.mjs';
import { artifactsDir, paneListing, serveForFile, withPage } from './harness.mjs';

let home;
let serve;
let browser;

function crc32(buffer) {
  let crc = ~0;
  for (const byte of buffer) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A grey RGB picture of the given size.
function png(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (1 + width * 3), 0x80);
  for (let y = 0; y < height; y += 1) rows[y * (1 + width * 3)] = 0;
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

// Silence as 8 kHz, 8-bit mono PCM.
function wav(seconds) {
  const samples = 8000 * seconds;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + samples, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(8000, 24);
  header.writeUInt32LE(8000, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, Buffer.alloc(samples, 0x80)]);
}

// A one-page PDF filled with blue.
function pdf() {
  const stream = '0 0 1 rg 0 0 200 200 re f';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare(home) {
    const sizes = join(home.home, 'sizes');
    mkdirSync(join(sizes, 'sub'), { recursive: true });
    writeFileSync(join(sizes, 'a.bin'), Buffer.alloc(1000));
    writeFileSync(join(sizes, 'b.bin'), Buffer.alloc(2000));
    writeFileSync(join(sizes, 'c.bin'), Buffer.alloc(3000));
    writeFileSync(join(sizes, 'sub', 'inner.bin'), Buffer.alloc(4000));
    const media = join(home.home, 'media');
    mkdirSync(media);
    writeFileSync(join(media, 'pic.png'), png(37, 21));
    writeFileSync(join(media, 'tone.wav'), wav(2));
    writeFileSync(join(media, 'empty.txt'), '');
    writeFileSync(join(media, 'long.txt'), 'line of text\n'.repeat(5000));
    writeFileSync(join(media, 'short.txt'), 'hello preview\n');
    writeFileSync(join(media, 'doc.pdf'), pdf());
    mkdirSync(join(home.home, 'empty'));
  },
});

const grid = (side) => `[role="grid"][data-pane="${side}"]`;
const row = (page, path) => page.locator(`${grid('left')} [role="row"][data-path="${path}"]`);
const panel = (page) => page.locator('aside[aria-label="Information"]');
const fact = (page, label) => panel(page).locator(`dd[data-fact="${label}"]`);

// Edit Location in the active pane, the left one throughout.
async function openFolder(page, path) {
  await page.keyboard.press('Control+KeyL');
  const field = page.locator('section[aria-label="left pane"] input[aria-label="Location"]');
  await field.fill(path);
  await field.press('Enter');
  await page.waitForSelector(`${grid('left')}[data-dir="${path}"]`);
}

async function withPanel(folder, body) {
  return withPage(browser, serve.url, { ready: paneListing('left', home.home) }, async (page) => {
    await openFolder(page, folder);
    await page.getByRole('button', { name: 'Show Preview' }).click();
    await panel(page).waitFor();
    return body(page);
  });
}

test('several files show their count and total; a folder among them asks to be measured', async () => {
  const sizes = join(home.home, 'sizes');
  await withPanel(sizes, async (page) => {
    await row(page, join(sizes, 'a.bin')).click();
    await row(page, join(sizes, 'c.bin')).click({ modifiers: ['Shift'] });
    await panel(page).getByText('3 items', { exact: true }).waitFor();
    assert.equal(await panel(page).locator('[data-info="size"]').textContent(), '6.0 KB');
    assert.equal(await fact(page, 'Files').textContent(), '3');

    await row(page, join(sizes, 'sub')).click({ modifiers: ['Control'] });
    await panel(page).getByText('4 items', { exact: true }).waitFor();
    const line = panel(page).locator('[data-info="size"]');
    assert.equal((await line.textContent()).trim(), '6.0 KB in files · Calculate folders');
    await line.getByRole('button', { name: 'Calculate folders' }).click();
    await page.waitForFunction(() => document.querySelector('[data-info="size"]')?.textContent?.trim() === '10 KB');
    assert.equal(await fact(page, 'Folders').textContent(), '1');

    // One folder alone shows its measured size and counts.
    await row(page, join(sizes, 'sub')).click();
    await fact(page, 'Contains').waitFor();
    assert.equal(await fact(page, 'Size').innerText(), '4.0 KB (4,000 bytes)\n1 file, 0 folders');
    assert.equal(await fact(page, 'Contains').textContent(), '1 item');
    assert.match(await fact(page, 'Permissions').textContent(), /^[rwx-]{9} \(\d{3,4}\)$/);
  });
});

test('a picture shows its dimensions, text its start, a PDF its frame, and an empty text file its icon', async () => {
  const media = join(home.home, 'media');
  await withPanel(media, async (page) => {
    await row(page, join(media, 'pic.png')).click();
    await fact(page, 'Dimensions').waitFor();
    assert.equal(await fact(page, 'Dimensions').textContent(), '37 × 21');
    assert.equal(await panel(page).locator('img').count(), 1);

    await row(page, join(media, 'long.txt')).click();
    const text = panel(page).locator('pre');
    await text.waitFor();
    const shown = await text.textContent();
    assert.ok(shown.startsWith('line of text\n'));
    assert.ok(shown.endsWith('\n…'), JSON.stringify(shown.slice(-20)));

    await row(page, join(media, 'short.txt')).click();
    await page.waitForFunction(() => document.querySelector('aside pre')?.textContent === 'hello preview\n');

    // Chromium's own viewer draws a PDF inside the sandboxed frame.
    await row(page, join(media, 'doc.pdf')).click();
    await panel(page).locator('iframe[title="doc.pdf"]').waitFor();

    await row(page, join(media, 'empty.txt')).click();
    await panel(page).getByText('empty.txt', { exact: true }).waitFor();
    assert.equal(await panel(page).locator('pre').count(), 0);
    assert.equal(await panel(page).locator('.preview svg.file-icon').count(), 1);
    assert.equal(await fact(page, 'Size').textContent(), '0 bytes');
  });
});

test('a local audio file plays through the file route and shows its duration', async () => {
  const media = join(home.home, 'media');
  await withPanel(media, async (page) => {
    await row(page, join(media, 'tone.wav')).click();
    await fact(page, 'Duration').waitFor();
    assert.equal(await fact(page, 'Duration').textContent(), '0:02');
    assert.equal(await panel(page).locator('audio').getAttribute('preload'), 'metadata');
  });
});

test('an empty folder is described itself, and screenshots keep both schemes', async () => {
  const empty = join(home.home, 'empty');
  await withPanel(empty, async (page) => {
    await panel(page).getByText('empty', { exact: true }).waitFor();
    assert.equal(await fact(page, 'Where').textContent(), home.home);
    assert.equal(await fact(page, 'Contains').textContent(), '0 items');
    mkdirSync(artifactsDir, { recursive: true });
    await openFolder(page, join(home.home, 'media'));
    await row(page, join(home.home, 'media', 'pic.png')).click();
    await fact(page, 'Dimensions').waitFor();
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifactsDir, `info-panel-${scheme}.png`) });
    }
  });
});

test('the text preview is drawn at a legible size and contrast in both schemes', async () => {
  const media = join(home.home, 'media');
  await withPanel(media, async (page) => {
    await row(page, join(media, 'short.txt')).click();
    const text = panel(page).locator('pre');
    await text.waitFor();
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const look = await text.evaluate((pre) => {
        const style = getComputedStyle(pre);
        return { size: parseFloat(style.fontSize), fg: style.color, bg: style.backgroundColor };
      });
      assert.ok(look.size >= 12, `${scheme}: ${look.size} px`);
      assert.ok(contrast(look.fg, look.bg) >= 7, `${scheme}: ${look.fg} on ${look.bg}`);
    }
  });
});
