import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api-error';
import { applyPlatform } from '../core/platform.svelte';
import { defaultServerEntry } from '../core/settings-check';
import { deviceName, failureText, InvitePreviewer, loginBody, readInviteField, registerBody, type PreviewResult } from './auth-flow';

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const SERVER = 'https://chat.example';

describe('deviceName', () => {
  afterEach(() => applyPlatform('linux'));

  it.each([
    ['windows', 'desk', 'default', 'desk'],
    ['linux', 'desk', 'work', 'desk (work)'],
    ['windows', '', 'default', 'Windows'],
    ['windows', '', 'work', 'Windows (work)'],
    ['linux', '', 'default', 'Linux'],
    ['linux', '', 'work', 'Linux (work)'],
  ] as const)('on %s, computer %j on profile %j is %j', (platform, computerName, profile, expected) => {
    applyPlatform(platform);
    expect(deviceName({ computerName, profile })).toBe(expected);
  });
});

describe('loginBody', () => {
  const device = { deviceName: 'desk', publicKey: KEY };
  const withRecord = (name: string, publicKey: string) => {
    const entry = defaultServerEntry();
    entry.devices[name] = { deviceId: '77', publicKey };
    return entry;
  };

  it('sends the user name trimmed and lower-cased and the password exactly as typed', () => {
    expect(loginBody('  Alice ', ' Pass Word 12 ', device, undefined)).toEqual({
      username: 'alice',
      password: ' Pass Word 12 ',
      deviceName: 'desk',
      devicePublicKey: KEY,
    });
  });

  it.each([
    ['no entry (settings lost after a reinstall)', undefined, undefined],
    ['no record for this user', withRecord('bob', KEY), undefined],
    ['a record whose key was reset since', withRecord('alice', 'T1RIRVJLRVlPVEhFUktFWU9USEVSS0VZT1RIRVJLRVk='), undefined],
    ['a record with this key', withRecord('alice', KEY), '77'],
  ])('with %s the device id is %j', (_, entry, deviceId) => {
    expect(loginBody('ALICE', 'pw', device, entry).deviceId).toBe(deviceId);
  });

  it('never reads an inherited record for a user named like a property', () => {
    expect(loginBody('__proto__', 'pw', device, defaultServerEntry()).deviceId).toBeUndefined();
    expect(loginBody('constructor', 'pw', device, defaultServerEntry()).deviceId).toBeUndefined();
  });
});

describe('registerBody', () => {
  it('trims the display name and lets a blank one stand for the user name', () => {
    const device = { deviceName: 'desk', publicKey: KEY };
    expect(registerBody('WELCOME123', ' Neo ', '  The One ', ' secret pw 1', device)).toEqual({
      inviteCode: 'WELCOME123',
      username: 'neo',
      displayName: 'The One',
      password: ' secret pw 1',
      deviceName: 'desk',
      devicePublicKey: KEY,
    });
    expect(registerBody('WELCOME123', 'Neo', '   ', 'pw', device).displayName).toBe('neo');
  });
});

describe('readInviteField', () => {
  it.each([
    ['  ', { kind: 'empty' }],
    ['WELCOME', { kind: 'unreadable' }],
    ['WELCOME123', { kind: 'usable', code: 'WELCOME123' }],
    [`${SERVER}/invite/WELCOME123`, { kind: 'usable', code: 'WELCOME123' }],
    ['quillmarch://invite/chat.example/WELCOME123', { kind: 'usable', code: 'WELCOME123' }],
    ['quillmarch://invite/localhost:3000/WELCOME123', { kind: 'other', server: 'http://localhost:3000', host: 'localhost:3000' }],
    [`${SERVER}/invite/WELCOME123?x=1`, { kind: 'unreadable' }],
  ])('%j', (text, expected) => {
    expect(readInviteField(text, SERVER)).toEqual(expected);
  });
});

describe('failureText', () => {
  it.each([
    [new ApiError('network', 0), 'You are offline. Check your connection.'],
    [new ApiError('invalid_credentials', 401), 'Username or password is wrong.'],
    [new ApiError('no_such_code', 400), 'Something went wrong. Please try again.'],
    ['credential_write: denied', 'The system keyring cannot be reached, so the sign-in cannot be kept. Unlock or start it, then retry.'],
    ['credential_read: no service', 'The system keyring cannot be reached, so the sign-in cannot be kept. Unlock or start it, then retry.'],
    ['secret_too_large', 'Something went wrong. Please try again.'],
  ])('%s', (error, text) => {
    expect(failureText(error)).toBe(text);
  });
});

describe('InvitePreviewer', () => {
  let requests: { code: string; signal: AbortSignal; answer: (value: unknown) => void; fail: (error: unknown) => void }[];
  let results: PreviewResult[];
  let previewer: InvitePreviewer;

  beforeEach(() => {
    vi.useFakeTimers();
    requests = [];
    results = [];
    previewer = new InvitePreviewer(
      (code, signal) =>
        new Promise((answer, fail) => {
          requests.push({ code, signal, answer, fail });
          signal.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')));
        }),
      (result) => results.push(result),
    );
  });
  afterEach(() => vi.useRealTimers());

  it('asks once, 250 ms after the code last changed', () => {
    for (const code of ['WELCOME1', 'WELCOME12', 'WELCOME123']) {
      previewer.follow(code);
      vi.advanceTimersByTime(200);
    }
    expect(requests).toHaveLength(0);
    vi.advanceTimersByTime(49);
    expect(requests).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(requests.map((r) => r.code)).toEqual(['WELCOME123']);
    expect(previewer.follow('WELCOME123')).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(requests).toHaveLength(1);
  });

  it('aborts a running request for a newer code and drops its answer', async () => {
    previewer.follow('WELCOME12');
    vi.advanceTimersByTime(250);
    previewer.follow('WELCOME123');
    expect(requests[0].signal.aborted).toBe(true);
    requests[0].answer({ space: { name: 'Old', memberCount: 1 }, signup: true });
    vi.advanceTimersByTime(250);
    requests[1].answer({ space: { name: 'Lab', memberCount: 3 }, signup: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(results).toEqual([{ preview: { spaceName: 'Lab', memberCount: 3, signup: false } }]);
  });

  it('turns a failed request into the code text; stopping aborts and forgets the code', async () => {
    previewer.follow('WELCOME123');
    vi.advanceTimersByTime(250);
    requests[0].fail(new ApiError('invite_expired', 410));
    await vi.advanceTimersByTimeAsync(0);
    expect(results).toEqual([{ error: 'This invite has expired.' }]);

    previewer.follow('WELCOME124');
    vi.advanceTimersByTime(250);
    previewer.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect([requests[1].signal.aborted, results.length]).toEqual([true, 1]);
    expect(previewer.follow('WELCOME124')).toBe(true);
  });
});
