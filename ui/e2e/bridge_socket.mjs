// A small WebSocket client for the bridge tests: it sets the headers a browser would not let a page
// choose (Origin, Cookie) and speaks only what the bridge needs (text frames, close).
import { request } from 'node:http';
import { randomBytes, createHash } from 'node:crypto';

// Opens `path` on 127.0.0.1:port with `headers`. Answers { status } when the upgrade is refused,
// or { status: 101, socket } when it is accepted.
export function openBridge(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const key = randomBytes(16).toString('base64');
    const outgoing = request({
      host: '127.0.0.1',
      port,
      path,
      headers: {
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': key,
        Host: `127.0.0.1:${port}`,
        ...headers,
      },
    });
    outgoing.on('response', (response) => {
      response.resume();
      resolve({ status: response.statusCode });
    });
    outgoing.on('upgrade', (response, socket) => {
      const expected = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
      if (response.headers['sec-websocket-accept'] !== expected) {
        reject(new Error('bad Sec-WebSocket-Accept'));
        return;
      }
      resolve({ status: 101, socket: new BridgeSocket(socket), localPort: socket.localPort });
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

// The bridge of a window label that an earlier page of the same test file held: the server
// refuses the label with 409 until it has seen that page's socket close, so this asks again until
// it is free.
export async function openWindowBridge(port, path, headers = {}) {
  for (let attempt = 0; attempt < 100; attempt++) {
    const opened = await openBridge(port, path, headers);
    if (opened.status !== 409) return opened;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${path}: the window stayed open`);
}

export class BridgeSocket {
  #socket;
  #buffer = Buffer.alloc(0);
  #messages = [];
  #waiters = [];
  #nextId = 1;

  constructor(socket) {
    this.#socket = socket;
    socket.on('data', (chunk) => {
      this.#buffer = Buffer.concat([this.#buffer, chunk]);
      this.#parse();
    });
  }

  // Sends a request and answers the shell's reply to it ({id, ok} or {id, err}), waiting up to
  // `timeout` ms.
  async call(cmd, args, timeout = 10000) {
    const id = this.#nextId++;
    this.send(JSON.stringify(args === undefined ? { id, cmd } : { id, cmd, args }));
    return this.next((message) => message.id === id, timeout);
  }

  send(text) {
    const payload = Buffer.from(text);
    const mask = randomBytes(4);
    let header;
    if (payload.length < 126) header = Buffer.from([0x81, 0x80 | payload.length]);
    else if (payload.length < 65536) header = Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 255]);
    else {
      header = Buffer.alloc(10);
      header[0] = 0x81;
      header[1] = 0x80 | 127;
      header.writeBigUInt64BE(BigInt(payload.length), 2);
    }
    const masked = Buffer.from(payload.map((byte, index) => byte ^ mask[index % 4]));
    this.#socket.write(Buffer.concat([header, mask, masked]));
  }

  // The next message (parsed JSON) that `matches`, waiting up to `timeout` ms. A wait that ends
  // takes nothing more: the message it waited for goes to the next wait that matches it.
  next(matches = () => true, timeout = 10000) {
    const found = this.#messages.findIndex(matches);
    if (found >= 0) return Promise.resolve(this.#messages.splice(found, 1)[0]);
    return new Promise((resolve, reject) => {
      const waiter = { matches, resolve, reject };
      waiter.timer = setTimeout(() => this.#drop(waiter, 'no matching message from the bridge'), timeout);
      this.#waiters.push(waiter);
    });
  }

  // Ends the connection; whatever still waits for a message fails at once.
  close() {
    // A server that has gone ends the socket's writing side as well: a close frame then would be a
    // write after the end, thrown as an error of the socket.
    if (this.#socket.writable) this.#socket.end(Buffer.from([0x88, 0x80, 0, 0, 0, 0]));
    this.#socket.destroy();
    for (const waiter of [...this.#waiters]) this.#drop(waiter, 'the bridge was closed');
  }

  #drop(waiter, why) {
    const index = this.#waiters.indexOf(waiter);
    if (index >= 0) this.#waiters.splice(index, 1);
    clearTimeout(waiter.timer);
    waiter.reject(new Error(why));
  }

  #parse() {
    while (this.#buffer.length >= 2) {
      const opcode = this.#buffer[0] & 0x0f;
      let length = this.#buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.#buffer.length < 4) return;
        length = this.#buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.#buffer.length < 10) return;
        length = Number(this.#buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (this.#buffer.length < offset + length) return;
      const payload = this.#buffer.subarray(offset, offset + length);
      this.#buffer = this.#buffer.subarray(offset + length);
      if (opcode === 1) this.#deliver(JSON.parse(payload.toString('utf8')));
    }
  }

  #deliver(message) {
    const waiter = this.#waiters.findIndex(({ matches }) => matches(message));
    if (waiter < 0) {
      this.#messages.push(message);
      return;
    }
    const [{ resolve, timer }] = this.#waiters.splice(waiter, 1);
    clearTimeout(timer);
    resolve(message);
  }
}
