// Local files in the desktop window (the asset scheme) whose open blocks, as on a hung network
// mount: they hold up neither the window nor the previews of other disks' files. The program runs
// in a mount namespace of its own, where the blocked files' folder is a disk of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { korvelBinary, makeTempHome } from './harness.mjs';
import { desktopEnv, leftListing, startDisplay, startSession, waitFor, which } from './desktop_display.mjs';
import { gate } from './fanotify_gate.mjs';
import { frozenCalls, ownDisksUnavailable, writeWithDisks } from './own_disks.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

// A 1x1 PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// A PNG of `side` by `side` pixels of noise, stored without compression: megabytes that the
// window reads in many pieces.
function noisePng(side) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([length, Buffer.from(type), data, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: side }, () => Buffer.concat([Buffer.from([0]), randomBytes(side * 3)])));
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(rows, { level: 0 })), chunk('IEND', Buffer.alloc(0))]);
}

// Asks the window for `count` images of `path`, kept as window.stuckImages, each address of its
// own: the engine loads an address once for all the images that show it.
const askImages = (session, path, count) =>
  session.run(`async (path, count) => {
    window.stuckImages = Array.from({ length: count }, (_, index) => {
      const image = new Image();
      image.src = 'asset://localhost/' + encodeURIComponent(path) + '?' + index;
      return image;
    });
  }`, path, count);

// Loads each of `paths` as an image in turn; answers their widths, and how many of the stuck
// images have ended meanwhile (shown or failed) and been shown.
const loadImages = (session, paths) =>
  session.run(`async (paths) => {
    const widths = [];
    for (const path of paths) {
      const image = new Image();
      image.src = 'asset://localhost/' + encodeURIComponent(path);
      await image.decode();
      widths.push(image.naturalWidth);
    }
    const ended = window.stuckImages.filter((stuck) => stuck.complete);
    return { widths, ended: ended.length, shown: ended.filter((stuck) => stuck.naturalWidth > 0).length };
  }`, paths);

test('eight local files whose open hangs leave the window and other disks\u2019 images served, small and large', { skip, timeout: 180000 }, async (t) => {
  const home = makeTempHome();
  mkdirSync(join(home.home, 'held'));
  const disks = [{ bind: join(home.home, 'held') }];
  const unavailable = ownDisksUnavailable(disks);
  if (unavailable) {
    home.cleanup();
    return t.skip(unavailable);
  }
  const stuck = join(home.home, 'held', 'stuck.png');
  writeFileSync(stuck, png);
  writeFileSync(join(home.home, 'free.png'), png);
  writeFileSync(join(home.home, 'large.png'), noisePng(1200));
  const held = await gate(stuck);
  if (held.why) {
    await held.stop();
    home.cleanup();
    t.skip(`fanotify is unavailable: ${held.why}`);
    return;
  }
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(writeWithDisks(join(home.root, 'korvel'), korvelBinary(), disks), desktopEnv(home, display));
    await leftListing(session, home.home);
    await askImages(session, stuck, 8);
    // Four reach the kernel, the disk's calls at once; the others wait for them.
    await waitFor(() => held.held() >= 4, 'four opens to be held', 30000, 20).catch((error) => {
      throw new Error(`${error.message}: ${held.held()} held`);
    });
    const free = await loadImages(session, [join(home.home, 'free.png'), join(home.home, 'large.png')]);
    assert.deepEqual(free.value, { widths: [1, 1200], ended: 0, shown: 0 }, JSON.stringify(free));

    held.release();
    const loaded = await session.run(`async () => {
      await Promise.all(window.stuckImages.map((image) => image.decode()));
      return window.stuckImages.map((image) => image.naturalWidth);
    }`);
    assert.deepEqual(loaded.value, [1, 1, 1, 1, 1, 1, 1, 1], JSON.stringify(loaded));
  } finally {
    await held.stop();
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});

test('hundreds of images of a frozen share, asked through a link in the home, leave the window and the home\u2019s images served', { skip, timeout: 180000 }, async (t) => {
  const home = makeTempHome();
  const share = join(home.root, 'share');
  mkdirSync(share);
  // The home disk holds the link, and the images beside it that must still be served.
  const nas = join(home.home, 'nas');
  symlinkSync(share, nas);
  writeFileSync(join(home.home, 'free.png'), png);
  writeFileSync(join(home.home, 'large.png'), noisePng(1200));
  const disks = [{ frozen: share }];
  const unavailable = ownDisksUnavailable(disks);
  if (unavailable) {
    home.cleanup();
    return t.skip(unavailable);
  }
  const { display, stop } = await startDisplay();
  let session;
  try {
    session = await startSession(writeWithDisks(join(home.root, 'korvel'), korvelBinary(), disks), desktopEnv(home, display));
    await leftListing(session, home.home);
    await askImages(session, join(nas, 'image.png'), 300);
    await waitFor(() => frozenCalls(share) > 0, 'the share to hold a call', 30000, 20);
    // The share's four reads under way and the 64 of its queue wait; the others are refused.
    const refused = 300 - 4 - 64;
    const ended = async () => (await session.run(`async () => window.stuckImages.filter((stuck) => stuck.complete).length`)).value;
    await waitFor(async () => (await ended()) >= refused, 'the images past the share\u2019s queue to be refused', 30000, 50);
    const free = await loadImages(session, [join(home.home, 'free.png'), join(home.home, 'large.png')]);
    assert.deepEqual(free.value, { widths: [1, 1200], ended: refused, shown: 0 }, JSON.stringify(free));
    assert.ok(frozenCalls(share) <= 4, `${frozenCalls(share)} calls reached the share`);
    // Hung reads add only their disk's few threads to the program's own.
    const threads = readdirSync(`/proc/${session.korvel}/task`).length;
    t.diagnostic(`${threads} threads`);
    assert.ok(threads < 3 * availableParallelism() + 60, `${threads} threads`);
  } finally {
    if (session) await session.close();
    await stop();
    home.cleanup();
  }
});
