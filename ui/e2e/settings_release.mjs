// A loopback release server for the update tests: a throw-away certificate authority with a
// certificate for 127.0.0.1, a minisign key made for the test, the feed at
// "/updates/latest.json" and release files under "/files/". Everything lives in one temporary
// folder that `close` removes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function sh(dir, script) {
  execFileSync('sh', ['-c', script], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
}

export const platformKey = 'linux-x86_64';

export async function startRelease() {
  const dir = mkdtempSync(join(tmpdir(), 'korvel-release-'));
  sh(
    dir,
    'openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA' +
      ' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1' +
      " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext" +
      ' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext' +
      ' && minisign -G -W -p key.pub -s key.sec',
  );
  let feed = {};
  const files = new Map();
  const server = createServer(
    { key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) },
    (request, response) => {
      const path = new URL(request.url, 'https://127.0.0.1').pathname;
      const body = path === '/updates/latest.json' ? Buffer.from(JSON.stringify(feed)) : files.get(path);
      if (!body) {
        response.writeHead(404, { 'Content-Length': 9 });
        return response.end('not found');
      }
      response.writeHead(200, { 'Content-Length': body.length });
      response.end(body);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;

  return {
    env: {
      KORVEL_UPDATE_ENDPOINT: `${origin}/updates/latest.json`,
      KORVEL_UPDATE_PUBKEY: readFileSync(join(dir, 'key.pub')).toString('base64'),
      KORVEL_UPDATE_CA_FILE: join(dir, 'ca.pem'),
    },
    // The .minisig text of `contents` with our trusted comment for `version`.
    sign(contents, version) {
      const file = join(dir, 'to-sign');
      writeFileSync(file, contents);
      rmSync(`${file}.minisig`, { force: true });
      sh(dir, `minisign -S -s key.sec -t 'korvel ${version} ${platformKey}' -m to-sign`);
      return readFileSync(`${file}.minisig`, 'utf8');
    },
    // Offers `version`; with `contents`, the release file and its signature (or `signature`).
    offer(version, { notes = '', contents = null, signature = null } = {}) {
      const name = `/files/korvel-${version}`;
      if (contents !== null) files.set(name, Buffer.from(contents));
      feed = {
        version,
        notes,
        pub_date: '2026-12-01T00:00:00Z',
        platforms: {
          [platformKey]: {
            url: `${origin}${name}`,
            signature: signature ?? (contents !== null ? this.sign(contents, version) : ''),
          },
        },
      };
    },
    close() {
      server.closeAllConnections?.();
      server.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
