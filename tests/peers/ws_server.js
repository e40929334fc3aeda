'use strict';
// WebSocket server for the tests, on ws@8. Routes (by path, with query settings):
//   /echo                      every message back, text as text, binary as binary
//   /push?text=N&binary=M      N text and M binary messages right after the handshake
//   /close?code=C&reason=R     a close with that code and reason after the first message
//   /drop                      the TCP connection cut (no close frame) after the first message
//   /big?size=N                one binary message of N bytes after the first message
// Also a TCP port that accepts and never answers ("stall"), and the same routes over TLS with a
// self-signed certificate for 127.0.0.1 ("wss"); its PEM is written to the path given as the
// first argument. Prints {"ws":P,"wss":P,"stall":P} on one line; exits when stdin closes.

const http = require('http');
const https = require('https');
const net = require('net');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { WebSocketServer } = require('ws');
const { track, exitWithTest } = require('./lib/lifetime');

function makeCertificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesperin-ws-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=vesperin-test',
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
  const out = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

function route(ws, req) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = url.searchParams;
  switch (url.pathname) {
    case '/echo':
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
      break;
    case '/push':
      for (let i = 0; i < Number(q.get('text') || 0); i++) ws.send('text ' + i);
      for (let i = 0; i < Number(q.get('binary') || 0); i++) ws.send(Buffer.from([i, 0xff, 0]));
      break;
    case '/close':
      ws.once('message', () => ws.close(Number(q.get('code') || 1000), q.get('reason') || ''));
      break;
    case '/drop':
      ws.once('message', () => ws._socket.destroy());
      break;
    case '/big':
      ws.once('message', () => ws.send(Buffer.alloc(Number(q.get('size') || 0), 7)));
      break;
    default:
      ws.close(4404, 'no such route');
  }
}


const tls = makeCertificate();
if (process.argv[2]) fs.writeFileSync(process.argv[2], tls.cert);

const plain = track(http.createServer());
const secure = track(https.createServer(tls));
for (const server of [plain, secure]) {
  const wss = new WebSocketServer({ server, maxPayload: 64 << 20 });
  wss.on('connection', route);
}
const stall = track(net.createServer(() => {}));

exitWithTest();

plain.listen(0, '127.0.0.1', () => secure.listen(0, '127.0.0.1', () => stall.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ ws: plain.address().port, wss: secure.address().port, stall: stall.address().port }) + '\n');
})));
