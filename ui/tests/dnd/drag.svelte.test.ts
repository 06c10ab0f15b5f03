// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DragController, tabSwitchMs } from '../../src/main/dnd/drag.svelte';
import type { DragPane } from '../../src/main/dnd/drag.svelte';
import { badgeText } from '../../src/main/dnd/badge';
import type { Entry, JobSpec } from '../../src/shared/types';

function entry(path: string, kind: Entry['kind'] = 'file'): Entry {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return { name, path, kind, size: 0, modified: null, created: null, hidden: false, symlink: false, readonly: false, extension: '' };
}

// The page as the views lay it out: two lists, folder rows, a tab and the favorites.
document.body.innerHTML = `
  <div data-tab="right:1" data-drop-dir="/t"><span id="tab">t</span></div>
  <div data-tab="right:0" data-drop-dir="/src"><span id="origin-tab">o</span></div>
  <div data-add-favorite id="heading">Favorites</div>
  <div data-drop-dir="/fav" id="fav">fav</div>
  <div role="grid" data-pane="left" data-dir="/src">
    <div class="row" data-dir="/src/folder" id="own-row">folder</div>
    <div class="row" id="file-row">file</div>
  </div>
  <div role="grid" data-pane="right" data-dir="/dst">
    <div class="row" data-dir="/dst/inner" id="other-row">inner</div>
    <span id="other-list">empty space</span>
  </div>
  <span id="nowhere"></span>`;

const at = (id: string) => document.getElementById(id);

let pointed: Element | null = null;
let events: EventTarget;
let started: JobSpec[];
let pinned: { path: string; dir: boolean }[][];
let menus: [string[], string][];
let tabs: [string, number][];
let renaming: boolean;

let handlers: Map<string, (payload: unknown) => void>;

function controller(statKinds: Record<string, Entry['kind']> = {}) {
  return new DragController({
    page: {
      elementAt: () => pointed,
      addListener: (type, listener) => events.addEventListener(type, listener),
      removeListener: (type, listener) => events.removeEventListener(type, listener),
      devicePixelRatio: () => 2,
    },
    mac: false,
    renaming: () => renaming,
    startJob: (spec) => started.push(spec),
    pin: (items) => pinned.push(items),
    stat: async (path) => {
      const kind = statKinds[path];
      if (!kind) throw { code: 'notFound', message: 'gone' };
      return entry(path, kind);
    },
    showTab: (side, index) => tabs.push([side, index]),
    dropMenu: (paths, folder) => menus.push([paths, folder]),
    listen: async <T>(event: string, handler: (payload: T) => void) => {
      handlers.set(event, handler as (payload: unknown) => void);
      return () => {};
    },
  });
}

const pane: DragPane = { id: 'left', path: '/src', targets: () => [entry('/src/a.txt'), entry('/src/folder', 'dir')] };

function mouse(type: string, x: number, y: number, mods: { ctrlKey?: boolean; altKey?: boolean; shiftKey?: boolean } = {}) {
  return new MouseEvent(type, { clientX: x, clientY: y, button: 0, ...mods });
}

function pressAt(drag: DragController, mods = {}) {
  drag.press(mouse('mousedown', 100, 100, mods), pane, entry('/src/a.txt'));
}

function moveTo(over: string, x: number, mods = {}) {
  pointed = at(over);
  events.dispatchEvent(mouse('mousemove', x, 100, mods));
}

function release(mods = {}) {
  events.dispatchEvent(mouse('mouseup', 0, 0, mods));
}

beforeEach(() => {
  events = new EventTarget();
  started = [];
  pinned = [];
  menus = [];
  tabs = [];
  renaming = false;
  pointed = null;
  handlers = new Map();
});

afterEach(() => vi.useRealTimers());

describe('starting a drag', () => {
  it('starts after 5 px, not after a 4 px wiggle', () => {
    const drag = controller();
    pressAt(drag);
    moveTo('nowhere', 104);
    expect(drag.active).toBe(false);
    moveTo('nowhere', 105);
    expect(drag.active).toBe(true);
    expect(drag.count).toBe(2);
  });

  it('never starts with Shift held or while a name is edited', () => {
    const shifted = controller();
    pressAt(shifted, { shiftKey: true });
    moveTo('nowhere', 150);
    expect(shifted.active).toBe(false);

    renaming = true;
    const editing = controller();
    pressAt(editing);
    moveTo('nowhere', 150);
    expect(editing.active).toBe(false);
  });

  it('a new press replaces one whose release never arrived', async () => {
    const drag = controller();
    pressAt(drag);
    moveTo('other-row', 150);
    const right: DragPane = { id: 'right', path: '/dst', targets: () => [entry('/dst/b.txt')] };
    drag.press(mouse('mousedown', 100, 100), right, entry('/dst/b.txt'));
    expect(drag.active).toBe(false);
    moveTo('own-row', 150);
    release();
    await Promise.resolve();
    expect(started).toEqual([{ kind: 'copy', sources: ['/dst/b.txt'], destination: '/src/folder' }]);
  });

  it('a release without a drag drops nothing and stops watching', () => {
    const drag = controller();
    pressAt(drag);
    release();
    moveTo('other-row', 150);
    expect(drag.active).toBe(false);
    expect(started).toEqual([]);
  });
});

describe('targets and drops', () => {
  it('a folder row of the other pane gets a copy; Ctrl at the release makes it a move', async () => {
    const drag = controller();
    pressAt(drag);
    moveTo('other-row', 150);
    expect(drag.targetRow).toEqual({ pane: 'right', path: '/dst/inner' });
    expect(drag.targetDir).toBe('/dst/inner');
    release();
    await Promise.resolve();
    expect(started).toEqual([{ kind: 'copy', sources: ['/src/a.txt', '/src/folder'], destination: '/dst/inner' }]);

    pressAt(drag);
    moveTo('other-list', 150);
    expect(drag.targetPane).toBe('right');
    release({ ctrlKey: true });
    await Promise.resolve();
    expect(started[1]).toEqual({ kind: 'move', sources: ['/src/a.txt', '/src/folder'], destination: '/dst' });
    expect(drag.active).toBe(false);
  });

  it('the dragged folder and the origin pane are no targets', async () => {
    const drag = controller();
    pressAt(drag);
    for (const over of ['own-row', 'file-row', 'origin-tab', 'nowhere']) {
      moveTo(over, 150);
      expect([over, drag.targetDir, drag.targetPane, drag.targetRow, drag.targetTab]).toEqual([over, null, null, null, null]);
    }
    release();
    await Promise.resolve();
    expect(started).toEqual([]);
  });

  it('Alt at the release offers the drop menu instead of a job', async () => {
    const drag = controller();
    pressAt(drag);
    moveTo('other-row', 150);
    release({ altKey: true });
    await Promise.resolve();
    expect(menus).toEqual([[['/src/a.txt', '/src/folder'], '/dst/inner']]);
    expect(started).toEqual([]);
  });

  it('Escape cancels without a drop', async () => {
    const drag = controller();
    pressAt(drag);
    moveTo('other-row', 150);
    events.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(drag.active).toBe(false);
    expect(drag.targetDir).toBe(null);
    release();
    await Promise.resolve();
    expect(started).toEqual([]);
  });

  it('the favorites heading pins the items, folders as folders; a sidebar folder is a job target', async () => {
    const drag = controller();
    pressAt(drag);
    moveTo('heading', 150);
    expect(drag.addFavorite).toBe(true);
    release();
    await Promise.resolve();
    expect(pinned).toEqual([[{ path: '/src/a.txt', dir: false }, { path: '/src/folder', dir: true }]]);

    pressAt(drag);
    moveTo('fav', 150);
    expect([drag.targetSidebar, drag.addFavorite]).toEqual(['/fav', false]);
  });
});

describe('hovering a tab', () => {
  it('shows the tab after 650 ms, but not when the pointer leaves at 600 ms', () => {
    vi.useFakeTimers();
    const drag = controller();
    pressAt(drag);
    moveTo('tab', 150);
    expect(drag.targetTab).toBe('right:1');
    vi.advanceTimersByTime(600);
    moveTo('nowhere', 160);
    vi.advanceTimersByTime(200);
    expect(tabs).toEqual([]);

    moveTo('tab', 170);
    vi.advanceTimersByTime(300);
    moveTo('tab', 171);
    vi.advanceTimersByTime(tabSwitchMs - 300);
    expect(tabs).toEqual([['right', 1]]);
  });
});

describe('drags from other applications', () => {
  it('always copy, read positions in physical pixels, and pin only paths that stat', async () => {
    const drag = controller({ '/x/dir': 'dir', '/x/file': 'file' });
    drag.externalEnter(['/x/file', '/x/dir']);
    pointed = at('other-list');
    drag.externalOver(400, 300);
    expect([drag.x, drag.y]).toEqual([200, 150]);
    drag.move = true;
    await drag.externalDrop();
    expect(started).toEqual([{ kind: 'copy', sources: ['/x/file', '/x/dir'], destination: '/dst' }]);

    drag.externalEnter(['/x/gone', '/x/dir']);
    pointed = at('heading');
    drag.externalOver(10, 10);
    await drag.externalDrop();
    expect(pinned).toEqual([[{ path: '/x/dir', dir: true }]]);
  });

  it('follows the shell’s events, and a leave cancels', async () => {
    const drag = controller();
    await drag.listenForExternal();
    const fire = (name: string, payload: unknown) => handlers.get(`korvel://drag-${name}`)?.(payload);
    fire('enter', { paths: ['/x/file', 7], position: { x: 0, y: 0 } });
    expect([drag.active, drag.external, drag.count]).toEqual([true, true, 1]);
    pointed = at('other-row');
    fire('over', { position: { x: 20, y: 20 } });
    expect(drag.targetDir).toBe('/dst/inner');
    fire('leave', null);
    expect([drag.active, drag.targetDir]).toEqual([false, null]);

    fire('enter', { paths: ['/x/file'] });
    fire('over', { position: { x: 20, y: 20 } });
    fire('drop', { paths: ['/x/file'], position: { x: 20, y: 20 } });
    await Promise.resolve();
    expect(started).toEqual([{ kind: 'copy', sources: ['/x/file'], destination: '/dst/inner' }]);
  });
});

describe('the badge', () => {
  const base = { count: 2, targetDir: null, addFavorite: false, choose: false, move: false };
  it.each([
    [base, false, '2 items', null, 'Hold Ctrl to move, Alt to choose'],
    [base, true, '2 items', null, 'Hold ⌘ to move, ⌥ to choose'],
    [{ ...base, count: 1, targetDir: '/d' }, false, '1 item', 'Copy', null],
    [{ ...base, targetDir: '/d', move: true }, false, '2 items', 'Move', null],
    [{ ...base, targetDir: '/d', move: true, choose: true }, false, '2 items', 'Copy, Move or Link…', null],
    [{ ...base, addFavorite: true, choose: true }, false, '2 items', 'Add to Favorites', null],
  ])('%o (mac %s) reads %s %s %s', (state, mac, count, verb, hint) => {
    expect(badgeText(state, mac)).toEqual({ count, verb, hint });
  });
});
