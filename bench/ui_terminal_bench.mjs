// Times the terminal panel against the back end: `seq 1 1000000` streamed to a channel of the
// page that draws nothing, then the same command in the panel in Chromium until its last line is
// drawn, with the longest frame while it runs. Run after scripts/build: node bench/ui_terminal_bench.mjs
import { launchBrowser, makeTempHome, startServe } from '../ui/e2e/harness.mjs';

const last = Number(process.env.KORVEL_BENCH_LINES ?? 1_000_000);
const command = `seq 1 ${last}`;
// The typed line echoes " N\r\n"; only the output has N alone on its line.
const endMark = `\n${last}\r\n`;

const home = makeTempHome();
const serve = await startServe(home.env);
const browser = await launchBrowser();

// The same output on a channel of the page that nothing draws: what the back end and the bridge
// take on their own.
function backEndTime(page) {
  return page.evaluate(
    ([cwd, line, mark]) =>
      new Promise((resolve, reject) => {
        const shell = window.__KORVEL__;
        let started = 0;
        let tail = '';
        let id = null;
        const channel = shell.channel((message) => {
          if (started === 0) return;
          if (message.kind !== 'output') return reject(new Error('the shell ended early'));
          tail = (tail + message.data).slice(-64);
          if (!tail.includes(mark)) return;
          const elapsed = performance.now() - started;
          started = 0;
          void shell.invoke('term_close', { id }).finally(() => resolve(elapsed));
        });
        shell
          .invoke('term_open', { cwd, cols: 120, rows: 40, onEvent: channel })
          .then((opened) => {
            id = opened;
            // Let the prompt come first.
            setTimeout(() => {
              started = performance.now();
              shell.invoke('term_write', { id, data: `${line}\r` }).catch(reject);
            }, 500);
          }, reject);
      }),
    [home.home, command, endMark],
  );
}

try {
  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  await page.goto(serve.url);
  await page.waitForSelector(`[role="grid"][data-pane="left"][data-dir="${home.home}"]`);
  const backEnd = await backEndTime(page);
  await page.getByRole('button', { name: 'Show Terminal' }).click();
  await page.waitForFunction(() => /[$#%>]\s*$/.test(document.querySelector('.xterm-rows')?.innerText ?? ''), null, {
    timeout: 15000,
  });
  await page.keyboard.type(command);
  await page.evaluate((lastLine) => {
    const rows = document.querySelector('.xterm-rows');
    const frames = [];
    let started = 0;
    let previous = 0;
    const watch = (now) => {
      if (started === 0) return;
      frames.push(now - previous);
      previous = now;
      const lines = rows.innerText.split('\n').map((line) => line.trim());
      if (lines.includes(lastLine)) {
        window.__bench = { drawn: performance.now() - started, worst: Math.max(0, ...frames.slice(1)) };
        return;
      }
      requestAnimationFrame(watch);
    };
    document.addEventListener(
      'keydown',
      (event) => {
        if (event.key !== 'Enter') return;
        started = performance.now();
        previous = started;
        requestAnimationFrame(watch);
      },
      { capture: true, once: true },
    );
  }, String(last));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 600_000, polling: 200 });
  const { drawn, worst } = await page.evaluate(() => window.__bench);
  console.log(`command            ${command}`);
  console.log(`back end streaming ${backEnd.toFixed(1)} ms`);
  console.log(`panel drawn        ${drawn.toFixed(1)} ms (${(drawn / backEnd).toFixed(2)} x back end; target under 3 x)`);
  console.log(`longest frame      ${worst.toFixed(1)} ms (target under 200 ms)`);
} finally {
  await browser.close();
  await serve.stop();
  home.cleanup();
}
