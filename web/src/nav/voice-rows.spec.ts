import { describe, expect, it, vi } from 'vitest';
import type { RestClient } from '../core/rest';
import { AppStore } from '../core/store.svelte';
import { readyPayload } from './fixtures/ready';
import { connectedHere, voiceClick, voiceRows } from './voice-rows';

function withVoice(voiceStates: unknown[]) {
  const rest = { get: vi.fn(async () => []), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.dispatch('ready', readyPayload({ voiceStates }));
  return store;
}

describe('voice channel rows', () => {
  it('shows each member of the channel by name with their flags, "?" for someone unknown', () => {
    const store = withVoice([
      { userId: '6', channelId: '13', muted: true, serverMuted: true, streaming: true },
      { userId: '404', channelId: '13', deafened: true },
      { userId: '5', channelId: '13', watching: ['6'] },
      { userId: '7', channelId: '42' },
    ]);
    const rows = voiceRows(store, '13').map(({ userId, name, muted, deafened, serverMuted, streaming, watched }) => ({
      userId,
      name,
      flags: [muted && 'muted', deafened && 'deafened', serverMuted && 'server', streaming && 'live', watched && 'watched'].filter(Boolean),
    }));
    expect(rows).toEqual([
      { userId: '404', name: '?', flags: ['deafened'] },
      { userId: '6', name: 'Bob', flags: ['muted', 'server', 'live', 'watched'] },
      { userId: '5', name: 'Mia Meyer', flags: [] },
    ]);
  });

  it.each([
    ['in the channel and watching a stream', [{ userId: '5', channelId: '13', watching: ['6'] }], true, 'stream'],
    ['in the channel, watching nothing', [{ userId: '5', channelId: '13', watching: [] }], true, 'join'],
    ['watching, but in another channel', [{ userId: '5', channelId: '42', watching: ['6'] }], true, 'join'],
    ['not in voice and not allowed', [], false, 'locked'],
  ])('a click when %s: %s', (_, states, mayConnect, action) => {
    const store = withVoice(states);
    expect(voiceClick(store, store.channels['13'], mayConnect)).toBe(action);
  });

  it.each([
    ['the server has me there and this page is in the call', '13', true],
    ['the server has me there, but this page is in no call (a failed join, an earlier run)', null, false],
    ['this page is in another call', '42', false],
  ])('shows me connected when %s: %s', (_, callChannel, want) => {
    const store = withVoice([{ userId: '5', channelId: '13' }]);
    expect(connectedHere(store, '13', callChannel)).toBe(want);
  });
});
