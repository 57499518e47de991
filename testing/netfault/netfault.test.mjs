// The fault harness itself: a forwarded port crosses the path, and each fault does what it says to
// that traffic while the test's own relay stays untouched. Runs through scripts/in-netns.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { makeTopology } from './netfault.mjs';

const PORT = 8123;
// A tiny echo server on 127.0.0.1:PORT in the far host, answering each line with "echo LINE".
const ECHO = `require('net').createServer((s) => s.on('data', (d) => s.write('echo ' + d))).listen(${PORT}, '127.0.0.1', () => console.log('up'))`;
// From the near host: connects to 127.0.0.1:PORT, sends `count` lines one after another, prints
// how many answers came and their mean round trip; gives up on a line after `waitMs`.
const PROBE = `
const [count, waitMs] = process.argv.slice(1).map(Number);
const socket = require('net').connect(${PORT}, '127.0.0.1');
let answered = 0, total = 0, sent = 0, at = 0;
let timer = setTimeout(() => { console.log(JSON.stringify({ answered: 0, meanMs: null })); process.exit(0); }, waitMs);
const next = () => {
  if (sent === count) { console.log(JSON.stringify({ answered, meanMs: answered ? total / answered : null })); process.exit(0); }
  sent++; at = performance.now(); socket.write(sent + '\\n');
  clearTimeout(timer);
  timer = setTimeout(() => { console.log(JSON.stringify({ answered, meanMs: answered ? total / answered : null })); process.exit(0); }, waitMs);
};
socket.on('connect', next);
socket.on('error', () => { console.log(JSON.stringify({ answered, meanMs: null })); process.exit(0); });
socket.on('data', () => { clearTimeout(timer); answered++; total += performance.now() - at; next(); });
`;

let net;
let echo;

function probe(count, waitMs) {
  const child = net.spawn('near', process.execPath, ['-e', PROBE, String(count), String(waitMs)], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  return new Promise((resolve) => child.once('exit', () => resolve(JSON.parse(out))));
}

async function echoThroughRelay(port) {
  const { connect } = await import('node:net');
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => socket.write('hi\n'));
    socket.once('data', (data) => {
      socket.end();
      resolve(String(data));
    });
    socket.once('error', reject);
    setTimeout(() => reject(new Error('no answer through the relay')), 3000);
  });
}

before(async () => {
  net = await makeTopology({ hosts: { near: 'near', far: 'far' } });
  echo = net.spawn('far', process.execPath, ['-e', ECHO], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => echo.stdout.once('data', resolve));
  net.forward('near', PORT, 'far');
});

after(async () => {
  echo?.kill();
  await net?.close();
});

describe('the fault harness', () => {
  it('gives each host an address of its own and carries a forwarded port across the path', async () => {
    assert.notEqual(net.address('near'), net.address('far'));
    assert.match(net.exec('far', 'ip', ['-o', '-4', 'addr', 'show', 'dev', 'eth0']), new RegExp(net.address('far').replaceAll('.', '\\.')));
    assert.deepEqual((await probe(5, 2000)).answered, 5);
  });

  it('cuts the path in a partition while the relay still reaches the host, and mends it', async () => {
    const relayed = await net.reach('far', PORT);
    net.partition(true);
    try {
      assert.equal((await probe(1, 1500)).answered, 0);
      assert.equal(await echoThroughRelay(relayed), 'echo hi\n');
    } finally {
      net.partition(false);
    }
    assert.equal((await probe(3, 2000)).answered, 3);
  });

  it('cuts one host alone, and takes a host offline', async () => {
    net.partition(true, { host: 'far' });
    assert.equal((await probe(1, 1500)).answered, 0);
    net.partition(false, { host: 'far' });
    net.offline('near', true);
    assert.match(net.exec('near', 'ip', ['-o', 'link', 'show', 'dev', 'eth0']), /state DOWN/);
    assert.equal((await probe(1, 1500)).answered, 0);
    net.offline('near', false);
    // The link needs a moment to carry again.
    let answered = 0;
    for (let i = 0; i < 20 && answered === 0; i++) answered = (await probe(1, 500)).answered;
    assert.equal(answered, 1);
  });

  it('delays each way by the amount asked', async () => {
    const before = (await probe(5, 2000)).meanMs;
    await net.delay(100, 0);
    try {
      const { answered, meanMs } = await probe(5, 3000);
      assert.equal(answered, 5);
      // One round trip of 2 × 100 ms; a line that crosses with an acknowledgement can take a little longer.
      assert.ok(meanMs >= 190 && meanMs < 400, `round trip ${meanMs} ms at 100 ms each way (${before} ms without)`);
    } finally {
      await net.delay(0, 0);
    }
  });

  it('drops about the share of packets asked for', async () => {
    // Over UDP, where nothing is sent again: 400 datagrams each way at 30 % loss.
    const receiver = net.spawn(
      'far',
      process.execPath,
      ['-e', `const s = require('dgram').createSocket('udp4'); let n = 0; s.on('message', () => n++); s.bind(9000, '${net.address('far')}', () => console.log('up')); setTimeout(() => { console.log(n); process.exit(0); }, 3000);`],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    let out = '';
    receiver.stdout.on('data', (chunk) => (out += chunk));
    await new Promise((resolve) => receiver.stdout.once('data', resolve));
    net.loss(30);
    try {
      net.exec('near', process.execPath, [
        '-e',
        `const s = require('dgram').createSocket('udp4'); let i = 0; const t = setInterval(() => { s.send('x', 9000, '${net.address('far')}'); if (++i === 400) { clearInterval(t); setTimeout(() => process.exit(0), 100); } }, 2);`,
      ]);
      await new Promise((resolve) => receiver.once('exit', resolve));
    } finally {
      net.loss(0);
    }
    const arrived = Number(out.trim().split('\n').pop());
    assert.ok(arrived > 400 * 0.55 && arrived < 400 * 0.85, `${arrived} of 400 arrived at 30 % loss`);
  });
});
