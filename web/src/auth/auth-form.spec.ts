// The sign-in form with the page's own store, a fake window shell and the chat server double.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = await vi.hoisted(async () => (await import('../../test-support/fake-shell')).installFakeShell());

import { chatServer, control, useChatServer } from '../../test-support/control';
import { PLACEHOLDER_APP_INFO } from '../core/bridge';
import { rest } from '../core/rest';
import { defaultServerEntry, defaultSettings } from '../core/settings-check';
import { serverEntry, settings } from '../core/settings.svelte';
import { store } from '../core/store.svelte';
import { en } from '../core/strings/en';
import { AuthFormState } from './auth-form.svelte';
import AuthForm from './AuthForm.svelte';

useChatServer();

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
// The gateway is not under test here; its socket never opens.
class QuietSocket {
  readyState = 0;
  onopen = null;
  onmessage = null;
  onclose = null;
  onerror = null;
  send() {}
  close() {}
}
const PASSWORD = ' Pass Word 12 ';

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.input(field(label), { target: { value } });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const alertText = () => screen.queryByRole('alert')?.textContent ?? null;

/** The JSON bodies the page sent to one REST path. */
function sentBodies(spy: { mock: { calls: unknown[][] } }, apiPath: string): Record<string, unknown>[] {
  return spy.mock.calls
    .filter(([url]) => String(url).endsWith(`/api/v1${apiPath}`))
    .map(([, init]) => JSON.parse(String((init as RequestInit).body)));
}

function onServer(origin = chatServer()) {
  store.useServer(origin);
  store.pickServer = false;
}

async function signIn(username: string, password: string) {
  await type('Username', username);
  await type('Password', password);
  await fireEvent.click(button('Log in'));
}

beforeEach(async () => {
  await control('POST', '/reset');
  await store.switchServer();
  Object.assign(store, { authNotice: null, pendingInvite: null, lastSignIn: null, server: '', info: { ...PLACEHOLDER_APP_INFO, computerName: 'desk', profile: 'work' } });
  rest.base = '';
  rest.onUnauthorized = () => void store.logout(true);
  Object.assign(settings, defaultSettings());
  shell.reset();
  shell.answers.set('device_key', () => KEY);
  vi.stubGlobal('WebSocket', QuietSocket);
  await control('POST', '/users', { username: 'alice', password: PASSWORD });
});

afterEach(async () => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await store.switchServer();
});

describe('sign-in', () => {
  it('goes from the address to the app, and a later sign-in reuses the device the server gave', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const first = render(AuthForm);
    await type('Server address', chatServer());
    await fireEvent.click(button('Continue'));
    await waitFor(() => field('Username'));
    expect(screen.getByText('Quillmarch test server')).toBeTruthy();

    await signIn('  Alice ', PASSWORD);
    await waitFor(() => expect(store.phase).toBe('app'));
    const [body] = sentBodies(fetchSpy, '/auth/login');
    expect(body).toEqual({ username: 'alice', password: PASSWORD, deviceName: 'desk (work)', devicePublicKey: KEY });
    expect(shell.named('device_key')).toEqual([{ server: chatServer(), create: true }]);
    const [stored] = shell.named('session_set');
    const session = JSON.parse(String(stored?.json));
    expect(stored?.server).toBe(chatServer());
    expect(Object.keys(session)).toEqual(['server', 'token', 'userId', 'deviceId']);
    expect([session.server, session.token]).toEqual([chatServer(), rest.token]);
    expect(serverEntry(chatServer()).devices).toEqual({ alice: { deviceId: session.deviceId, publicKey: KEY } });
    // The password travels in the request body only: nothing handed to the native side carries it.
    expect(JSON.stringify(shell.calls)).not.toContain(PASSWORD.trim());

    await store.logout();
    first.unmount();
    render(AuthForm);
    // The name that just signed out is offered again, and the password is what is left to type.
    await waitFor(() => expect(document.activeElement).toBe(field('Password')));
    expect(field('Username').value).toBe('alice');
    await signIn('alice', PASSWORD);
    await waitFor(() => expect(store.phase).toBe('app'));
    expect(sentBodies(fetchSpy, '/auth/login')[1].deviceId).toBe(session.deviceId);
  });

  it('a 401 to the sign-in request shows its text, empties the password and signs nothing out', async () => {
    onServer();
    render(AuthForm);
    await signIn('alice', 'wrong password 1');
    await waitFor(() => expect(alertText()).toBe('Username or password is wrong.'));
    expect([field('Username').value, field('Password').value]).toEqual(['alice', '']);
    expect(button('Log in').disabled).toBe(true);
    expect([store.phase, store.authNotice, shell.named('session_clear')]).toEqual(['auth', null, []]);
  });

  it('a 401 while signed in signs out silently, and the sign-in step says so', async () => {
    onServer();
    const form = render(AuthForm);
    await signIn('alice', PASSWORD);
    await waitFor(() => expect(store.phase).toBe('app'));
    form.unmount();

    await control('POST', '/next', { method: 'GET', path: '/api/v1/users/@me', status: 401, body: { error: { code: 'unauthorized' } } });
    await expect(rest.get('/users/@me')).rejects.toMatchObject({ code: 'unauthorized' });
    await waitFor(() => expect(store.phase).toBe('auth'));
    expect([store.authNotice, store.me, rest.token, store.pickServer]).toEqual(['conn.loggedOut', null, null, false]);
    expect(shell.named('session_clear')).toEqual([{ server: chatServer() }]);

    render(AuthForm);
    expect(alertText()).toBe('You were logged out. Please log in again.');
    expect(field('Username')).toBeTruthy();
  });

  it.each([
    ['refused to store the session', 'session_set', () => Promise.reject('credential_write: denied'), en['err.credential_store']],
    ['made no device key', 'device_key', () => null, 'This device has no encryption key.'],
  ])('when the native side %s nothing is signed in', async (_, command, answer, text) => {
    onServer();
    shell.answers.set(command, answer);
    render(AuthForm);
    await signIn('alice', PASSWORD);
    await waitFor(() => expect(alertText()).toBe(text));
    expect([store.phase, store.me, rest.token, field('Password').value]).toEqual(['auth', null, null, '']);
  });

  it('outside the shell fails with the missing device key before any request', async () => {
    onServer('https://chat.example');
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const form = new AuthFormState({ inShell: false });
    Object.assign(form, { username: 'alice', password: PASSWORD });
    await form.submit();
    expect([form.formError, form.password, fetchSpy.mock.calls.length]).toEqual(['This device has no encryption key.', '', 0]);
  });
});

describe('server step', () => {
  it('refuses addresses before probing and shows the probe failure', async () => {
    render(AuthForm);
    expect(button('Continue').disabled).toBe(true);
    const cases: [string, string][] = [
      ['http://chat.example', 'Unencrypted http is only allowed for localhost. Use https.'],
      ['user@chat.example', 'Not a valid address. Example: chat.example.com'],
      ['http://127.0.0.1:9', 'The server cannot be reached.'],
    ];
    for (const [address, text] of cases) {
      await type('Server address', address);
      expect(alertText()).toBeNull();
      await fireEvent.click(button('Continue'));
      await waitFor(() => expect(alertText()).toBe(text));
    }
    expect(store.server).toBe('');
  });

  it('a known server opens its sign-in at once and refreshes its name in the background', async () => {
    settings.servers[chatServer()] = { ...defaultServerEntry(), name: 'Old name' };
    settings.servers['https://a.example'] = { ...defaultServerEntry(), name: 'Zed' };
    store.pickServer = true;
    render(AuthForm);
    const list = screen.getByRole('list', { name: 'Known servers' });
    expect([...list.querySelectorAll('button')].map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      `Old name ${chatServer().replace('http://', '')}`,
      'Zed a.example',
    ]);
    await fireEvent.click(screen.getByText('Old name'));
    await waitFor(() => field('Username'));
    expect(shell.named('session_get')).toEqual([{ server: chatServer() }]);
    await waitFor(() => expect(settings.servers[chatServer()].name).toBe('Quillmarch test server'));
  });
});

describe('registration', () => {
  async function seedInvite(byAdmin = true) {
    const owner = await control('POST', '/users', { username: 'owner', password: 'keeper pass 1' });
    const { space } = await control('POST', '/spaces', { ownerId: owner.id, name: 'Lab' });
    await control('POST', '/invites', { spaceId: space.id, code: 'WELCOME123', byAdmin });
    await control('PATCH', '/info', { signup: 'admin' });
  }

  it('an invite link arriving on the server step leads through the probe card to an account', async () => {
    await seedInvite();
    const link = `${chatServer()}/invite/WELCOME123`;
    store.pickServer = true;
    render(AuthForm);
    store.pendingInvite = link;
    await waitFor(() => screen.getByText('Continue to sign in on this server.'));
    expect([field('Server address').value, store.pendingInvite]).toEqual([link, null]);
    expect(screen.getByText('Quillmarch test server')).toBeTruthy();

    await fireEvent.click(button('Continue'));
    await waitFor(() => expect(field('Invite').value).toBe(link));
    // The invite is filled in already; the user name is the first thing to type.
    await waitFor(() => expect(document.activeElement).toBe(field('Username')));
    // The server's rules are told before the first attempt, not only by its refusal.
    expect(screen.getByText('At least 10 characters; it must not contain your username.')).toBeTruthy();
    await waitFor(() => screen.getByText('Invite to \u2068Lab\u2069 · 1 member'));
    await type('Username', ' Neo ');
    await type('Display name', ' The One ');
    await type('Password', 'a long secret 1');
    await type('Repeat password', 'a long secret 2');
    await fireEvent.click(button('Create account'));
    expect(alertText()).toBe('The passwords do not match.');
    expect(field('Password').value).toBe('a long secret 1');
    await type('Repeat password', 'a long secret 1');
    await fireEvent.click(button('Create account'));
    await waitFor(() => expect(store.phase).toBe('app'));
    expect([store.me?.username, store.me?.displayName]).toEqual(['neo', 'The One']);
    const probes = (await control('GET', '/log')).filter((entry: { path: string }) => entry.path === '/api/v1/info');
    expect(probes).toHaveLength(1);
  });

  it('shows what the invite field holds and keeps the button off while no account can come of it', async () => {
    await seedInvite(false);
    onServer();
    render(AuthForm);
    await fireEvent.click(button('I have an invite'));
    expect(document.activeElement).toBe(field('Invite'));
    await type('Username', 'neo');
    await type('Password', 'a long secret 1');

    await type('Invite', 'WELCOME');
    expect(screen.getByText('This invite is not valid.')).toBeTruthy();
    expect(button('Create account').disabled).toBe(true);

    await type('Invite', 'WELCOME123');
    await waitFor(() => screen.getByText('This invite only works for existing accounts. Log in, or ask the server admin for an invite.'));
    expect(button('Create account').disabled).toBe(true);

    await type('Invite', 'quillmarch://invite/127.0.0.1:9/WELCOME123');
    expect(screen.getByText('This invite is for another server: 127.0.0.1:9.')).toBeTruthy();
    await fireEvent.click(button('Switch to 127.0.0.1:9'));
    await waitFor(() => expect(field('Server address').value).toBe('quillmarch://invite/127.0.0.1:9/WELCOME123'));
    await waitFor(() => expect(alertText()).toBe('The server cannot be reached.'));
  });

  async function registerWithInvite(username: string) {
    await fireEvent.click(button('I have an invite'));
    await type('Invite', 'WELCOME123');
    await type('Username', username);
    await type('Password', 'a long secret 1');
    await type('Repeat password', 'a long secret 1');
    await fireEvent.click(button('Create account'));
  }

  it('a new account whose session the keyring cannot keep turns the form to its sign-in, which works once the keyring does', async () => {
    await seedInvite();
    onServer();
    shell.answers.set('session_set', () => {
      throw 'credential_write: The name org.freedesktop.secrets was not provided by any .service files';
    });
    render(AuthForm);
    await registerWithInvite(' Neo ');
    await waitFor(() => expect(alertText()).toBe(en['auth.registeredNoStore']));
    expect([store.phase, screen.getByRole('heading', { level: 1 }).textContent]).toEqual(['auth', en['auth.welcome']]);
    expect([field('Username').value, field('Password').value]).toEqual(['neo', '']);

    shell.answers.delete('session_set');
    await signIn('neo', 'a long secret 1');
    await waitFor(() => expect(store.phase).toBe('app'));
    expect(store.me?.username).toBe('neo');
  });

  it('a keyring that cannot give the device key says so before any request, and the form stays', async () => {
    await seedInvite();
    onServer();
    shell.answers.set('device_key', () => {
      throw 'credential_read: Cannot autolaunch D-Bus without X11 $DISPLAY';
    });
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    render(AuthForm);
    await registerWithInvite('neo');
    await waitFor(() => expect(alertText()).toBe(en['err.credential_store']));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(en['auth.register']);
    expect(sentBodies(fetchSpy, '/auth/register')).toEqual([]);
  });

  it('an invite for the current server opens the registration with the link', async () => {
    onServer();
    render(AuthForm);
    store.pendingInvite = 'WELCOME123';
    await tick();
    await waitFor(() => expect(field('Invite').value).toBe('WELCOME123'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Create account');
    await fireEvent.click(button('I already have an account'));
    expect(document.activeElement).toBe(field('Username'));
    await fireEvent.click(button('Change server'));
    expect([field('Server address').value, document.activeElement]).toEqual(['', field('Server address')]);
  });
});

describe('invite preview', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks once 250 ms after the last keystroke and aborts an older request', async () => {
    const requests: { url: string; signal: AbortSignal; answer: (body: unknown) => void }[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(
        (url: string, init: RequestInit) =>
          new Promise<Response>((resolve, reject) => {
            const signal = init.signal as AbortSignal;
            signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
            requests.push({ url, signal, answer: (body) => resolve(new Response(JSON.stringify(body), { status: 200 })) });
          }),
      ),
    );
    onServer('https://chat.example');
    render(AuthForm);
    await fireEvent.click(button('I have an invite'));
    for (const code of ['WELCOME1', 'WELCOME12', 'WELCOME123']) {
      await type('Invite', code);
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(149);
    expect(requests).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(requests.map((r) => r.url)).toEqual(['https://chat.example/api/v1/invites/WELCOME123']);

    await type('Invite', 'https://chat.example/invite/WELCOME124');
    expect(requests[0].signal.aborted).toBe(true);
    vi.advanceTimersByTime(250);
    expect(requests.map((r) => r.url)).toEqual([
      'https://chat.example/api/v1/invites/WELCOME123',
      'https://chat.example/api/v1/invites/WELCOME124',
    ]);
    requests[1].answer({ code: 'WELCOME124', space: { id: '1', name: 'Lab', memberCount: 2 }, signup: true });
    await vi.advanceTimersByTimeAsync(0);
    await tick();
    expect(screen.getByText('Invite to \u2068Lab\u2069 · 2 members')).toBeTruthy();

    // Leaving the step aborts the request in flight.
    await type('Invite', 'WELCOME125');
    vi.advanceTimersByTime(250);
    await fireEvent.click(button('Change server'));
    expect([requests.length, requests[2].signal.aborted]).toEqual([3, true]);
  });
});
