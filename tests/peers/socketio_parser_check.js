'use strict';
// Codec cross-check for the tests: reads a table of packets from the JSON file named on the
// command line, encodes each one with socket.io-parser@3 and decodes the host's own encodings,
// then prints one JSON line of results. Bytes travel as {"$bytes": base64} in both directions.

const fs = require('fs');
const parser = require('socket.io-parser');

function fromSpec(v) {
  if (Array.isArray(v)) return v.map(fromSpec);
  if (v && typeof v === 'object') {
    if (typeof v.$bytes === 'string' && Object.keys(v).length === 1) return Buffer.from(v.$bytes, 'base64');
    const out = {};
    for (const k of Object.keys(v)) out[k] = fromSpec(v[k]);
    return out;
  }
  return v;
}

function toSpec(v) {
  if (Buffer.isBuffer(v) || v instanceof ArrayBuffer) return { $bytes: Buffer.from(v).toString('base64') };
  if (Array.isArray(v)) return v.map(toSpec);
  if (v && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v)) out[k] = toSpec(v[k]);
    return out;
  }
  return v;
}

function encode(spec) {
  const packet = { type: spec.type, nsp: spec.nsp };
  if (spec.id >= 0) packet.id = spec.id;
  if (spec.data !== undefined) packet.data = fromSpec(spec.data);
  let out;
  new parser.Encoder().encode(packet, (parts) => { out = parts; });
  return out.map((p) => (typeof p === 'string' ? p : { $bytes: Buffer.from(p).toString('base64') }));
}

function decode(text, attachments) {
  const decoder = new parser.Decoder();
  let got = null;
  decoder.on('decoded', (p) => { got = p; });
  decoder.add(text);
  for (const a of attachments) decoder.add(Buffer.from(a, 'base64'));
  if (!got) return null;
  return {
    type: got.type,
    nsp: got.nsp,
    id: got.id === undefined ? -1 : got.id,
    data: got.data === undefined ? null : toSpec(got.data),
  };
}

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = input.cases.map((c) => ({ encoded: encode(c.spec), decoded: decode(c.text, c.attachments) }));
process.stdout.write(JSON.stringify({ results }) + '\n');
