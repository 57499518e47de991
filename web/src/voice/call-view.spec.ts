import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from '../core/store.svelte';
import { appStore } from '../layout/app-store.svelte';
import { NO_CALL_VOICE } from './call-voice';
import type { CallStore } from './call-store.svelte';
import { callBar, incomingCards, type CallView } from './call-view';
import IncomingCalls from './IncomingCalls.svelte';

const ring = (channelId: string, fromUserId = '2') => ({ channelId, fromUserId, expiresAt: 0 });

function fill(store: AppStore) {
  store.me = { id: '1', displayName: 'Me' };
  store.users = { '2': { id: '2', displayName: 'Ann' }, '3': { id: '3', displayName: 'Bob' } };
  store.channels = {
    '300': { id: '300', kind: 'dm', memberIds: ['1', '2'] },
    '301': { id: '301', kind: 'group_dm', name: 'Crew', memberIds: ['1', '2', '3'] },
  };
  store.voiceStates = {};
  store.channelId = null;
}

let store: AppStore;
beforeEach(() => {
  store = new AppStore();
  fill(store);
});

describe('call bar', () => {
  const inVoice = { ...NO_CALL_VOICE, channelId: () => '300' };
  it.each([
    ['nothing going on', {}, null, [], NO_CALL_VOICE, null],
    ['a ring for me', { '300': ring('300') }, null, [], NO_CALL_VOICE, ['call.incoming', 'answer']],
    ['me ringing the other', {}, '300', ['1'], inVoice, ['call.ringing', 'leave']],
    ['me in the call', {}, null, ['1', '2'], inVoice, ['call.inCall', 'leave']],
    ['a ring while I am already in', { '300': ring('300') }, null, ['1'], inVoice, ['call.inCall', 'leave']],
    ['others in a call without me', {}, null, ['2'], NO_CALL_VOICE, ['call.running', 'join']],
  ])('with %s', (_, incoming, outgoing, members, voice, expected) => {
    for (const id of members) store.voiceStates[id] = { userId: id, channelId: '300' };
    const bar = callBar(store, { incoming, outgoing } as CallView, voice, '300');
    expect(bar && [bar.label, bar.action]).toEqual(expected);
    if (bar) expect(bar.members.map((m) => m.userId)).toEqual(members);
  });
});

describe('incoming-call cards', () => {
  it('lists each ring except the channel on screen, named by caller or group', () => {
    store.channelId = '300';
    const calls = { incoming: { '300': ring('300'), '301': ring('301', '3'), '302': ring('302', '9') }, outgoing: null };
    expect(incomingCards(store, calls)).toEqual([
      { channelId: '301', fromUserId: '3', name: 'Crew' },
      { channelId: '302', fromUserId: '9', name: '?' },
    ]);
  });
});

describe('IncomingCalls', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('answers and declines from its card and opens the call from the name', async () => {
    fill(appStore);
    const calls = { incoming: { '300': ring('300') }, outgoing: null, accept: vi.fn(), decline: vi.fn() };
    render(IncomingCalls, { calls: calls as unknown as CallStore });
    const region = screen.getByRole('alert', { name: 'Incoming call …' });
    expect(region.textContent).toContain('Ann');
    await fireEvent.click(screen.getByRole('button', { name: 'Accept' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Decline' }));
    expect([calls.accept.mock.calls, calls.decline.mock.calls]).toEqual([[['300']], [['300']]]);
    await fireEvent.click(screen.getByText('Ann'));
    expect(appStore.channelId).toBe('300');
  });
});
