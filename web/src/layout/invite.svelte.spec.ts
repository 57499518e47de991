import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import type { ServerInfo } from '../core/server-address';
import type { LayoutStore } from './app-store.svelte';
import { confirmSwitch, join, openInviteLink, switchDialog } from './invite.svelte';

function fakeStore(phase: LayoutStore['phase'], server = 'https://here.example'): LayoutStore {
  const calls: string[] = [];
  return {
    phase,
    server,
    pendingInvite: null,
    calls,
    useServer: vi.fn((origin: string, name?: string) => calls.push(`use ${origin} ${name}`)),
    switchServer: vi.fn(async (origin: string) => {
      calls.push(`switch ${origin}`);
    }),
  } as unknown as LayoutStore;
}

const info: ServerInfo = { name: 'There', version: '1', signup: 'invite' };
const deferred = <T>() => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
};

describe('openInviteLink', () => {
  beforeEach(() => {
    Object.assign(join, { open: false, code: '' });
    Object.assign(switchDialog, { open: false, origin: '', link: '', info: null, error: null });
  });

  it('keeps a link that arrives before sign-in as the pending invite', () => {
    const store = fakeStore('auth');
    const probe = vi.fn();
    openInviteLink('quillmarch://invite/other.example/abcdefgh', store, probe);
    expect(store.pendingInvite).toBe('quillmarch://invite/other.example/abcdefgh');
    expect(probe).not.toHaveBeenCalled();
    expect(switchDialog.open).toBe(false);
  });

  it.each([
    ['a link for the current server', 'https://here.example/invite/abcdefgh'],
    ['a bare code', 'abcdefgh'],
  ])('opens the join dialog with the code for %s', (_name, link) => {
    openInviteLink(link, fakeStore('app'), vi.fn());
    expect(join).toEqual({ open: true, code: 'abcdefgh' });
  });

  it('ignores a link that does not parse', () => {
    openInviteLink('https://here.example/nothing', fakeStore('app'), vi.fn());
    expect(join.open).toBe(false);
    expect(switchDialog.open).toBe(false);
  });

  it('asks before switching to another server and shows what the probe found', async () => {
    const answer = deferred<ServerInfo>();
    const probe = vi.fn(() => answer.promise);
    openInviteLink('quillmarch://invite/other.example/abcdefgh', fakeStore('app'), probe);
    expect(probe).toHaveBeenCalledWith('https://other.example');
    expect(switchDialog).toMatchObject({ open: true, origin: 'https://other.example', info: null, error: null });
    answer.resolve(info);
    await answer.promise;
    expect(switchDialog.info).toEqual(info);
  });

  it.each([
    [new ApiError('network', 0), 'The server cannot be reached.'],
    [new ApiError('not_quillmarch', 200), 'There is no Quillmarch server at this address.'],
    [new Error('boom'), 'Something went wrong. Please try again.'],
  ])('turns a failed probe into its text (%s)', async (error, text) => {
    openInviteLink('https://other.example/invite/abcdefgh', fakeStore('app'), () => Promise.reject(error));
    await new Promise((r) => setTimeout(r, 0));
    expect(switchDialog.error).toBe(text);
    expect(switchDialog.info).toBeNull();
  });

  it('drops a late probe answer for a server the dialog no longer shows', async () => {
    const first = deferred<ServerInfo>();
    const probes = [first.promise, new Promise<ServerInfo>(() => {})];
    const probe = vi.fn(() => probes.shift()!);
    const store = fakeStore('app');
    openInviteLink('https://one.example/invite/abcdefgh', store, probe);
    openInviteLink('https://two.example/invite/abcdefgh', store, probe);
    first.resolve(info);
    await first.promise;
    expect(switchDialog.origin).toBe('https://two.example');
    expect(switchDialog.info).toBeNull();
  });

  it('switches on confirm and hands the link to the new server again', async () => {
    const store = fakeStore('app');
    Object.assign(switchDialog, { open: true, origin: 'https://other.example', link: 'https://other.example/invite/abcdefgh', info, error: null });
    await confirmSwitch(store);
    expect((store as unknown as { calls: string[] }).calls).toEqual(['use https://other.example There', 'switch https://other.example']);
    expect(store.pendingInvite).toBe('https://other.example/invite/abcdefgh');
    expect(switchDialog.open).toBe(false);
  });

  it('does nothing on confirm before the probe answered', async () => {
    const store = fakeStore('app');
    Object.assign(switchDialog, { open: true, origin: 'https://other.example', link: 'x', info: null, error: null });
    await confirmSwitch(store);
    expect(store.switchServer).not.toHaveBeenCalled();
    expect(switchDialog.open).toBe(true);
  });
});
