import { describe, expect, it } from 'vitest';
import type { Channel } from '../core/store-types';
import { acrossBlock, canStartCall, dmNote } from './dm-standing';

const ME = '1';
const PEER = '2';
const dm: Channel = { id: '30', kind: 'dm', memberIds: [ME, PEER] };
const group: Channel = { id: '31', kind: 'group_dm', memberIds: [ME, PEER, '3'] };

function standing(kind?: string, blockedBy: Record<string, true> = {}) {
  return {
    blockedBy,
    relation: (userId: string) => (userId === PEER && kind ? { userId, kind, user: { id: PEER } } : undefined),
    dmPeer: (channel: Channel) => (channel.kind === 'dm' ? channel.memberIds?.find((id) => id !== ME) : undefined),
  };
}

describe('a conversation by relationship', () => {
  it.each([
    ['friend', null, true],
    ['blocked', { key: 'dm.blockedNote' }, false],
    ['pending_out', { key: 'dm.pendingNote' }, false],
    ['pending_in', { key: 'dm.notFriendsNote', peerId: PEER, action: 'friends.accept' }, false],
    [undefined, { key: 'dm.notFriendsNote', peerId: PEER, action: 'user.addFriend' }, false],
  ])('with a peer of relation %s', (kind, note, callable) => {
    expect(dmNote(standing(kind), dm)).toEqual(note);
    expect(canStartCall(standing(kind), dm, null)).toBe(callable);
  });

  it('a peer whose block refused me gets a note that names it and offers nothing, and no messages', () => {
    expect(dmNote(standing(undefined, { [PEER]: true }), dm)).toEqual({ key: 'dm.blockedByNote' });
    expect([undefined, 'blocked', 'friend'].map((kind) => acrossBlock(standing(kind), dm))).toEqual([false, true, false]);
    expect(acrossBlock(standing(undefined, { [PEER]: true }), dm)).toBe(true);
    expect(canStartCall(standing(undefined, { [PEER]: true }), dm, null)).toBe(false);
    expect(acrossBlock(standing('blocked'), group)).toBe(false);
  });

  it('a group has no note and can be called whoever is in it, but not from inside its call', () => {
    expect(dmNote(standing('blocked'), group)).toBeNull();
    expect(canStartCall(standing(undefined), group, null)).toBe(true);
    expect(canStartCall(standing(undefined), group, group.id)).toBe(false);
    expect(canStartCall(standing('friend'), dm, dm.id)).toBe(false);
    expect(canStartCall(standing('friend'), dm, '99')).toBe(true);
  });
});
