import { beforeEach, describe, expect, it } from 'vitest';
import { chatServer, control, useChatServer } from '../../test-support/control';
import { ApiError } from './api-error';
import { hostOf, inviteUrl, isInsecureAddress, normalizeServer, parseInvite, probeServer } from './server-address';

useChatServer();

describe('normalizeServer', () => {
  it.each([
    ['chat.example.com', 'https://chat.example.com'],
    ['  Chat.Example.com/  ', 'https://chat.example.com'],
    ['localhost:3000', 'http://localhost:3000'],
    ['LOCALHOST', 'http://localhost'],
    ['127.0.0.1', 'http://127.0.0.1'],
    ['127.0.0.1:8080/api?x#y', 'http://127.0.0.1:8080'],
    ['https://chat.example.com:443/some/path', 'https://chat.example.com'],
    ['HTTPS://chat.example.com:8443', 'https://chat.example.com:8443'],
    ['https://localhost', 'https://localhost'],
    ['http://chat.example.com', null],
    ['http://192.168.1.5', null],
    ['ftp://chat.example.com', null],
    ['https://user@chat.example.com', null],
    ['https://user:pw@chat.example.com', null],
    ['chat example.com', null],
    ['', null],
    ['   ', null],
    ['https://', null],
    ['https://exa mple.com', null],
  ])('%j gives %j', (text, origin) => {
    expect(normalizeServer(text)).toBe(origin);
  });
});

describe('isInsecureAddress and hostOf', () => {
  it.each([
    ['http://chat.example.com', true],
    ['http://10.0.0.2:80', true],
    ['http://localhost:3000', false],
    ['https://chat.example.com', false],
    ['chat.example.com', false],
    ['not a url', false],
  ])('isInsecureAddress %j is %j', (text, insecure) => {
    expect(isInsecureAddress(text)).toBe(insecure);
  });

  it('gives the host with its port, or the text when it is no URL', () => {
    expect(hostOf('https://chat.example.com:8443/x')).toBe('chat.example.com:8443');
    expect(hostOf('https://chat.example.com')).toBe('chat.example.com');
    expect(hostOf('no url')).toBe('no url');
  });
});

describe('parseInvite', () => {
  it.each([
    ['AbCd1234', { code: 'AbCd1234', server: null }],
    ['  AbCd1234  ', { code: 'AbCd1234', server: null }],
    ['AbCd123', null],
    ['A'.repeat(33), null],
    ['A'.repeat(32), { code: 'A'.repeat(32), server: null }],
    ['quillmarch://invite/chat.example.com/AbCd1234', { code: 'AbCd1234', server: 'https://chat.example.com' }],
    ['QUILLMARCH://INVITE/chat.example.com/AbCd1234/', { code: 'AbCd1234', server: 'https://chat.example.com' }],
    ['quillmarch://invite/localhost:3000/AbCd1234', { code: 'AbCd1234', server: 'http://localhost:3000' }],
    ['quillmarch://invite/bad host/AbCd1234', null],
    ['quillmarch://invite/chat.example.com/short', null],
    ['https://chat.example.com/invite/AbCd1234', { code: 'AbCd1234', server: 'https://chat.example.com' }],
    ['https://chat.example.com/invite/AbCd1234/', { code: 'AbCd1234', server: 'https://chat.example.com' }],
    ['http://127.0.0.1:9/invite/AbCd1234', { code: 'AbCd1234', server: 'http://127.0.0.1:9' }],
    ['https://chat.example.com/invite/AbCd1234?x=1', null],
    ['https://chat.example.com/invite/AbCd1234?', null],
    ['https://chat.example.com/invite/AbCd1234#top', null],
    ['https://chat.example.com/join/AbCd1234', null],
    ['https://chat.example.com/invite/AbCd1234/more', null],
    ['http://chat.example.com/invite/AbCd1234', null],
    ['ftp://chat.example.com/invite/AbCd1234', null],
  ])('%j gives %j', (text, invite) => {
    expect(parseInvite(text)).toEqual(invite);
  });

  it('builds the link back from an origin and a code', () => {
    const url = inviteUrl('https://chat.example.com', 'AbCd1234');
    expect(url).toBe('https://chat.example.com/invite/AbCd1234');
    expect(parseInvite(url)).toEqual({ code: 'AbCd1234', server: 'https://chat.example.com' });
  });
});

describe('probeServer against the chat server', () => {
  beforeEach(() => control('POST', '/reset'));

  const probeError = async (origin: string) => {
    try {
      await probeServer(origin);
    } catch (error) {
      return error instanceof ApiError ? [error.code, error.status] : error;
    }
    return 'resolved';
  };

  it('reads name, version and signup mode', async () => {
    await control('PATCH', '/info', { name: '  Hall of Fame  ', version: '1.2.3', signup: 'closed' });
    expect(await probeServer(chatServer())).toEqual({ name: 'Hall of Fame', version: '1.2.3', signup: 'closed' });
    const [entry] = await control('GET', '/log');
    expect(entry).toMatchObject({ method: 'GET', path: '/api/v1/info', authorized: false });
  });

  it.each([
    [{ product: 'quillmarch', protocolVersion: 1, name: '   ', server: 'v'.repeat(40), signup: 'open' }, 'host', 'v'.repeat(32), 'admin'],
    [{ product: 'quillmarch', protocolVersion: 1, name: 'n'.repeat(80), signup: 'invite' }, 'n'.repeat(64), '', 'invite'],
    [{ product: 'quillmarch', protocolVersion: 1, name: 5, server: 7 }, 'host', '', 'admin'],
  ])('fills in what the answer lacks (%#)', async (raw, name, version, signup) => {
    await control('PATCH', '/info', { raw });
    const info = await probeServer(chatServer());
    expect(info).toEqual({ name: name === 'host' ? hostOf(chatServer()) : name, version, signup });
  });

  it.each([
    [{ raw: { product: 'other', protocolVersion: 1 } }, 'not_quillmarch', 200],
    [{ raw: { product: 'quillmarch', protocolVersion: '1' } }, 'server_incompatible', 200],
    [{ raw: { product: 'quillmarch', protocolVersion: 2 } }, 'server_incompatible', 200],
  ])('refuses %j', async (info, code, status) => {
    await control('PATCH', '/info', info);
    expect(await probeError(chatServer())).toEqual([code, status]);
  });

  it('counts a failure status or a body that is not JSON as no answer', async () => {
    await control('POST', '/next', { path: '/api/v1/info', status: 503, body: { product: 'quillmarch', protocolVersion: 1 } });
    expect(await probeError(chatServer())).toEqual(['not_quillmarch', 503]);
    await control('POST', '/next', { path: '/api/v1/info', status: 200, raw: '<html>' });
    expect(await probeError(chatServer())).toEqual(['not_quillmarch', 200]);
  });

  it('reports a refused connection as network and lets an abort through', async () => {
    await control('POST', '/refuse', { count: 1 });
    expect(await probeError(chatServer())).toEqual(['network', 0]);
    await control('POST', '/next', { path: '/api/v1/info', delay: 2000 });
    const abort = new AbortController();
    const pending = probeServer(chatServer(), abort.signal);
    abort.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });
});
