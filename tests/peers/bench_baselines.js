'use strict';
// Baselines for the network benchmarks, measured in Node with the same peers the host talks to.
//   node bench_baselines.js ws URL N         p50 round trip (ns) of a 64-byte binary message, ws@8
//   node bench_baselines.js ioack URL N      p50 emit-with-ack round trip (ns), socket.io-client@2
//   node bench_baselines.js codec N          ns per encode and decode with socket.io-parser@3
// Prints one JSON line of figures.

const mode = process.argv[2];

function p50(samples) {
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}
const now = () => Number(process.hrtime.bigint());

function done(result) {
  process.stdout.write(JSON.stringify(result) + '\n');
  process.exit(0);
}

if (mode === 'ws') {
  const WebSocket = require('ws');
  const n = Number(process.argv[4]);
  const ws = new WebSocket(process.argv[3]);
  const payload = Buffer.alloc(64, 7);
  const samples = [];
  let start = 0;
  ws.on('open', () => {
    start = now();
    ws.send(payload);
  });
  ws.on('message', () => {
    samples.push(now() - start);
    if (samples.length === n) done({ p50: p50(samples) });
    start = now();
    ws.send(payload);
  });
} else if (mode === 'ioack') {
  const io = require('socket.io-client');
  const n = Number(process.argv[4]);
  const socket = io(process.argv[3], { transports: ['websocket'], forceNew: true });
  const samples = [];
  const once = () => {
    const start = now();
    socket.emit('echo', 1, () => {
      samples.push(now() - start);
      if (samples.length === n) done({ p50: p50(samples) });
      else once();
    });
  };
  socket.on('connect', once);
} else if (mode === 'codec') {
  const parser = require('socket.io-parser');
  const n = Number(process.argv[3]);
  const small = { type: 2, nsp: '/', id: 5, data: ['move', { x: 1, y: 2, name: 'reel' }] };
  const big = { type: 5, nsp: '/', data: ['up', Buffer.alloc(64 * 1024, 3)] };
  const encoder = new parser.Encoder();
  const time = (fn) => {
    for (let i = 0; i < 1000; i++) fn();
    const t0 = now();
    for (let i = 0; i < n; i++) fn();
    return (now() - t0) / n;
  };
  const encodeOf = (p) => { let out; encoder.encode(p, (e) => { out = e; }); return out; };
  const decodeOf = (parts) => () => {
    const d = new parser.Decoder();
    let got;
    d.on('decoded', (p) => { got = p; });
    for (const part of parts) d.add(part);
    return got;
  };
  const smallParts = encodeOf(small);
  const bigParts = encodeOf(big);
  done({
    encodeSmall: time(() => encodeOf(small)),
    decodeSmall: time(decodeOf(smallParts)),
    encodeBig: time(() => encodeOf(big)),
    decodeBig: time(decodeOf(bigParts)),
  });
}
