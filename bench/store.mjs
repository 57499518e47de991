// The page's state store under load: one "ready" with 200 spaces, 5,000 channels and 20,000 users,
// then 100,000 mixed gateway events. Prints events per second and the heap afterwards; never fails.
// Run: node --expose-gc bench/store.mjs   (after `npm ci` in web/)
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { seededRandom } from './lib/random.mjs';
import { figure } from './lib/load.mjs';

const web = new URL('../web/', import.meta.url);
const require = createRequire(new URL('package.json', web));
const esbuild = require('esbuild');
const { compileModule } = require('svelte/compiler');

// Rune modules (.svelte.ts) go through the Svelte compiler after their types are stripped, as in the page build.
const runes = {
  name: 'svelte-runes',
  setup(build) {
    build.onLoad({ filter: /\.svelte\.ts$/ }, async ({ path }) => {
      const { code } = await esbuild.transform(await readFile(path, 'utf8'), { loader: 'ts' });
      return { contents: compileModule(code, { filename: path, generate: 'client' }).js.code, loader: 'js', resolveDir: fileURLToPath(new URL('.', `file://${path}`)) };
    });
  },
};

const built = await esbuild.build({
  stdin: {
    contents: `export { AppStore } from ${JSON.stringify(fileURLToPath(new URL('src/core/store.svelte.ts', web)))};
      export { watchRail } from ${JSON.stringify(fileURLToPath(new URL('./lib/rail-watch.svelte.ts', import.meta.url)))};`,
    resolveDir: fileURLToPath(web),
  },
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  mainFields: ['module', 'main'],
  // The client's runtime, as in the page: the server's has no effects to flush.
  conditions: ['browser', 'default'],
  nodePaths: [fileURLToPath(new URL('node_modules', web))],
  plugins: [runes],
  write: false,
  logLevel: 'error',
});
const { AppStore, watchRail } = await import('data:text/javascript,' + encodeURIComponent(built.outputFiles[0].text));

// ---- deterministic data ----
const random = seededRandom();
const below = (n) => Math.floor(random() * n);
let next = 100_000_000_000_000_000n;
const newId = () => String(++next);

const SPACES = 200;
const CHANNELS = 5000;
const USERS = 20_000;
const EVENTS = 100_000;

const me = { id: newId(), username: 'me', displayName: 'Me', status: 'online' };
const users = Array.from({ length: USERS }, (_, i) => ({ id: newId(), username: `user${i}`, displayName: `User ${i}`, avatarUrl: null }));
const spaces = Array.from({ length: SPACES }, (_, i) => ({ id: newId(), name: `Space ${i}`, ownerId: users[i].id, roles: [], everyonePerms: 0, role: 'member', roleIds: [] }));
const channels = Array.from({ length: CHANNELS }, (_, i) => ({
  id: newId(),
  kind: i % 10 === 9 ? 'voice' : 'text',
  spaceId: spaces[i % SPACES].id,
  name: `channel-${i}`,
  topic: '',
  position: Math.floor(i / SPACES),
  parentId: null,
  lastMessageId: null,
}));
const textChannels = channels.filter((c) => c.kind === 'text');
const voiceChannels = channels.filter((c) => c.kind === 'voice');
const dms = Array.from({ length: 100 }, (_, i) => ({ id: newId(), kind: i % 5 === 0 ? 'group_dm' : 'dm', memberIds: [me.id, users[i].id, users[i + 1].id].slice(0, i % 5 === 0 ? 3 : 2) }));
const ready = {
  sessionId: 'bench',
  user: me,
  deviceId: newId(),
  spaces,
  channels,
  dms,
  users,
  readStates: textChannels.slice(0, 2000).map((c) => ({ channelId: c.id, lastReadId: '0', mentionCount: 0 })),
  presences: users.slice(0, 5000).map((u) => ({ userId: u.id, status: 'online', statusText: '' })),
  voiceStates: users.slice(0, 300).map((u, i) => ({ userId: u.id, channelId: voiceChannels[i % voiceChannels.length].id, muted: false })),
  agents: users.slice(0, 50).map((u) => ({ userId: u.id, sessions: [{ id: 's', cli: 'claude', state: 'working' }] })),
  relationships: users.slice(0, 200).map((u) => ({ userId: u.id, kind: 'friend', user: u })),
  settings: { notify: Object.fromEntries(spaces.slice(0, 20).map((s) => [s.id, { level: 'all' }])) },
  limits: { messageChars: 4000, uploadBytes: 209_715_200, spaceRoles: 25, invites: 'members' },
  minClientVersion: null,
  pendingRotations: [],
};

const STATUSES = ['online', 'idle', 'dnd', 'offline'];
const MIX = [
  [50, () => ['message_create', { id: newId(), channelId: pickChannel().id, authorId: users[below(USERS)].id, content: 'hello there', mentions: random() < 0.1 ? [me.id] : [], mentionsEveryone: false, nonce: null }]],
  [15, () => ['presence_update', { userId: users[below(USERS)].id, status: STATUSES[below(4)], statusText: '' }]],
  [10, () => ['typing_start', { channelId: pickChannel().id, userId: users[below(USERS)].id }]],
  [6, () => ['voice_state_update', { userId: users[below(2000)].id, channelId: random() < 0.7 ? voiceChannels[below(voiceChannels.length)].id : null, muted: random() < 0.5, deafened: false }]],
  [6, () => ['read_state_update', { channelId: pickChannel().id, lastReadId: newId(), mentionCount: 0 }]],
  [4, () => ['user_update', { id: users[below(USERS)].id, displayName: `Renamed ${below(1000)}` }]],
  [3, () => {
    const c = textChannels[below(textChannels.length)];
    return ['channel_update', { id: c.id, kind: c.kind, spaceId: c.spaceId, name: `${c.name}-x`, position: c.position, topic: 'changed' }];
  }],
  [3, () => ['agent_status_update', { userId: users[below(200)].id, sessions: random() < 0.5 ? [] : [{ id: 's', cli: 'codex', state: 'idle' }] }]],
  [2, () => ['member_update', { spaceId: spaces[below(SPACES)].id, userId: users[below(USERS)].id, role: 'member', roleIds: [] }]],
  [1, () => ['relationship_update', { userId: users[below(USERS)].id, kind: random() < 0.5 ? 'friend' : 'none', user: users[below(USERS)] }]],
];
const pickChannel = () => (random() < 0.9 ? textChannels[below(textChannels.length)] : dms[below(dms.length)]);
const total = MIX.reduce((sum, [weight]) => sum + weight, 0);
function event() {
  let roll = random() * total;
  for (const [weight, make] of MIX) if ((roll -= weight) < 0) return make();
  return MIX[0][1]();
}
const events = Array.from({ length: EVENTS }, event);

// ---- the run ----
const rest = { base: 'http://127.0.0.1:1', token: null, cookieSession: false, onUnauthorized: null, get: async () => [], post: async () => ({}), put: async () => undefined, del: async () => undefined };
const quietGateway = () => ({ start() {}, stop() {}, nudge() {}, send() {} });
const store = new AppStore({ rest, inShell: false, gateway: quietGateway, log: () => {} });
let heard = 0;
store.on(() => heard++);
store.useServer('http://127.0.0.1:1');
store.startSession({ server: 'http://127.0.0.1:1', token: 'bench' });

const heap = () => {
  globalThis.gc?.();
  return process.memoryUsage().heapUsed / 1_048_576;
};
const heapBefore = heap();
let t0 = performance.now();
store.dispatch('ready', ready);
const readyMs = performance.now() - t0;

const ROUNDS = 3;
const rates = [];
for (let round = 0; round < ROUNDS; round++) {
  t0 = performance.now();
  for (const [op, data] of events) store.dispatch(op, data);
  rates.push(EVENTS / ((performance.now() - t0) / 1000));
}
const heapAfter = heap();
// The unread flag is derived over every channel; it is recomputed after each change it read.
const unreadTimes = [];
let anyUnread;
for (let i = 0; i < 20; i++) {
  store.dispatch('read_state_update', { channelId: textChannels[i].id, lastReadId: newId(), mentionCount: 0 });
  const start = performance.now();
  anyUnread = store.anyUnread;
  unreadTimes.push(performance.now() - start);
}
unreadTimes.sort((a, b) => a - b);
const unreadMs = unreadTimes[10];

const fmt = (n) => Math.round(n).toLocaleString('en');
figure(`ready (200 spaces, 5,000 channels, 20,000 users): ${readyMs.toFixed(1)} ms`);
figure(`events per second over ${fmt(EVENTS)} mixed events, ${ROUNDS} rounds: ${rates.map(fmt).join(', ')} (best ${fmt(Math.max(...rates))}; target 50,000, ratio ${(Math.max(...rates) / 50_000).toFixed(1)}×)`);
figure(`heap: ${heapBefore.toFixed(1)} MiB before ready, ${heapAfter.toFixed(1)} MiB after the events${globalThis.gc ? '' : ' (run with --expose-gc for settled figures)'}`);
figure(`anyUnread over ${fmt(Object.keys(store.channels).length)} channels: ${anyUnread} in ${unreadMs.toFixed(2)} ms (median of 20 recomputes, slowest ${unreadTimes.at(-1).toFixed(1)} ms); listener calls ${fmt(heard)}`);

// ---- many spaces: a channel switch and every space button's marker, as the rail reads them ----
// One switch must cost about the same whatever the number of spaces (target: 160 spaces within
// 1.5 × one space).
function spacesWorld(count) {
  const spaceList = Array.from({ length: count }, (_, i) => ({ id: newId(), name: `Space ${i}`, ownerId: me.id, roles: [], everyonePerms: 0, role: 'member', roleIds: [] }));
  const channelList = spaceList.flatMap((space) =>
    Array.from({ length: 10 }, (_, i) => ({ id: newId(), kind: i === 9 ? 'voice' : 'text', spaceId: space.id, name: `c${i}`, position: i, parentId: null, lastMessageId: newId() })),
  );
  const read = channelList.filter((_, i) => i % 3 !== 0).map((c) => ({ channelId: c.id, lastReadId: c.lastMessageId, mentionCount: below(3) }));
  return { spaceList, channelList, ready: { ...ready, spaces: spaceList, channels: channelList, dms: dms.slice(0, 20), readStates: read, settings: {} } };
}

function switchCost(count) {
  const { spaceList, channelList, ready: payload } = spacesWorld(count);
  const many = new AppStore({ rest, inShell: false, gateway: quietGateway, log: () => {} });
  many.useServer('http://127.0.0.1:1');
  many.startSession({ server: 'http://127.0.0.1:1', token: 'bench' });
  let start = performance.now();
  many.dispatch('ready', payload);
  const readyAt = performance.now() - start;
  const own = channelList.filter((c) => c.spaceId === spaceList[0].id && c.kind === 'text');
  many.focused = true;
  const rail = watchRail(many, spaceList.map((space) => space.id));
  const times = [];
  for (let i = 0; i < 200; i++) {
    start = performance.now();
    many.selectChannel(own[i % own.length].id);
    rail.flush();
    times.push(performance.now() - start);
  }
  rail.stop();
  times.sort((a, b) => a - b);
  return { readyAt, median: times[100] };
}

const switches = [1, 40, 160].map((count) => ({ count, ...switchCost(count) }));
for (const { count, readyAt, median } of switches) {
  figure(`switch with ${count} space(s) of 10 channels: ${(median * 1000).toFixed(0)} µs (median of 200, with a marker per space watching), ${(median / switches[0].median).toFixed(2)} × one space; ready ${readyAt.toFixed(1)} ms`);
}
