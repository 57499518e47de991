import { describe, expect, it, vi } from 'vitest';
import { PERM } from '../chat/channelRules';
import { rules } from '../chat/page-rules';
import { store } from '../core/store.svelte';
import { readyPayload } from '../nav/fixtures/ready';
import { adminSheet, closeIfGone, openSheet } from './admin-sheet.svelte';
import { membersByRank, roleRows, settingsTabs } from './settings-lists';
import { triStep } from './tri-state';

function ready() {
  vi.spyOn(store.deps.rest, 'get').mockResolvedValue([]);
  store.dispatch('ready', readyPayload());
  const roles = [
    { id: '80', name: 'Mods', position: 3, permissions: PERM.manageRoles | PERM.ban },
    { id: '81', name: 'Helpers', position: 2, permissions: 0 },
    { id: '82', name: 'Guests', position: 1, permissions: 0 },
  ];
  store.dispatch('space_roles', { spaceId: '2', roles, everyonePerms: PERM.view });
  store.dispatch('member_update', { spaceId: '2', userId: '5', roleIds: ['81'] });
  store.members['2'] = [
    { userId: '5', roleIds: ['81'] },
    { userId: '6', roleIds: [] },
    { userId: '7', roleIds: ['80'] },
  ];
}

describe('space settings lists', () => {
  it('offers the tabs my rights allow: members always, bans with ban', () => {
    ready();
    expect(settingsTabs(rules, '2')).toEqual(['members']);
    store.dispatch('member_update', { spaceId: '2', userId: '5', roleIds: ['80'] });
    expect(settingsTabs(rules, '2')).toEqual(['roles', 'members', 'bans']);
    expect(settingsTabs(rules, '1')).toEqual(['general', 'roles', 'members', 'bans']);
  });

  it('sorts members by rank, owner first, then by name', () => {
    ready();
    // Bob (6) owns Yard Sale; Cleo holds Mods above my Helpers.
    expect(membersByRank(store, rules, '2', 'en').map((row) => row.member.userId)).toEqual(['6', '7', '5']);
  });

  it('lets me move only roles below me, and up only below my own position', () => {
    ready();
    store.dispatch('member_update', { spaceId: '2', userId: '5', roleIds: ['80'] });
    const rows = roleRows(store, rules, '2', store.spaces['2'].roles as never);
    expect(rows.map((r) => [r.role.name, r.holders, r.manageable, r.canMoveUp, r.canMoveDown])).toEqual([
      ['Mods', 2, false, false, false],
      ['Helpers', 0, true, false, true],
      ['Guests', 0, true, true, false],
    ]);
  });
});

describe('admin sheet', () => {
  it('closes when its space leaves the store', () => {
    ready();
    openSheet({ kind: 'settings', spaceId: '2', tab: 'members' });
    closeIfGone(store);
    expect(adminSheet.current?.spaceId).toBe('2');
    store.dispatch('space_delete', { id: '2' });
    closeIfGone(store);
    expect(adminSheet.current).toBeNull();
  });
});

describe('three-way control keys', () => {
  const cases: [string, 'deny' | 'inherit' | 'allow', string | null][] = [
    ['ArrowRight', 'inherit', 'allow'],
    ['ArrowDown', 'allow', 'allow'],
    ['ArrowLeft', 'inherit', 'deny'],
    ['ArrowUp', 'deny', 'deny'],
    ['Enter', 'deny', null],
  ];
  for (const [key, from, to] of cases) it(`${key} from ${from}`, () => expect(triStep(key, from)).toBe(to));
});
