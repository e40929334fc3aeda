'use strict';
// Fault server for the HTTP client tests: answers that a real content server will not give on
// demand (error statuses with bodies, odd Content-Length forms, resets, stalls), an echo of the
// request, and the same routes over TLS with a self-signed certificate made at start-up.
// Listens on 127.0.0.1, port 0; prints {"http":PORT,"https":PORT} on one stdout line. Exits when
// stdin closes, so it never outlives the test that started it.

const http = require('http');
const https = require('https');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const lifetime = require('./lib/lifetime');

// 1x1 opaque PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
  'base64');

function pattern(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = i % 251;
  return b;
}

// The base64 `alg` digest of `body`, or with the query's `bad` of another body.
function digestOf(alg, body, q) {
  return crypto.createHash(alg).update(q.get('bad') ? Buffer.from('x') : body).digest('base64');
}

// Writes a response straight to the socket, for forms the http module would correct.
function raw(req, head, body, then) {
  const s = req.socket;
  s.write(head.join('\r\n') + '\r\n\r\n');
  if (body && body.length) s.write(body);
  if (then) then(s);
}

function send(res, code, type, body, extra) {
  const headers = Object.assign({ 'Content-Type': type, 'Content-Length': body.length }, extra || {});
  res.writeHead(code, headers);
  res.end(body);
}

// A body of n pattern bytes offered in ranges, with faults chosen by `mode`:
//   ignore  - advertises ranges but answers every GET with the whole body (200)
//   etag    - the tag changes with every request (an If-Range never matches: 200 whole)
//   fail    - a range not starting at 0 answers 500
//   reset   - a range not starting at 0 is cut after its head and 10 bytes
//   slow    - the body trickles out in 64-byte pieces every 10 ms
//   failfirst - the first range not starting at 0 answers 500, later ones are served
// With `key`, the Range header of every GET is kept for /ranged-log?key=KEY.
// Without a mode it is a well-behaved server: strong tag, 206 for a range, If-Range honoured.
let rangedCounter = 0;
const rangesSeen = {};
const failedOnce = new Set();
function ranged(req, res, q) {
  const n = parseInt(q.get('n') || '0', 10);
  const mode = q.get('mode') || '';
  const body = pattern(n);
  const tag = mode === 'etag' ? '"v' + (++rangedCounter) + '"' : '"fixed-' + n + '"';
  const base = { 'Accept-Ranges': 'bytes', 'ETag': tag, 'Content-Type': 'application/octet-stream' };
  // `digest`: repr (a Repr-Digest of the whole body on every answer), md5 (a Content-MD5 on the
  // HEAD and the whole answers), partmd5 (a Content-MD5 of each 206's part); with `bad`, of
  // another body.
  if (q.get('digest') === 'repr') base['Repr-Digest'] = 'sha-256=:' + digestOf('sha256', body, q) + ':';
  const md5 = q.get('digest') === 'md5' ? { 'Content-MD5': digestOf('md5', body, q) } : {};
  if (req.method === 'HEAD') {
    Object.assign(base, md5);
    res.writeHead(200, Object.assign({ 'Content-Length': n }, base));
    return res.end();
  }
  const key = q.get('key');
  if (key) (rangesSeen[key] = rangesSeen[key] || []).push(req.headers['range'] || '-');
  const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers['range'] || '');
  const ifRange = req.headers['if-range'];
  const whole = !m || mode === 'ignore' || (ifRange !== undefined && ifRange !== tag);
  if (whole) {
    res.writeHead(200, Object.assign({ 'Content-Length': n }, base, md5));
    return res.end(body);
  }
  const from = parseInt(m[1], 10);
  const to = Math.min(m[2] === '' ? n - 1 : parseInt(m[2], 10), n - 1);
  if (from > 0 && mode === 'fail') return send(res, 500, 'text/plain', Buffer.from('part failed'));
  if (from > 0 && mode === 'failfirst' && !failedOnce.has(key)) {
    failedOnce.add(key);
    return send(res, 500, 'text/plain', Buffer.from('part failed'));
  }
  const slice = body.subarray(from, to + 1);
  const head = Object.assign({ 'Content-Length': slice.length, 'Content-Range': 'bytes ' + from + '-' + to + '/' + n }, base);
  if (q.get('digest') === 'partmd5') {
    head['Content-MD5'] = digestOf('md5', slice, q);
  }
  if (from > 0 && mode === 'reset') {
    const lines = ['HTTP/1.1 206 Partial Content'];
    for (const [k, v] of Object.entries(head)) lines.push(k + ': ' + v);
    return raw(req, lines, slice.subarray(0, 10), (s) => setTimeout(() => s.resetAndDestroy(), 20));
  }
  res.writeHead(206, head);
  if (mode !== 'slow') return res.end(slice);
  let at = 0;
  const timer = setInterval(() => {
    res.write(slice.subarray(at, at + 64));
    at += 64;
    if (at >= slice.length) { clearInterval(timer); res.end(); }
  }, 10);
  res.on('close', () => clearInterval(timer));
}

function handle(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = url.searchParams;
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    switch (url.pathname) {
      case '/status': {
        const code = parseInt(q.get('code') || '200', 10);
        send(res, code, 'text/plain', Buffer.from(q.get('body') || ''));
        break;
      }
      case '/image404':
        send(res, 404, 'image/png', PNG);
        break;
      case '/image':
        send(res, 200, 'image/png', PNG);
        break;
      case '/echo': {
        const out = Buffer.from(JSON.stringify({
          method: req.method,
          url: req.url,
          headers: req.headers,
          rawHeaders: req.rawHeaders,
          body: body.toString('utf8'),
          bodyLength: body.length,
        }));
        send(res, 200, 'application/json', out);
        break;
      }
      case '/bytes': {
        const n = parseInt(q.get('n') || '0', 10);
        send(res, 200, 'application/octet-stream', pattern(n));
        break;
      }
      case '/headers':
        res.setHeader('X-Multi', ['first', 'second']);
        res.setHeader('Set-Cookie', ['a=1', 'b=2']);
        res.setHeader('X-MiXeD-Case', 'yes');
        send(res, 200, 'text/plain', Buffer.from('ok'));
        break;
      case '/redirect':
        res.writeHead(302, { Location: q.get('to') || '/status?code=200&body=moved', 'Content-Length': 0 });
        res.end();
        break;
      case '/chunked': {
        res.writeHead(200, { 'Content-Type': 'text/plain' });
        const parts = parseInt(q.get('parts') || '4', 10);
        let i = 0;
        const next = () => {
          if (i === parts) return res.end();
          res.write('part' + i + ';');
          i++;
          setTimeout(next, 5);
        };
        next();
        break;
      }
      case '/close':
        raw(req, ['HTTP/1.1 200 OK', 'Content-Type: text/plain', 'Connection: close'],
          Buffer.from('close-delimited body'), (s) => s.end());
        break;
      case '/drop':
        // A keep-alive answer, then the server drops the connection the client keeps for reuse.
        raw(req, ['HTTP/1.1 200 OK', 'Content-Type: text/plain', 'Content-Length: 7'],
          Buffer.from('dropped'), (s) => s.end());
        break;
      case '/reset':
        raw(req, ['HTTP/1.1 200 OK', 'Content-Type: application/octet-stream', 'Content-Length: 100000'],
          pattern(1000), (s) => setTimeout(() => s.resetAndDestroy(), 50));
        break;
      case '/stall':
        // Part of the body, then silence until the client gives up.
        raw(req, ['HTTP/1.1 200 OK', 'Content-Type: application/octet-stream', 'Content-Length: 100000'],
          pattern(10));
        break;
      case '/trickle': {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        const timer = setInterval(() => res.write(pattern(10)), 20);
        const stop = () => clearInterval(timer);
        res.on('close', stop);
        setTimeout(() => { stop(); res.end(); }, 20000);
        break;
      }
      case '/length': {
        const form = q.get('form');
        const data = pattern(512);
        if (form === 'zero') {
          raw(req, ['HTTP/1.1 200 OK', 'Content-Length: 0'], null);
        } else if (form === 'list') {
          raw(req, ['HTTP/1.1 200 OK', 'Content-Length: 0, 512', 'Connection: close'], data, (s) => s.end());
        } else if (form === 'empty') {
          raw(req, ['HTTP/1.1 200 OK', 'Content-Length: ', 'Connection: close'], data, (s) => s.end());
        } else if (form === 'nan' || form === 'negative' || form === 'huge') {
          const value = { nan: 'abc', negative: '-5', huge: '18446744073709551616' }[form];
          raw(req, ['HTTP/1.1 200 OK', 'Content-Length: ' + value, 'Accept-Ranges: bytes', 'Connection: close'], data,
            (s) => s.end());
        } else {
          raw(req, ['HTTP/1.1 200 OK', 'Connection: close'], data, (s) => s.end());
        }
        break;
      }
      case '/ranged':
        ranged(req, res, q);
        break;
      case '/md5': {
        // A body with its Content-MD5; `bad` sends the digest of another body.
        const body = pattern(parseInt(q.get('n') || '100', 10));
        send(res, 200, 'application/octet-stream', body, { 'Content-MD5': digestOf('md5', body, q) });
        break;
      }
      case '/ranged-log': {
        const key = q.get('key') || '';
        send(res, 200, 'application/json', Buffer.from(JSON.stringify(rangesSeen[key] || [])));
        delete rangesSeen[key];
        break;
      }
      default:
        // A content server that fails every request.
        if (url.pathname.startsWith('/fail500/')) send(res, 500, 'text/plain', Buffer.from('server error'));
        else send(res, 404, 'text/plain', Buffer.from('not found'));
    }
  });
}

function track(server) {
  server.keepAliveTimeout = 30000;
  return lifetime.track(server);
}

function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=vesperin-test',
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesperin-fault-'));
const tls = makeCertificate(dir);
fs.rmSync(dir, { recursive: true, force: true });

const plain = track(http.createServer(handle));
const secure = track(https.createServer(tls, handle));

lifetime.exitWithTest();

plain.listen(0, '127.0.0.1', () => {
  secure.listen(0, '127.0.0.1', () => {
    process.stdout.write(JSON.stringify({ http: plain.address().port, https: secure.address().port }) + '\n');
  });
});
