// A log collector for the tests: records each posted batch (the form body decoded back to its
// text) and answers as told. Control: POST /mode with "ok", "500", "stall" or "reset";
// GET /batches gives every recorded batch as a JSON array. Exits when stdin closes.
'use strict';
const http = require('http');

let mode = 'ok';
const batches = [];

function decodeForm(body) {
  // Every byte but the unreserved ones arrives as %XX; "+" stays a plus.
  return Buffer.from(body.replace(/%([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))), 'latin1')
    .toString('utf8');
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('latin1');
    if (req.url === '/mode') {
      mode = body;
      res.end('ok');
      return;
    }
    if (req.url === '/batches') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify(batches));
      return;
    }
    batches.push({ url: req.url, contentType: req.headers['content-type'] || '', text: decodeForm(body) });
    if (mode === '500') {
      res.statusCode = 500;
      res.end('fail');
    } else if (mode === 'stall') {
      // never answers: the client's time-out ends the post
    } else if (mode === 'reset') {
      req.socket.destroy();
    } else {
      res.end('ok');
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  console.log(JSON.stringify({ http: server.address().port }));
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
