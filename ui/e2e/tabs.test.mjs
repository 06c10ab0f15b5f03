// The tab strips in Chromium against `korvel --serve`: six tabs on one side and three on the other
// at 640, 900 and 1400 px, opened with Ctrl+T, stepped through with Ctrl+Tab, clicked, scrolled
// with the wheel and resized. The current tab and New Tab stay wholly in view throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { paneListing, serveForFile, withPage } from './harness.mjs';
import { tabsProblems, tabsShown } from './tab_strip_probe.mjs';

let home;
let serve;
let browser;

serveForFile((started) => ({ home, serve, browser } = started), {
  prepare: (home) => writeFileSync(join(home.home, 'notes.txt'), 'notes'),
});

const strip = (page, side) => page.locator(`[role="tablist"][aria-label="${side} tabs"]`);
const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function expectInView(page, label, counts) {
  await frames(page);
  for (const [side, count] of Object.entries(counts)) {
    const shown = await strip(page, side).evaluate(tabsShown);
    assert.equal(shown.count, count, `${label}, ${side}`);
    assert.deepEqual(tabsProblems(shown), [], `${label}, ${side}: ${JSON.stringify(shown)}`);
  }
}

// Turns the wheel over the strip's first tab and waits until the strip has scrolled.
async function wheel(page, side, delta) {
  const box = await strip(page, side).boundingBox();
  const scrolled = () => strip(page, side).evaluate((tabs) => Math.max(...[...tabs.querySelectorAll('*')].map((each) => each.scrollLeft)));
  const before = await scrolled();
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.wheel(0, delta);
  await page.waitForFunction(
    ([label, was]) => Math.max(...[...document.querySelector(`[role="tablist"][aria-label="${label}"]`).querySelectorAll('*')].map((each) => each.scrollLeft)) !== was,
    [`${side} tabs`, before],
  );
}

// The tabs that show only in part, each with an x inside its shown part and past its close button.
function cutTabs(tabs) {
  const left = tabs.getBoundingClientRect().left;
  const right = tabs.querySelector('button[aria-label="New Tab"]').getBoundingClientRect().left;
  return [...tabs.querySelectorAll('[role="tab"]')].flatMap((tab, index) => {
    const box = tab.getBoundingClientRect();
    const from = Math.max(box.left + 24, left);
    const to = Math.min(box.right, right);
    const cut = to - from > 4 && (box.left < left || box.right > right);
    return cut ? [{ index, x: (from + to) / 2 }] : [];
  });
}

const current = (page, side, index) => page.locator(`[role="tab"][data-tab="${side}:${index}"][aria-selected="true"]`).waitFor();

test('the current tab and New Tab stay in view with 3 and 6 tabs at 640, 900 and 1400 px', async () => {
  const ready = `${paneListing('left', home.home)} [role="row"]`;
  const viewport = { width: 640, height: 480 };
  await withPage(browser, serve.url, { viewport, panes: { left: home.home, right: home.home }, ready }, async (page) => {
    for (const side of ['left', 'right']) {
      const count = side === 'left' ? 6 : 3;
      await page.locator(`[role="grid"][data-pane="${side}"]`).click({ position: { x: 5, y: 5 } });
      for (let index = 1; index < count; index += 1) {
        await page.keyboard.press('Control+t');
        await current(page, side, index);
        await expectInView(page, `Ctrl+T on the ${side} to ${index + 1} tabs`, { [side]: index + 1 });
      }
    }
    const both = { left: 6, right: 3 };
    for (const width of [900, 1400, 640]) {
      await page.setViewportSize({ width, height: width === 640 ? 480 : 860 });
      await expectInView(page, `${width} px`, both);
    }

    // At 640 px the six left tabs do not fit: the strip follows the current tab.
    await page.locator('[role="grid"][data-pane="left"]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+Tab');
    await current(page, 'left', 0);
    await expectInView(page, 'Ctrl+Tab to the first tab', both);
    await page.keyboard.press('Control+Shift+Tab');
    await current(page, 'left', 5);
    await expectInView(page, 'Ctrl+Shift+Tab to the last tab', both);

    // A click on a tab cut by the strip's edge brings it wholly into view, the current one too.
    await page.keyboard.press('Control+Tab');
    await current(page, 'left', 0);
    await wheel(page, 'left', 32);
    const clickCut = async (index) => {
      const cut = await strip(page, 'left').evaluate(cutTabs);
      const tab = cut.find((each) => each.index === index);
      assert.ok(tab, `tab ${index} cut: ${JSON.stringify(cut)}`);
      await page.mouse.click(tab.x, (await strip(page, 'left').boundingBox()).y + 13);
      await current(page, 'left', index);
      await expectInView(page, `a click on the cut tab ${index}`, both);
    };
    const [first, last] = await strip(page, 'left').evaluate(cutTabs);
    assert.equal(first.index, 0);
    await clickCut(last.index);
    await wheel(page, 'left', -32);
    await clickCut(last.index);

    // The wheel scrolls the current tab out of view; a resize brings it back.
    await wheel(page, 'left', -1000);
    assert.equal((await strip(page, 'left').evaluate(tabsShown)).current, false);
    await page.setViewportSize({ width: 700, height: 480 });
    await expectInView(page, 'a resize after the wheel', both);
  });
});
