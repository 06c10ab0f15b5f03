// The sshd that the server tests start through the harness: a key log-in with the printed
// identity and host key reaches its SFTP subsystem, and stopping it leaves no PAM file behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { canRunSshd, startSshd } from './harness.mjs';

test('the test sshd logs in its client key and cleans up after itself', { skip: !canRunSshd() && 'needs root and sshd' }, async () => {
  const folder = mkdtempSync(join(tmpdir(), 'korvel-e2e-sshd-'));
  try {
    const sshd = await startSshd(folder, { password: 'pw-e2e' });
    assert.match(sshd.pamFile, /^\/etc\/pam\.d\/korvel-e2e-sshd-\d+$/);
    assert.equal(existsSync(sshd.pamFile), true);
    const knownHosts = join(folder, 'known_hosts');
    writeFileSync(knownHosts, `${sshd.knownHostsLine}\n`);
    execFileSync('/usr/bin/ssh', ['-F', '/dev/null', '-i', sshd.identity, '-o', 'BatchMode=yes', '-o', 'IdentitiesOnly=yes',
      '-o', `UserKnownHostsFile=${knownHosts}`, '-o', 'GlobalKnownHostsFile=/dev/null', '-p', String(sshd.port), '-s',
      'root@127.0.0.1', 'sftp'], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 20000 });
    await sshd.stop();
    assert.match(readFileSync(sshd.log, 'utf8'), /Accepted publickey for root/);
    assert.equal(existsSync(sshd.pamFile), false);
    assert.equal(existsSync(join('/proc', String(sshd.pid))), false);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
