// Terminals and git status through `korvel --serve`: a shell on a channel over the bridge's
// WebSocket, and the git status of a repository made with the git command line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { serveForFile, waitFor } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

let home;
let serve;
serveForFile((started) => ({ home, serve } = started), { browser: false });

const origin = () => `http://127.0.0.1:${serve.port}`;
const bridge = () => openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin() });

// Reads the channel's messages until `done` says so; answers the output seen and the last message.
async function readChannel(socket, channel, done) {
  let output = '';
  for (;;) {
    const { message } = await socket.next((incoming) => incoming.channel === channel);
    if (message.kind === 'output') output += message.data;
    if (done(output, message)) return { output, message };
  }
}

test('a shell runs on a channel: its output, then its exit after term_close', async () => {
  const { socket } = await bridge();
  try {
    const opened = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: 7 } });
    assert.equal(typeof opened.ok, 'number', JSON.stringify(opened));
    const id = opened.ok;

    const written = await socket.call('term_write', { id, data: 'echo hi\r' });
    assert.equal(written.ok, null);
    // The terminal echoes the typed line first; the command's own output is the line "hi", after
    // the shell's control sequences for bracketed paste.
    const { output } = await readChannel(socket, 7, (seen) => /[\r\n]hi\r\n/.test(seen));
    assert.match(output, /echo hi\r\n/);

    assert.equal((await socket.call('term_info', { id })).ok.cwd, realpathSync(home.home));
    assert.equal((await socket.call('term_close', { id })).ok, null);
    const { message } = await readChannel(socket, 7, (_, last) => last.kind === 'exit');
    assert.deepEqual(Object.keys(message), ['kind', 'code']);
    assert.equal(typeof message.code, 'number');
    assert.deepEqual((await socket.call('term_info', { id })).ok, { cwd: null, idle: null });
  } finally {
    socket.close();
  }
});

test('writes to a shell that reads nothing are taken up to a bound and reach it in order once it reads', async () => {
  const { socket } = await bridge();
  try {
    const opened = await socket.call('term_open', { cwd: home.home, cols: 80, rows: 24, onEvent: { __channel: 8 } });
    const id = opened.ok;
    // A loop that reads nothing until the file "go" appears, then keeps what it reads in "out".
    const written = await socket.call('term_write', { id, data: 'touch started; until [ -e go ]; do sleep 0.05; done; cat > out\r' });
    assert.equal(written.ok, null);
    await waitFor(() => existsSync(join(home.home, 'started')), 'the loop to start', 30000, 20);

    // One after another, as the page sends them: each is answered at once, the first ones
    // taken, the rest refused once the session's buffer is full.
    let taken = '';
    const answers = [];
    for (let number = 0; number < 40; number++) {
      const data = `${`write ${number} `.padEnd(63, 'x')}\n`.repeat(256);
      const answer = await socket.call('term_write', { id, data });
      answers.push('ok' in answer);
      if ('ok' in answer) taken += data;
      else assert.equal(answer.err.message, 'The terminal is not accepting input: its shell isn’t reading what was typed.');
    }
    const first = answers.indexOf(false);
    assert.ok(first > 0, JSON.stringify(answers));
    assert.ok(answers.slice(first).every((ok) => !ok), JSON.stringify(answers));

    writeFileSync(join(home.home, 'go'), '');
    const out = join(home.home, 'out');
    await waitFor(() => existsSync(out) && statSync(out).size >= taken.length, 'the shell to read what was taken');
    assert.ok(readFileSync(out, 'utf8') === taken, 'the shell read other bytes than were taken');
    assert.equal((await socket.call('term_close', { id })).ok, null);
    await readChannel(socket, 8, (_, last) => last.kind === 'exit');
  } finally {
    socket.close();
  }
});

test('git_status answers a repository made with git', async () => {
  const repo = join(home.root, 'repo');
  mkdirSync(join(repo, 'src'), { recursive: true });
  const git = (...args) =>
    execFileSync('git', args, {
      cwd: repo,
      env: {
        ...process.env,
        ...home.env,
        GIT_AUTHOR_NAME: 'Korvel Test',
        GIT_AUTHOR_EMAIL: 'test@korvel.invalid',
        GIT_COMMITTER_NAME: 'Korvel Test',
        GIT_COMMITTER_EMAIL: 'test@korvel.invalid',
        GIT_CONFIG_NOSYSTEM: '1',
      },
    });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'readme\n');
  writeFileSync(join(repo, 'src', 'main.c'), 'int main;\n');
  writeFileSync(join(repo, '.gitignore'), '*.o\n');
  git('add', '-A');
  git('commit', '-q', '-m', 'first');
  writeFileSync(join(repo, 'src', 'main.c'), 'int main(void);\n');
  writeFileSync(join(repo, 'notes.txt'), 'new\n');
  writeFileSync(join(repo, 'main.o'), 'object\n');
  git('add', 'notes.txt');

  const { socket } = await bridge();
  try {
    const root = realpathSync(repo);
    const answer = await socket.call('git_status', { path: repo });
    assert.equal(
      JSON.stringify(answer.ok),
      JSON.stringify({
        root,
        gitDir: `${root}/.git`,
        branch: 'main',
        detached: false,
        ahead: 0,
        behind: 0,
        entries: { 'main.o': 'ignored', 'notes.txt': 'added', src: 'modified' },
      }),
    );
    assert.deepEqual((await socket.call('git_status', { path: 'sftp://host/srv' })).ok, null);
    assert.deepEqual((await socket.call('git_status', { path: join(repo, '.git') })).ok, null);
  } finally {
    socket.close();
  }
});
