// The raw bridge client the other tests use: a wait that ended takes no later message, and a
// socket the server has ended closes quietly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PassThrough } from 'node:stream';
import { BridgeSocket } from './bridge_socket.mjs';

// An unmasked text frame, as a server sends it.
function frame(message) {
  const payload = Buffer.from(JSON.stringify(message));
  return Buffer.concat([Buffer.from([0x81, payload.length]), payload]);
}

test('a wait that timed out or was closed leaves the message it waited for to the next wait', async () => {
  const wire = new PassThrough();
  const socket = new BridgeSocket(wire);
  await assert.rejects(socket.next((message) => message.id === 1, 1), /no matching message/);
  wire.write(frame({ id: 1, ok: 'first' }));
  assert.deepEqual(await socket.next((message) => message.id === 1, 10000), { id: 1, ok: 'first' });

  const waiting = socket.next((message) => message.id === 2);
  socket.close();
  await assert.rejects(waiting, /closed/);
});

test('closing a socket that the server has already ended throws nothing', async () => {
  const wire = new PassThrough();
  const socket = new BridgeSocket(wire);
  const errors = [];
  wire.on('error', (error) => errors.push(error.code));
  // A server that goes away ends the socket's writing side before the test closes it.
  wire.end();
  socket.close();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(errors, []);
});
