// A small HTTPS server on 127.0.0.1 for the updater's tests. Arguments: certificate, key and a
// routes file, read again on every request so a test can change answers while it runs:
//   {"/path": {"status": 200, "file": "/abs/path", "noLength": false, "truncateAt": null,
//              "location": null, "zeros": null}}
// "zeros" streams that many zero bytes with their length announced (large downloads for benchmarks).
// "trickle": {"every": ms, "bytes": n} sends the body n bytes at a time with that pause between, and
// "stallAfter": n sends the first n bytes and then nothing more (the connection stays open).
// Prints the port it listens on as the first line of standard output.
import { readFileSync } from 'node:fs';
import https from 'node:https';

const [cert, key, routesFile] = process.argv.slice(2);

const server = https.createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  const routes = JSON.parse(readFileSync(routesFile, 'utf8'));
  const route = routes[new URL(req.url, 'https://127.0.0.1').pathname];
  if (!route) {
    res.writeHead(404).end();
    return;
  }
  const status = route.status ?? 200;
  if (route.location) {
    res.writeHead(status, { Location: route.location }).end();
    return;
  }
  if (route.zeros != null) {
    res.writeHead(status, { 'Content-Length': route.zeros });
    const chunk = Buffer.alloc(1 << 20);
    let left = route.zeros;
    const pump = () => {
      while (left > 0) {
        const piece = chunk.subarray(0, Math.min(left, chunk.length));
        left -= piece.length;
        if (!res.write(piece)) return res.once('drain', pump);
      }
      res.end();
    };
    pump();
    return;
  }
  const body = route.file ? readFileSync(route.file) : Buffer.from(route.body ?? '');
  if (route.trickle) {
    res.writeHead(status, { 'Content-Length': body.length });
    let at = 0;
    const next = () => {
      res.write(body.subarray(at, at + route.trickle.bytes));
      at += route.trickle.bytes;
      if (at < body.length) setTimeout(next, route.trickle.every);
      else res.end();
    };
    next();
    return;
  }
  if (route.stallAfter != null) {
    res.writeHead(status, { 'Content-Length': body.length });
    res.write(body.subarray(0, route.stallAfter));
    return;
  }
  if (route.noLength) {
    // Chunked: no length is announced.
    res.writeHead(status);
    for (let at = 0; at < body.length; at += 7) res.write(body.subarray(at, at + 7));
    res.end();
    return;
  }
  res.writeHead(status, { 'Content-Length': body.length });
  if (route.truncateAt != null) {
    res.write(body.subarray(0, route.truncateAt), () => res.socket.destroy());
    return;
  }
  res.end(body);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
