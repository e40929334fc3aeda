// What every test peer does to end with its test: its servers' connections are tracked, and
// SIGTERM, SIGINT or the end of stdin (the test closes it, or dies) destroys them and exits.
'use strict';

const sockets = new Set();

// Records the server's connections so that shutdown can cut them; returns the server.
function track(server) {
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return server;
}

function shutdown() {
  for (const s of sockets) s.destroy();
  process.exit(0);
}

// Call once, at start-up.
function exitWithTest() {
  process.on('SIGTERM', shutdown);
  process.on('SIGINT', shutdown);
  process.stdin.on('end', shutdown);
  process.stdin.on('error', shutdown);
  process.stdin.resume();
}

module.exports = { track, exitWithTest };
