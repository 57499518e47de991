// The inner half of a control relay: run inside a host's network namespace, it listens on a Unix
// socket (files reach across network namespaces) and joins each connection to 127.0.0.1:PORT there.
//   node relay.mjs SOCKET PORT
import { connect, createServer } from 'node:net';

const [path, port] = process.argv.slice(2);
const server = createServer((outer) => {
  const inner = connect(Number(port), '127.0.0.1');
  outer.pipe(inner).pipe(outer);
  const end = () => {
    outer.destroy();
    inner.destroy();
  };
  outer.on('error', end).on('close', end);
  inner.on('error', end).on('close', end);
});
server.listen(path, () => process.stdout.write('ready\n'));
process.on('SIGTERM', () => process.exit(0));
