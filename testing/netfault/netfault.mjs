// A network of namespaces whose path can be made to fail, for the tests of how the program lives
// through a bad network. Runs only inside a throwaway namespace of scripts/in-netns, as root there:
//
//   near hosts ── qmnear bridge ── tap ─ vde_switch ─ wirefilter ─ vde_switch ─ tap ── qmfar bridge ── far hosts
//
// Each host is a network namespace of its own with one interface, eth0 (10.77.0.x/24). The path
// between the two bridges is where faults go: loss and partitions as nftables rules on the near
// bridge's uplink, delay and jitter in wirefilter. A host's own fault (`partition`/`loss` with a
// host) goes on its bridge port; `offline` takes its eth0 down, so the system there sees no network.
//
// The program allows plain http to 127.0.0.1 only, so `forward` makes a port of 127.0.0.1 in one host
// lead to 127.0.0.1 in another over eth0 (and so over the path). The test itself stays outside every
// fault: `reach` relays a host's 127.0.0.1 port to one of the test's own through a Unix socket, which
// no nftables rule or link state touches.
//
// Nothing here has an address outside 10.77.0.0/24 and loopback, and everything goes with `close`
// (the hosts' namespaces end with their holder processes).
import { execFileSync, spawn } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { processTree } from '../program/lib/process-tree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const RELAY = join(here, 'relay.mjs');
const SUBNET = '10.77.0';
const FIRST_HOST = 10;
const TOOLS = { nft: 'nftables', vde_switch: 'vde2', wirefilter: 'vde-wirefilter', nsenter: 'util-linux', ip: 'iproute2' };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(command, args, input) {
  try {
    return execFileSync(command, args, { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (error) {
    throw new Error(`${command} ${args.join(' ')}: ${error.stderr || error.message}`);
  }
}

function findTool(name) {
  for (const dir of (process.env.PATH ?? '').split(':').concat(['/usr/sbin', '/sbin'])) {
    if (dir && existsSync(join(dir, name))) return join(dir, name);
  }
  throw new Error(`netfault needs ${name} (Debian package ${TOOLS[name]}; scripts/bootstrap installs it)`);
}

async function until(check, what, timeoutMs = 5000) {
  for (const deadline = Date.now() + timeoutMs; !check(); await sleep(20)) {
    if (Date.now() > deadline) throw new Error(`netfault: ${what} did not come`);
  }
}

/** Sends one command to wirefilter's management socket; resolves once it answered "1000 Success". */
function wireCommand(socketPath, line) {
  return new Promise((resolve, reject) => {
    const socket = connect(socketPath);
    let heard = '';
    let sent = false;
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`wirefilter did not answer "${line}": ${heard}`));
    }, 3000);
    socket.on('data', (chunk) => {
      heard += chunk;
      if (!sent && heard.includes('$ ')) {
        sent = true;
        heard = '';
        socket.write(`${line}\n`);
      } else if (sent && /^1000 /m.test(heard)) {
        clearTimeout(timer);
        socket.end();
        resolve();
      } else if (sent && /^1\d\d\d /m.test(heard)) {
        clearTimeout(timer);
        socket.end();
        reject(new Error(`wirefilter refused "${line}": ${heard.trim()}`));
      }
    });
    socket.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

/** Stops `pid` and every process below it, as a laptop's sleep does (SIGSTOP); `thaw` goes on. */
export function freeze(pid) {
  const tree = processTree(pid);
  for (const p of tree) process.kill(p, 'SIGSTOP');
  return tree;
}

export function thaw(pids) {
  for (const p of pids) {
    try {
      process.kill(p, 'SIGCONT');
    } catch {
      // ended meanwhile
    }
  }
}

/**
 * Makes the network: `hosts` maps each host's name to its side, "near" or "far", e.g.
 * { program: 'near', chat: 'far', media: 'far' }. Answers the topology's handle (see below).
 */
export async function makeTopology({ hosts }) {
  const interfaces = Object.keys(networkInterfaces());
  if (!interfaces.every((name) => name === 'lo')) {
    throw new Error('netfault runs only inside a loopback-only namespace of its own (scripts/in-netns)');
  }
  for (const tool of Object.keys(TOOLS)) findTool(tool);
  // The vde switches' taps need the tun device, which a user namespace's root may not open.
  try {
    accessSync('/dev/net/tun', constants.R_OK | constants.W_OK);
  } catch {
    throw new Error('netfault needs /dev/net/tun (for the vde switches\' taps): run as root, not in a user namespace');
  }
  const dir = mkdtempSync(join(tmpdir(), 'qm-netfault-'));
  const children = [];
  const relays = [];
  const net = {
    dir,
    hosts: {},
    faults: { partition: false, loss: 0, hosts: {} },
  };
  const own = (child, what) => {
    children.push(child);
    let log = '';
    child.stderr?.on('data', (chunk) => (log = (log + chunk).slice(-4000)));
    child.once('exit', (code, signal) => {
      if (!net.closed) process.stderr.write(`netfault: ${what} ended (${code ?? signal}) ${log}\n`);
    });
    return child;
  };

  // A test that dies without closing must not leave the hosts' holders and switches behind.
  const killAll = () => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  };
  process.once('exit', killAll);

  const close = async () => {
    if (net.closed) return;
    net.closed = true;
    process.off('exit', killAll);
    for (const server of relays) server.close();
    for (const child of children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await new Promise((done) => child.once('exit', done));
      }
    }
    for (const name of ['qmnear', 'qmfar']) {
      try {
        run('ip', ['link', 'del', name]);
      } catch {
        // never made
      }
    }
    try {
      run('nft', ['delete', 'table', 'bridge', 'qmfault']);
    } catch {
      // never made
    }
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    run('ip', ['link', 'set', 'lo', 'up']);
    // The path: two bridges, each with a tap of its own vde switch, the switches joined by wirefilter.
    for (const side of ['near', 'far']) {
      run('ip', ['link', 'add', `qm${side}`, 'type', 'bridge']);
      run('ip', ['link', 'set', `qm${side}`, 'up']);
      // In front: a switch reads commands from its standard input, which stays open.
      own(spawn('vde_switch', ['-s', join(dir, `${side}.switch`), '-t', `qmup-${side}`], { stdio: ['pipe', 'ignore', 'pipe'] }), `vde_switch ${side}`);
    }
    await until(() => ['near', 'far'].every((side) => existsSync(join(dir, `${side}.switch`, 'ctl'))), 'the vde switches');
    for (const side of ['near', 'far']) {
      await until(() => {
        try {
          run('ip', ['link', 'set', `qmup-${side}`, 'master', `qm${side}`, 'up']);
          return true;
        } catch {
          return false;
        }
      }, `the tap of the ${side} switch`);
    }
    const wire = join(dir, 'wire.mgmt');
    own(
      spawn('wirefilter', ['-v', `${join(dir, 'near.switch')}:${join(dir, 'far.switch')}`, '-M', wire], { stdio: ['pipe', 'ignore', 'pipe'] }),
      'wirefilter',
    );
    await until(() => existsSync(wire), 'wirefilter');
    run('nft', ['-f', '-'], 'table bridge qmfault {\n  chain forward {\n    type filter hook forward priority 0; policy accept;\n  }\n}\n');

    const ownNetns = readlinkSync('/proc/self/ns/net');
    let index = 0;
    for (const [name, side] of Object.entries(hosts)) {
      if (side !== 'near' && side !== 'far') throw new Error(`host ${name}: side is "near" or "far", not ${side}`);
      const number = FIRST_HOST + index++;
      const holder = own(spawn('unshare', ['--net', '--', 'sleep', 'infinity'], { stdio: ['ignore', 'ignore', 'pipe'] }), `the namespace of ${name}`);
      const nsPath = `/proc/${holder.pid}/ns/net`;
      await until(() => {
        try {
          return readlinkSync(nsPath) !== ownNetns;
        } catch {
          return false;
        }
      }, `the namespace of ${name}`);
      const port = `qmh${number}`;
      const address = `${SUBNET}.${number}`;
      run('ip', ['link', 'add', port, 'type', 'veth', 'peer', 'name', `qmv${number}`]);
      run('ip', ['link', 'set', `qmv${number}`, 'netns', String(holder.pid)]);
      run('ip', ['link', 'set', port, 'master', `qm${side}`, 'up']);
      const host = { name, side, address, port, nsPath, wrap: ['nsenter', `--net=${nsPath}`, '--'] };
      net.hosts[name] = host;
      const inside = (command, args, input) => run('nsenter', [`--net=${nsPath}`, '--', command, ...args], input);
      inside('ip', ['link', 'set', 'lo', 'up']);
      inside('ip', ['link', 'set', `qmv${number}`, 'name', 'eth0']);
      inside('ip', ['addr', 'add', `${address}/24`, 'dev', 'eth0']);
      inside('ip', ['link', 'set', 'eth0', 'up']);
      // Loopback addresses may leave through eth0 (after translation): forwarded ports need that.
      inside('sysctl', ['-qw', 'net.ipv4.conf.all.route_localnet=1', 'net.ipv4.conf.eth0.route_localnet=1', 'net.ipv6.conf.all.disable_ipv6=1']);
      inside(
        'nft',
        ['-f', '-'],
        [
          'table ip qmnat {',
          '  chain out { type nat hook output priority -100; policy accept; }',
          '  chain pre { type nat hook prerouting priority -100; policy accept; }',
          '  chain post {',
          '    type nat hook postrouting priority 100; policy accept;',
          '    oifname "eth0" ip saddr 127.0.0.0/8 masquerade',
          '  }',
          '}',
          '',
        ].join('\n'),
      );
      host.inside = inside;
    }
  } catch (error) {
    await close();
    throw error;
  }

  const hostOf = (name) => {
    const host = net.hosts[name];
    if (!host) throw new Error(`netfault: no host ${name}`);
    return host;
  };

  const applyFaults = () => {
    const rules = [];
    const cut = (port, percent) => {
      if (percent <= 0) return;
      const when = percent >= 100 ? '' : `numgen random mod 100 < ${Math.round(percent)} `;
      rules.push(`iifname "${port}" ${when}drop`, `oifname "${port}" ${when}drop`);
    };
    cut('qmup-near', net.faults.partition ? 100 : net.faults.loss);
    for (const [name, fault] of Object.entries(net.faults.hosts)) cut(hostOf(name).port, fault.partition ? 100 : fault.loss);
    run('nft', ['-f', '-'], ['flush chain bridge qmfault forward', ...rules.map((rule) => `add rule bridge qmfault forward ${rule}`), ''].join('\n'));
  };
  const faultOf = (host) => (net.faults.hosts[host] ??= { partition: false, loss: 0 });

  return {
    dir,
    /** The host's address on the network. */
    address: (name) => hostOf(name).address,
    /** The command prefix that runs a command in the host's namespace (for spawn). */
    wrap: (name) => [...hostOf(name).wrap],
    /** Starts `command` in the host's namespace (spawn's options). */
    spawn: (name, command, args = [], options = {}) => {
      const [first, ...rest] = hostOf(name).wrap;
      return spawn(first, [...rest, command, ...args], options);
    },
    /** Runs a command to its end in the host's namespace; answers its output. */
    exec: (name, command, args = []) => hostOf(name).inside(command, args),
    /** From now on 127.0.0.1:`port` in host `from` is 127.0.0.1:`port` in host `to`, over the network. */
    forward(from, port, to) {
      const target = hostOf(to);
      hostOf(from).inside('nft', ['add', 'rule', 'ip', 'qmnat', 'out', 'ip', 'daddr', '127.0.0.1', 'tcp', 'dport', String(port), 'dnat', 'to', `${target.address}:${port}`]);
      target.inside('nft', ['add', 'rule', 'ip', 'qmnat', 'pre', 'ip', 'daddr', target.address, 'tcp', 'dport', String(port), 'dnat', 'to', `127.0.0.1:${port}`]);
    },
    /** A port on the test's own loopback that leads to 127.0.0.1:`port` in the host, past every fault. */
    async reach(name, port) {
      const socket = join(dir, `reach-${name}-${port}.sock`);
      const relay = own(this.spawn(name, process.execPath, [RELAY, socket, String(port)], { stdio: ['ignore', 'pipe', 'pipe'] }), `the relay to ${name}:${port}`);
      await new Promise((resolve, reject) => {
        relay.stdout.once('data', resolve);
        relay.once('exit', () => reject(new Error(`the relay to ${name}:${port} did not start`)));
      });
      const server = createServer((outer) => {
        const inner = connect(socket);
        outer.pipe(inner).pipe(outer);
        const end = () => {
          outer.destroy();
          inner.destroy();
        };
        outer.on('error', end).on('close', end);
        inner.on('error', end).on('close', end);
      });
      relays.push(server);
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      return server.address().port;
    },
    /** What the program, chat server and media server starters take as `netns` to start in the host. */
    netns(name) {
      return { wrap: this.wrap(name), reach: (port) => this.reach(name, port) };
    },
    /** Cuts the path (no host given) or one host's link, or mends it. */
    partition(on, { host } = {}) {
      if (host) faultOf(host).partition = on;
      else net.faults.partition = on;
      applyFaults();
    },
    /** Drops `percent` of the packets each way on the path (or one host's link). */
    loss(percent, { host } = {}) {
      if (host) faultOf(host).loss = percent;
      else net.faults.loss = percent;
      applyFaults();
    },
    /** Delays every packet on the path by `ms` ± `jitterMs` each way (so the round trip is twice that). */
    async delay(ms, jitterMs = 0) {
      await wireCommand(join(dir, 'wire.mgmt'), `delay ${Math.round(ms)}+${Math.round(jitterMs)}`);
    },
    /** Takes the host's link down (the system there reports no network) or brings it back. */
    offline(name, on) {
      hostOf(name).inside('ip', ['link', 'set', 'eth0', on ? 'down' : 'up']);
    },
    /** A copy of the media server's configuration that announces the host's address. */
    mediaConfig(name, source) {
      const text = readFileSync(source, 'utf8').replace(/^(\s*node_ip:\s*).*$/m, `$1${hostOf(name).address}`);
      const file = join(dir, `media-${name}.yaml`);
      writeFileSync(file, text);
      return file;
    },
    close,
  };
}
