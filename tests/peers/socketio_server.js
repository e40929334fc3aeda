'use strict';
// Socket.IO 2.x servers for the tests (socket.io@2.5: Engine.IO 3, Socket.IO protocol 4), each on
// its own 127.0.0.1 port:
//   default   pingInterval 25000, pingTimeout 5000 (the library's defaults)
//   fast      pingInterval 500, pingTimeout 200
//   refuse    a middleware that refuses every client (an ERROR packet)
//   hold      a middleware that never lets the connect packet out
// Events on default and fast:
//   echo(...args[, ack])     emits echo(...args) back; calls ack(...args) when asked for one
//   ask(name, ...args)       emits name(...args) with an acknowledgement; the client's answer
//                            comes back as acked(...answer)
//   push(name, ...args)      emits name(...args)
//   later(ms, ack)           calls ack('late') after ms milliseconds, then emits laterDone
//   bin(n)                   emits bin with n Buffers (bytes 0..k) and a nested one
//   hush                     stops answering pings (the connection is then left to time out)
// Prints {"default":P,"fast":P,"refuse":P,"hold":P}; exits when stdin closes.

const http = require('http');
const socketio = require('socket.io');
const { track, exitWithTest } = require('./lib/lifetime');


function serve(options, setup) {
  const server = track(http.createServer());
  const io = socketio(server, Object.assign({ serveClient: false, transports: ['websocket'] }, options));
  setup(io);
  return server;
}

function events(io) {
  io.on('connection', (socket) => {
    socket.on('echo', (...args) => {
      const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
      socket.emit('echo', ...args);
      if (ack) ack(...args);
    });
    socket.on('ask', (name, ...args) => {
      socket.emit(name, ...args, (...answer) => socket.emit('acked', ...answer));
    });
    socket.on('push', (name, ...args) => socket.emit(name, ...args));
    socket.on('later', (ms, ack) => setTimeout(() => {
      ack('late');
      socket.emit('laterDone');
    }, ms));
    socket.on('bin', (n) => {
      const list = [];
      for (let i = 0; i < n; i++) list.push(Buffer.from([i, i + 1, 255]));
      socket.emit('bin', ...list, { nested: Buffer.from('deep') });
    });
    socket.on('hush', () => {
      // Engine.IO answers pings itself: pings stop reaching it, so no pong goes out.
      const transport = socket.conn.transport;
      const handlers = transport.listeners('packet');
      transport.removeAllListeners('packet');
      transport.on('packet', (packet) => {
        if (packet.type === 'ping') return;
        for (const h of handlers) h.call(transport, packet);
      });
    });
  });
}

const servers = {
  default: serve({}, events),
  fast: serve({ pingInterval: 500, pingTimeout: 200 }, events),
  refuse: serve({}, (io) => io.use((socket, next) => next(new Error('not authorized')))),
  hold: serve({}, (io) => io.use(() => {})),
};

exitWithTest();

const names = Object.keys(servers);
let left = names.length;
for (const name of names) {
  servers[name].listen(0, '127.0.0.1', () => {
    if (--left === 0) {
      const ports = {};
      for (const n of names) ports[n] = servers[n].address().port;
      process.stdout.write(JSON.stringify(ports) + '\n');
    }
  });
}
