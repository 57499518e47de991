import { afterEach, describe, expect, it, vi } from 'vitest';
import { PERM, type SpaceLike } from '../chat/channelRules';
import { createSpaceRules } from '../chat/spaceRules';
import { memberEntry, spaceLike } from '../chat/page-rules';
import type { RestClient } from '../core/rest';
import { AppStore } from '../core/store.svelte';
import { own } from '../core/store-types';
import { readyPayload } from '../nav/fixtures/ready';
import { confirmer, createInvite, DEFAULT_INVITE, iconProblem, nameConfirmed, revokeInvite } from './admin-actions';
import { channelForm, channelTabs, createBody, editBody, overridesExact } from './channel-form';
import { memberMenu } from './member-menu';
import { InexactPermissions, RolePermissions } from './role-permissions.svelte';
import { takeOver } from './server-spaces';

const space: SpaceLike = { id: '1', roles: [{ id: '70', name: 'Mods', position: 1, permissions: 0 }] };
const everyoneDeny = { roleId: '1', allow: 0, deny: PERM.send };
const modsAllow = { roleId: '70', allow: PERM.send, deny: 0 };
const deletedRole = { roleId: '99', allow: PERM.view, deny: 0 };

function signedIn(over: Record<string, unknown> = {}) {
  const rest = { get: vi.fn(async (): Promise<unknown> => []), post: vi.fn(async () => ({})), put: vi.fn(async () => undefined), del: vi.fn(async () => undefined), request: vi.fn(async () => undefined), url: (a: string) => a };
  const store = new AppStore({ rest: rest as unknown as RestClient, inShell: false });
  store.dispatch('ready', readyPayload(over));
  const rules = createSpaceRules({
    space: (id) => spaceLike(own(store.spaces, id)),
    me: () => store.me,
    member: (id, userId) => {
      const member = own(store.members, id)?.find((m) => m.userId === userId);
      return member ? memberEntry(member) : undefined;
    },
    invitePolicy: () => 'members',
    translate: (key) => key,
  });
  return { store, rest, rules };
}

afterEach(() => vi.restoreAllMocks());

describe('channel bodies', () => {
  const form = (fields: Partial<ReturnType<typeof channelForm>>) => ({ ...channelForm(null, 'text', null, 'speech'), ...fields });
  const cases: [string, ReturnType<typeof channelForm>, 'create' | 'edit', Record<string, unknown>][] = [
    ['a new category: no topic, no parent, no kind fields', form({ type: 'category', name: ' Games ', topic: 'ignored', parentId: '10' }), 'create', { kind: 'category', name: 'Games', topic: '', userLimit: 0 }],
    [
      'a new voice channel in away mode',
      form({ type: 'voice', name: 'AFK', parentId: '10', userLimit: 5, away: true, awayAfter: 15, audio: 'music', icon: 'mic' }),
      'create',
      { kind: 'voice', name: 'AFK', topic: '', userLimit: 5, parentId: '10', mode: 'away', awayAfter: 15, audio: 'music', icon: 'mic', overrides: [] },
    ],
    [
      'an open voice channel sends awayAfter 0',
      form({ type: 'voice', name: 'Talk', away: false, awayAfter: 15 }),
      'create',
      { kind: 'voice', name: 'Talk', topic: '', userLimit: 0, mode: 'open', awayAfter: 0, audio: 'speech', icon: '', overrides: [] },
    ],
    [
      'editing a text channel without category: parent "0", the override of a deleted role left out',
      form({ name: 'general', topic: 'Hi', slowmode: 30, overrides: [everyoneDeny, deletedRole, modsAllow] }),
      'edit',
      { name: 'general', topic: 'Hi', parentId: '0', slowmode: 30, icon: '', overrides: [everyoneDeny, modsAllow] },
    ],
    ['editing a category sends only its name', form({ type: 'category', name: 'Games' }), 'edit', { name: 'Games' }],
  ];
  for (const [name, value, mode, expected] of cases) {
    it(name, () => expect((mode === 'create' ? createBody : editBody)(value, space)).toEqual(expected));
  }

  it('offers the tabs of the kind: no permissions tab in away voice channels or without manageRoles', () => {
    const tabs = [
      channelTabs({ type: 'text', away: false }, true),
      channelTabs({ type: 'voice', away: false }, true),
      channelTabs({ type: 'voice', away: true }, true),
      channelTabs({ type: 'text', away: false }, false),
      channelTabs({ type: 'category', away: false }, true),
    ];
    expect(tabs).toEqual([['general', 'perms'], ['general', 'audio', 'perms'], ['general', 'audio'], ['general'], []]);
  });
});

describe('channel overrides sent back', () => {
  it.each([
    ['sets with bits above 32', [{ roleId: '1', allow: 2 ** 40 + 8192, deny: 2 ** 31 }], true],
    ['an allow set beyond exact integers', [{ roleId: '1', allow: 2 ** 53 + 16, deny: 0 }], false],
    ['a negative deny set', [{ roleId: '1', allow: 0, deny: -1 }], false],
  ])('%s: exact %s', (_, overrides, exact) => {
    expect(overridesExact(overrides)).toBe(exact);
  });
});

describe('role permission switches', () => {
  it('sends each patch only after the previous answer, showing the new bits at once', async () => {
    const answers: (() => void)[] = [];
    const send = vi.fn(() => new Promise<void>((resolve) => answers.push(resolve)));
    const editor = new RolePermissions(send, String);
    const done = [PERM.send, PERM.attach, PERM.react].map((bit) => editor.toggle('70', 0, bit, true));
    expect(editor.shown('70', 0)).toBe(57344);
    for (const expected of [8192, 24576, 57344]) {
      await vi.waitFor(() => expect(send).toHaveBeenLastCalledWith('70', expected));
      expect(send).toHaveBeenCalledTimes(answers.length);
      answers.at(-1)?.();
    }
    await Promise.all(done);
    expect(editor.pending).toEqual({});
    expect(editor.shown('70', 57344)).toBe(57344);
  });

  it('reports a failure once, as it came, and keeps the chain going', async () => {
    const refusal = new Error('invalid_permissions');
    const send = vi.fn().mockRejectedValueOnce(refusal).mockResolvedValue(undefined);
    const failed = vi.fn();
    const editor = new RolePermissions(send, failed);
    void editor.toggle('70', 0, PERM.send, true);
    await editor.toggle('70', 0, PERM.attach, true);
    expect(send.mock.calls).toEqual([['70', 8192], ['70', 24576]]);
    expect(failed.mock.calls).toEqual([[refusal]]);
  });

  // Bits this client does not know, at and above bit 31, come back as they were.
  it.each([
    ['2^31 + 16, Ban on', 2 ** 31 + 16, true, 2 ** 31 + 48],
    ['2^33 + 16, Ban on', 2 ** 33 + 16, true, 2 ** 33 + 48],
    ['2^52 + 48, Ban off', 2 ** 52 + 48, false, 2 ** 52 + 16],
    ['2^53 − 1, Ban off', 2 ** 53 - 1, false, 2 ** 53 - 33],
    ['2^53 + 16, Ban on', 2 ** 53 + 16, true, null],
    ['2^64, Ban on', 2 ** 64, true, null],
  ])('a role holding %s sends %s', async (_, stored, on, sent) => {
    const send = vi.fn(async () => undefined);
    const failed = vi.fn();
    await new RolePermissions(send, failed).toggle('70', stored, PERM.ban, on);
    expect(send.mock.calls).toEqual(sent === null ? [] : [['70', sent]]);
    expect(failed.mock.calls.map(([error]) => error instanceof InexactPermissions)).toEqual(sent === null ? [true] : []);
  });

});

describe('space settings checks', () => {
  it('deletes only with the name typed exactly', () => {
    expect([nameConfirmed('team', 'Team'), nameConfirmed('Team ', 'Team'), nameConfirmed('Team', 'Team')]).toEqual([false, false, true]);
  });

  it('sends a picture of 5 242 880 bytes and refuses one byte more', () => {
    expect([iconProblem({ size: 5_242_880 }), iconProblem({ size: 5_242_881 })]).toEqual([null, 'account.avatarTooLarge']);
  });

  it('creates an invite for one day and unlimited uses by default, and revokes by the encoded code', async () => {
    const { store, rest } = signedIn();
    await createInvite(store, '1', DEFAULT_INVITE);
    await revokeInvite(store, 'a/b c');
    expect(rest.post).toHaveBeenCalledWith('/spaces/1/invites', { maxAgeSeconds: 86400, maxUses: 0 });
    expect(rest.del).toHaveBeenCalledWith('/invites/a%2Fb%20c');
  });
});

describe('member menu', () => {
  // In Yard Sale (owned by Bob) I hold "Mods" (kick, ban, manage roles) at position 2.
  const yard = (bobRoles: string[], cleoRoles: string[]) => {
    const roles = [
      { id: '80', name: 'Mods', position: 2, permissions: PERM.kick | PERM.ban | PERM.manageRoles },
      { id: '81', name: 'Helpers', position: 1, permissions: 0 },
    ];
    const setup = signedIn();
    setup.store.dispatch('space_roles', { spaceId: '2', roles, everyonePerms: PERM.view });
    setup.store.dispatch('member_update', { spaceId: '2', userId: '5', roleIds: ['80'] });
    setup.store.members['2'] = [
      { userId: '5', roleIds: ['80'] },
      { userId: '6', roleIds: bobRoles },
      { userId: '7', roleIds: cleoRoles },
    ];
    return setup;
  };
  const labels = (items: ReturnType<typeof memberMenu>) => items.map((i) => ('label' in i ? i.label : 'heading' in i ? `# ${i.heading}` : '---'));

  it('is empty for a member at my own rank, and offers roles below me, kick and ban for one below', () => {
    const { store, rules } = yard([], ['80']);
    expect(memberMenu(store, rules, '2', '7')).toEqual([]);
    store.members['2'][2].roleIds = ['81'];
    expect(labels(memberMenu(store, rules, '2', '7'))).toEqual(['---', '# Roles', 'Helpers', '---', 'Remove from space', 'Ban']);
  });

  it('lets the owner transfer ownership, never to the owner; unchecking a held role removes it', async () => {
    const { store, rules, rest } = signedIn();
    store.members['1'] = [{ userId: '5' }, { userId: '6', roleIds: ['70'] }];
    store.dispatch('space_roles', { spaceId: '1', roles: [{ id: '70', name: 'Mods', position: 1, permissions: 0 }], everyonePerms: 0 });
    const items = memberMenu(store, rules, '1', '6');
    expect(labels(items)).toEqual(['---', '# Roles', 'Mods', '---', 'Make owner', '---', 'Remove from space', 'Ban']);
    const role = items[2] as { checked: boolean; action: () => void };
    expect(role.checked).toBe(true);
    role.action();
    await vi.waitFor(() => expect(rest.del).toHaveBeenCalledWith('/spaces/1/members/6/roles/70'));
    vi.spyOn(confirmer, 'ask').mockReturnValue(true);
    (items[4] as { action: () => void }).action();
    await vi.waitFor(() => expect(rest.post).toHaveBeenCalledWith('/spaces/1/owner', { userId: '6' }));
  });
});

describe('taking over a space', () => {
  it('joins first when I am not a member, then makes me the owner', async () => {
    const { store, rest } = signedIn();
    const entry = { id: '3', name: 'Far', iconUrl: null, ownerId: '6', owner: null, memberCount: 1 };
    await takeOver(store, { ...entry, member: false });
    await takeOver(store, { ...entry, member: true });
    expect(rest.post.mock.calls).toEqual([
      ['/admin/spaces/3/join', {}],
      ['/admin/spaces/3/owner', { userId: '5' }],
      ['/admin/spaces/3/owner', { userId: '5' }],
    ]);
  });
});
