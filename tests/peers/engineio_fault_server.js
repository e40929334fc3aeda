'use strict';
// Engine.IO behaviour a real server will not show on demand, on ws@8. Query settings of any path:
//   interval=MS&timeout=MS   the handshake's pingInterval and pingTimeout (25000, 5000)
//   connect=0                no Socket.IO connect packet after the handshake
//   pong=1                   answer pings (by default the server answers nothing at all)
//   frames=JSON              after the handshake, these frames: strings as text frames, and
//                            {"b": base64} as binary frames
// Every text frame a client sends is recorded; a WebSocket on /log gets the record so far as
// one JSON text message. A TCP port ("stall") accepts and never answers the upgrade.
// Prints {"ws":P,"stall":P}; exits when stdin closes.

const http = require('http');
const net = require('net');
const { WebSocketServer } = require('ws');
const { track, exitWithTest } = require('./lib/lifetime');

const received = [];

const server = track(http.createServer());
const wss = new WebSocketServer({ server });
wss.on('connection', (ws, req) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/log') {
    ws.send(JSON.stringify(received));
    return;
  }
  const q = url.searchParams;
  const hs = { sid: 'fault', upgrades: [], pingInterval: Number(q.get('interval') || 25000), pingTimeout: Number(q.get('timeout') || 5000) };
  ws.send('0' + JSON.stringify(hs));
  if (q.get('connect') !== '0') ws.send('40');
  for (const f of JSON.parse(q.get('frames') || '[]')) {
    if (typeof f === 'string') ws.send(f);
    else ws.send(Buffer.from(f.b, 'base64'), { binary: true });
  }
  ws.on('message', (data, isBinary) => {
    if (isBinary) return;
    const text = data.toString();
    received.push(text);
    if (text === '2' && q.get('pong') === '1') ws.send('3');
  });
});
const stall = track(net.createServer(() => {}));

exitWithTest();

server.listen(0, '127.0.0.1', () => stall.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ ws: server.address().port, stall: stall.address().port }) + '\n');
}));
