// OpenSSH's sshd on a free port of 127.0.0.1 for the end-to-end tests, logging in by password
// through a PAM service file of its own (pam_exec against a password file). Everything it makes
// lives in a temporary folder, and the PAM file goes with the server. Needs root.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function sshdWhyNot() {
  if (process.getuid?.() !== 0) return 'the sshd fixture needs root (a PAM service file, /run/sshd, root log-in)';
  if (!existsSync('/usr/sbin/sshd')) return '/usr/sbin/sshd is not installed (scripts/deps installs openssh-server)';
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function answers(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export async function startSshd({ password }) {
  mkdirSync('/run/sshd', { recursive: true, mode: 0o755 });
  const dir = mkdtempSync(join(tmpdir(), 'korvel-sshd-'));
  execFileSync('/usr/bin/ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(dir, 'host_ed25519')]);
  const port = await freePort();
  // PAM names the service after the program: a link with a name of our own picks our file.
  const service = `korvel-e2e-sshd-${process.pid}-${port}`;
  const program = join(dir, service);
  symlinkSync('/usr/sbin/sshd', program);
  writeFileSync(
    join(dir, 'check_password'),
    "#!/usr/bin/python3\nimport sys\nsys.exit(0 if sys.stdin.buffer.read().rstrip(b'\\0') == open(sys.argv[1], 'rb').read() else 1)\n",
    { mode: 0o755 },
  );
  writeFileSync(join(dir, 'password'), password, { mode: 0o600 });
  const pamFile = `/etc/pam.d/${service}`;
  writeFileSync(
    pamFile,
    `auth required pam_exec.so expose_authtok quiet ${join(dir, 'check_password')} ${join(dir, 'password')}\n` +
      'auth required pam_permit.so\naccount required pam_permit.so\nsession required pam_permit.so\n',
  );
  writeFileSync(join(dir, 'authorized_keys'), '', { mode: 0o600 });
  writeFileSync(
    join(dir, 'sshd_config'),
    [
      `ListenAddress 127.0.0.1:${port}`,
      `HostKey ${join(dir, 'host_ed25519')}`,
      `PidFile ${join(dir, 'sshd.pid')}`,
      `AuthorizedKeysFile ${join(dir, 'authorized_keys')}`,
      'StrictModes no',
      'PermitRootLogin yes',
      'MaxAuthTries 20',
      'UsePAM yes',
      'PasswordAuthentication yes',
      'KbdInteractiveAuthentication yes',
      'Subsystem sftp internal-sftp',
      '',
    ].join('\n'),
  );
  const child = spawn(program, ['-D', '-f', join(dir, 'sshd_config'), '-E', join(dir, 'sshd.log')], { stdio: 'ignore' });
  const log = () => (existsSync(join(dir, 'sshd.log')) ? readFileSync(join(dir, 'sshd.log'), 'utf8') : '');
  const stop = () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    if (existsSync(pamFile)) unlinkSync(pamFile);
    rmSync(dir, { recursive: true, force: true });
  };
  const until = Date.now() + 10000;
  while (!(await answers(port))) {
    if (child.exitCode !== null || Date.now() > until) {
      const text = log();
      stop();
      throw new Error(`sshd did not start: ${text}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return { port, log, stop };
}
