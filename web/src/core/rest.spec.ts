import { beforeEach, describe, expect, it, vi } from 'vitest';
import { chatServer, control, useChatServer } from '../../test-support/control';
import { ApiError, errorCode } from './api-error';
import { id, path, query, RestClient } from './rest';

useChatServer();

const KEY = 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWY=';
const PASSWORD = 'long enough pw';

async function failure(promise: Promise<unknown>): Promise<[string, number] | unknown> {
  try {
    await promise;
  } catch (error) {
    return error instanceof ApiError ? [error.code, error.status] : error;
  }
  return 'resolved';
}

let client: RestClient;

async function signIn(username: string) {
  await control('POST', '/users', { username, password: PASSWORD });
  const answer = await client.login<{ token: string; user: { id: string } }>({ username, password: PASSWORD, deviceName: 'pc', devicePublicKey: KEY });
  client.token = answer.token;
  return answer.user;
}

beforeEach(async () => {
  await control('POST', '/reset');
  client = new RestClient();
  client.base = chatServer();
});

describe('errorCode', () => {
  it('gives the code of an ApiError and "unknown" for anything else', () => {
    expect(errorCode(new ApiError('banned', 403))).toBe('banned');
    expect(errorCode(new Error('banned'))).toBe('unknown');
    expect(errorCode('banned')).toBe('unknown');
    expect(new ApiError('x', 1).name).toBe('ApiError');
  });
});

describe('path and query helpers', () => {
  it('encodes inserted values as single segments and checks ids', () => {
    expect(path`/channels/${'1'}/messages/${'2'}/reactions/${'👍/../x'}`).toBe('/channels/1/messages/2/reactions/%F0%9F%91%8D%2F..%2Fx');
    expect(id('12345678901234567890')).toBe('12345678901234567890');
    for (const bad of ['', '1a', '../1', '123456789012345678901', ' 1']) expect(() => id(bad)).toThrow(ApiError);
    expect(query({ q: 'a&b=c', before: '5', channelId: undefined })).toBe('?q=a%26b%3Dc&before=5');
    expect(query({})).toBe('');
  });
});

describe('RestClient against the chat server', () => {
  it('signs in, sends the token and reads answers', async () => {
    const me = await signIn('alice');
    const made = await control('POST', '/spaces', { ownerId: me.id, name: 'Hall' });
    const members = await client.get<{ userId: string }[]>(path`/spaces/${made.space.id}/members`);
    expect(members.map((m) => m.userId)).toEqual([me.id]);
    const log = await control('GET', '/log');
    expect(log.at(-1)).toMatchObject({ method: 'GET', path: `/api/v1/spaces/${made.space.id}/members`, authorized: true });
  });

  it('resolves with nothing for 204 and for an empty 200', async () => {
    await signIn('alice');
    expect(await client.put('/users/@me/settings', { notify: {} })).toBeUndefined();
    await control('POST', '/next', { path: '/api/v1/users/@me/settings', status: 200, raw: '' });
    expect(await client.put('/users/@me/settings', {})).toBeUndefined();
  });

  it.each([
    [{ status: 500, raw: 'Internal Server Error' }, ['http_500', 500]],
    [{ status: 404, raw: '' }, ['http_404', 404]],
    [{ status: 429, body: { error: { code: 'rate_limited' } } }, ['rate_limited', 429]],
    [{ status: 400, body: { error: 'flat' } }, ['http_400', 400]],
  ])('turns a failure answer %j into its code', async (answer, expected) => {
    await control('POST', '/next', { path: '/api/v1/invites/AbCd1234', ...answer });
    expect(await failure(client.get('/invites/AbCd1234'))).toEqual(expected);
  });

  it('passes the server codes through', async () => {
    expect(await failure(client.get('/invites/NoSuchOne'))).toEqual(['invite_invalid', 404]);
    expect(await failure(client.login({ username: 'x', password: 'nope' }))).toEqual(['invalid_credentials', 401]);
  });

  it('signs out locally on a 401 only while signed in', async () => {
    const onUnauthorized = vi.fn();
    client.onUnauthorized = onUnauthorized;
    expect(await failure(client.login({ username: 'ghost', password: PASSWORD }))).toEqual(['invalid_credentials', 401]);
    expect(onUnauthorized).not.toHaveBeenCalled();
    client.token = 'revoked';
    expect(await failure(client.get('/spaces/1/members'))).toEqual(['unauthorized', 401]);
    expect(onUnauthorized).toHaveBeenCalledTimes(1);
  });

  it('chooses the method from the call', async () => {
    await signIn('alice');
    await client.post('/auth/logout');
    await client.request('/invites/AbCd1234').catch(() => {});
    await client.request('/relationships', { body: { username: 'x' } }).catch(() => {});
    const methods = (await control('GET', '/log')).slice(-3).map((e: { method: string; headers: Record<string, string> }) => [e.method, e.headers['content-type']]);
    expect(methods).toEqual([['POST', null], ['GET', null], ['POST', 'application/json']]);
  });

  it('reports no response as network and lets an abort through', async () => {
    await control('POST', '/refuse', { count: 1 });
    expect(await failure(client.get('/invites/AbCd1234'))).toEqual(['network', 0]);
    await control('POST', '/next', { delay: 2000 });
    const abort = new AbortController();
    const pending = client.get('/invites/AbCd1234', abort.signal);
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('never sends the token outside the server origin', async () => {
    client.token = 'secret';
    for (const bad of ['@evil.example/x', 'https://evil.example/x', '.evil.example/x']) {
      expect(await failure(client.get(bad))).toEqual(['invalid_server', 0]);
    }
    client.base = '';
    expect(await failure(client.get('/invites/AbCd1234'))).toEqual(['invalid_server', 0]);
    expect(client.url('/files/1')).toBe('/files/1');
    client.base = chatServer();
    expect(client.url('/files/1')).toBe(`${chatServer()}/files/1`);
    expect(client.url('https://cdn.example/a.png')).toBe('https://cdn.example/a.png');
  });
});

describe('uploads', () => {
  async function channel() {
    const me = await signIn('alice');
    const made = await control('POST', '/spaces', { ownerId: me.id });
    return made.channels[0].id as string;
  }

  it('sends a file of exactly the limit with its encoded name and reports progress', async () => {
    const channelId = await channel();
    const file = new File(['12345678'], 'Grüße aus Köln.txt', { type: 'text/plain' });
    const progress: number[] = [];
    const { promise } = client.upload<{ filename: string; size: number }>(channelId, file, 8, (f) => progress.push(f));
    expect(await promise).toMatchObject({ filename: 'Grüße aus Köln.txt', size: 8 });
    const entry = (await control('GET', '/log')).at(-1);
    expect(entry.headers['x-filename']).toBe('Gr%C3%BC%C3%9Fe%20aus%20K%C3%B6ln.txt');
    expect(entry.authorized).toBe(true);
    expect(progress.every((f) => f >= 0 && f <= 1)).toBe(true);
  });

  it('refuses one byte over the limit without sending', async () => {
    const channelId = await channel();
    const before = (await control('GET', '/log')).length;
    const { promise } = client.upload(channelId, new File(['123456789'], 'a.bin'), 8);
    expect(await failure(promise)).toEqual(['file_too_large', 413]);
    expect((await control('GET', '/log')).length).toBe(before);
  });

  it('rejects with the server code, never calls the sign-out, and reports aborts', async () => {
    const channelId = await channel();
    client.onUnauthorized = vi.fn();
    await control('POST', '/next', { status: 401, body: { error: { code: 'unauthorized' } } });
    expect(await failure(client.upload(channelId, new File(['x'], 'a.bin'), 8).promise)).toEqual(['unauthorized', 401]);
    expect(client.onUnauthorized).not.toHaveBeenCalled();
    const entry = (await control('GET', '/log')).at(-1);
    expect(entry.headers['content-type']).toBe('application/octet-stream');
    await control('POST', '/next', { delay: 2000 });
    const upload = client.upload(channelId, new File(['x'], 'a.bin'), 8);
    setTimeout(() => upload.abort(), 50);
    expect(await failure(upload.promise)).toEqual(['aborted', 0]);
    expect(await failure(client.upload('not-an-id', new File(['x'], 'a.bin'), 8).promise)).toEqual(['invalid_id', 0]);
  });
});
