'use strict';
// TCP peer of the framed client: frames are a 16-bit little-endian length and the body. Listens
// on 127.0.0.1, port 0; prints {"tcp":PORT}. Exits when stdin closes.
//
// Every frame is echoed, unless its body is one of these commands (ASCII):
//   coalesce:N   answer with N frames "c0".."c{N-1}" in one write
//   split        answer with the frames "split-one" and "split-two", one byte per write
//   empty-close  send the lone frame 00 00, then close
//   stall        announce 65535 bytes, send 10 of them, then go quiet
//   close-mid    announce 100 bytes, send 10, then close
//   reset-mid    announce 100 bytes, send 10, then reset the connection
//   close        close at once

const net = require('net');

function frame(body) {
  const b = Buffer.isBuffer(body) ? body : Buffer.from(body);
  const head = Buffer.alloc(2);
  head.writeUInt16LE(b.length, 0);
  return Buffer.concat([head, b]);
}

const COMMAND = /^(coalesce:\d+|split|empty-close|stall|close-mid|reset-mid|close)$/;

// Carries out one command (a text that matches COMMAND).
function command(sock, text) {
  if (text.startsWith('coalesce:')) {
    const n = parseInt(text.slice(9), 10);
    const parts = [];
    for (let i = 0; i < n; i++) parts.push(frame('c' + i));
    sock.write(Buffer.concat(parts));
  } else if (text === 'split') {
    const bytes = Buffer.concat([frame('split-one'), frame('split-two')]);
    let i = 0;
    const next = () => {
      if (i >= bytes.length || sock.destroyed) return;
      sock.write(bytes.subarray(i, i + 1), () => setTimeout(next, 2));
      i++;
    };
    next();
  } else if (text === 'empty-close') {
    sock.end(Buffer.from([0, 0]));
  } else if (text === 'stall') {
    const b = Buffer.alloc(12, 7);
    b.writeUInt16LE(65535, 0);
    sock.write(b);
  } else if (text === 'close-mid' || text === 'reset-mid') {
    const b = Buffer.alloc(12, 7);
    b.writeUInt16LE(100, 0);
    sock.write(b, () => setTimeout(() => (text === 'close-mid' ? sock.end() : sock.resetAndDestroy()), 20));
  } else if (text === 'close') {
    sock.end();
  }
}

const server = net.createServer((sock) => {
  sock.setNoDelay(true);
  let pending = Buffer.alloc(0);
  sock.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    const out = [];
    while (pending.length >= 2) {
      const len = pending.readUInt16LE(0);
      if (pending.length < 2 + len) break;
      const body = pending.subarray(2, 2 + len);
      pending = pending.subarray(2 + len);
      const text = body.length < 32 ? body.toString('latin1') : '';
      if (COMMAND.test(text)) {
        if (out.length) sock.write(Buffer.concat(out.splice(0)));  // echoes before it keep their place
        command(sock, text);
      } else {
        out.push(frame(Buffer.from(body)));
      }
    }
    if (out.length) sock.write(Buffer.concat(out));
  });
  sock.on('error', () => {});
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ tcp: server.address().port }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
