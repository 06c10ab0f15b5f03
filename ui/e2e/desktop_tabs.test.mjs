// The tab strips in the desktop window, driven through WebKitWebDriver with the driver's own key
// and pointer input: six tabs on one side and three on the other at 1400 px and at the window's
// narrowest, 820 px. The current tab and New Tab stay wholly in view after Ctrl+T, Ctrl+Tab, a
// click on a tab cut by the strip's edge and a resize.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tabsProblems, tabsShown } from './tab_strip_probe.mjs';
import { chord, element, keys, waitFor, which, withMainWindow } from './desktop_display.mjs';

const missing = ['Xvfb', 'WebKitWebDriver'].filter((name) => !which(name));
const skip = missing.length ? `no ${missing.join(', ')}` : false;

function click(session, x, y) {
  return session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  ] }] });
}

// The probe's answer for each side, once the page has drawn two more frames.
async function shown(session) {
  const answer = await session.run(`async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const strip = (side) => document.querySelector('[role="tablist"][aria-label="' + side + ' tabs"]');
    return { left: (${tabsShown})(strip('left')), right: (${tabsShown})(strip('right')) };
  }`);
  return answer.value;
}

async function expectInView(session, label, counts) {
  const both = await shown(session);
  for (const [side, count] of Object.entries(counts)) {
    assert.equal(both[side].count, count, `${label}, ${side}`);
    assert.deepEqual(tabsProblems(both[side]), [], `${label}, ${side}: ${JSON.stringify(both[side])}`);
  }
}

const currentIs = (session, side, index) =>
  waitFor(async () => (await session.run(`async (id) => !!document.querySelector('[role="tab"][data-tab="' + id + '"][aria-selected="true"]')`,
    `${side}:${index}`)).value, `tab ${side}:${index} to be current`);

async function resize(session, width, height) {
  await session.call('POST', '/window/rect', { width, height });
  await waitFor(async () => (await session.run(`async (width) => innerWidth === width`, width)).value, `a window ${width} px wide`);
}

test('the desktop window keeps the current tab and New Tab in view', { skip, timeout: 180000 }, () =>
  withMainWindow(async (session) => {
    await resize(session, 1400, 860);
    for (const side of ['left', 'right']) {
      const count = side === 'left' ? 6 : 3;
      await session.call('POST', `/element/${await element(session, `[role="grid"][data-pane="${side}"]`)}/click`, {});
      for (let index = 1; index < count; index += 1) {
        await chord(session, keys.Control, 't');
        await currentIs(session, side, index);
        await expectInView(session, `Ctrl+T on the ${side} to ${index + 1} tabs`, { [side]: index + 1 });
      }
    }
    const both = { left: 6, right: 3 };
    await resize(session, 820, 700);
    await expectInView(session, '820 px', both);
    const { left } = await shown(session);
    assert.ok(left.count * 64 > left.room, `six tabs fit in ${left.room} px`);

    await session.call('POST', `/element/${await element(session, '[role="grid"][data-pane="left"]')}/click`, {});
    await chord(session, keys.Control, keys.Tab);
    await currentIs(session, 'left', 0);
    await expectInView(session, 'Ctrl+Tab to the first tab', both);
    await chord(session, keys.Control, keys.Shift, keys.Tab);
    await currentIs(session, 'left', 5);
    await expectInView(session, 'Ctrl+Shift+Tab to the last tab', both);

    // Scrolled (as the wheel would) so that a tab shows 40 px of itself at the strip's edge, a
    // click on that part brings it wholly into view.
    const cut = (await session.run(`async () => {
      const strip = document.querySelector('[role="tablist"][aria-label="left tabs"]');
      const scroller = [...strip.querySelectorAll('*')].find((each) => each.scrollWidth > each.clientWidth);
      const room = scroller.clientWidth;
      const index = [1, 2, 3, 4].find((at) => at * 64 + 40 - room >= 0);
      scroller.scrollLeft = index * 64 + 40 - room;
      await new Promise((done) => requestAnimationFrame(done));
      const edge = strip.querySelector('button[aria-label="New Tab"]').getBoundingClientRect().left;
      const box = strip.querySelectorAll('[role="tab"]')[index].getBoundingClientRect();
      return { index, x: edge - 8, y: box.top + box.height / 2, shown: edge - box.left };
    }`)).value;
    assert.ok(Math.abs(cut.shown - 40) < 1, JSON.stringify(cut));
    await click(session, cut.x, cut.y);
    await currentIs(session, 'left', cut.index);
    await expectInView(session, 'a click on a cut tab', both);

    await chord(session, keys.Control, keys.Tab);
    await resize(session, 1400, 860);
    await expectInView(session, '1400 px', both);
    await resize(session, 900, 700);
    await expectInView(session, '900 px', both);
  }));
