// ssh_hosts over the serve host's bridge, for a real ~/.ssh/config that includes other files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { hookTimeout, makeTempHome, startServe } from './harness.mjs';
import { openWindowBridge } from './bridge_socket.mjs';

let home;
let serve;

before(async () => {
  home = makeTempHome();
  const ssh = join(home.home, '.ssh');
  mkdirSync(join(ssh, 'conf.d'), { recursive: true });
  writeFileSync(join(ssh, 'config'), 'Include conf.d/*.conf\nHost web\n  HostName web.example.org\n  IdentityFile ~/.ssh/web_key\n');
  writeFileSync(join(ssh, 'conf.d', 'b.conf'), 'Host gate\n  Port 2200\n  ProxyJump none\n');
  writeFileSync(join(ssh, 'conf.d', 'a.conf'), 'Host Build\n  User ci\n  ProxyCommand ssh -W %h:%p gate\n');
  writeFileSync(join(ssh, 'conf.d', 'ignored.txt'), 'Host never\n');
  serve = await startServe(home.env);
}, { timeout: hookTimeout });

after(async () => {
  await serve?.stop();
  home?.cleanup();
}, { timeout: hookTimeout });

test('ssh_hosts lists the aliases of the configuration and its includes', async () => {
  const origin = `http://127.0.0.1:${serve.port}`;
  const { socket } = await openWindowBridge(serve.port, `/bridge?window=main&token=${serve.token}`, { Origin: origin });
  try {
    const answer = await socket.call('ssh_hosts');
    assert.deepEqual(answer, {
      id: 1,
      ok: [
        { alias: 'build', hostName: 'build', user: 'ci', port: 22, identityFiles: [], identitiesOnly: false, proxyJump: 'ssh' },
        { alias: 'gate', hostName: 'gate', user: null, port: 2200, identityFiles: [], identitiesOnly: false, proxyJump: null },
        {
          alias: 'web',
          hostName: 'web.example.org',
          user: null,
          port: 22,
          identityFiles: [join(home.home, '.ssh', 'web_key')],
          identitiesOnly: false,
          proxyJump: null,
        },
      ],
    });
    assert.deepEqual(await socket.call('remote_answer', { id: 5, answer: { accept: true } }), { id: 2, ok: null });
    assert.deepEqual(await socket.call('remote_answer', { id: 5, answer: {} }), {
      id: 3,
      err: 'invalid args `answer` for command `remote_answer`: missing field `accept`',
    });
  } finally {
    socket.close();
  }
});
