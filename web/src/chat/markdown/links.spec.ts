import { describe, it, expect, vi } from 'vitest';
import { openLink } from './links';
import { browserEnv, type MessageEnv } from './env';

function env(server: string | null, answer: boolean, open: MessageEnv['openUrl'] = () => {}) {
  const confirm = vi.fn((_text: string) => answer);
  const openUrl = vi.fn(open);
  const e: MessageEnv = {
    ...browserEnv,
    serverAddress: () => server,
    confirm,
    openUrl,
    translate: (key, params) => `${key}|${params?.url}`,
  };
  return { e, confirm, openUrl };
}

describe('openLink', () => {
  it.each([
    ['same origin opens directly', 'https://chat.example', 'https://chat.example/x', false],
    ['same origin with a path in the server address', 'https://chat.example/base/', 'https://CHAT.example:443/y', false],
    ['a sub-domain is another origin', 'https://chat.example', 'https://chat.example.evil.test/', true],
    ['a look-alike prefix is another origin', 'https://chat.example', 'https://chat.examplex/', true],
    ['another scheme is another origin', 'https://chat.example', 'http://chat.example/', true],
    ['another port is another origin', 'http://127.0.0.1:8080', 'http://127.0.0.1:8081/', true],
    ['without a server every link asks', null, 'https://chat.example/', true],
  ])('%s', async (_name, server, href, asks) => {
    const { e, confirm, openUrl } = env(server, true);
    expect(await openLink(href, e)).toBe(true);
    expect(confirm).toHaveBeenCalledTimes(asks ? 1 : 0);
    expect(openUrl).toHaveBeenCalledOnce();
  });

  it('asks with the normalised address and stops when declined', async () => {
    const { e, confirm, openUrl } = env('https://chat.example', false);
    expect(await openLink('HTTPS://Other.example', e)).toBe(false);
    expect(confirm).toHaveBeenCalledWith('chat.openLinkConfirm|https://other.example/');
    expect(openUrl).not.toHaveBeenCalled();
  });

  it.each(['javascript:alert(1)', 'data:text/html,x', 'file:///etc/passwd', 'https://u:p@chat.example/', 'nonsense'])(
    'never opens %s',
    async (href) => {
      const { e, confirm, openUrl } = env('https://chat.example', true);
      expect(await openLink(href, e)).toBe(false);
      expect(confirm).not.toHaveBeenCalled();
      expect(openUrl).not.toHaveBeenCalled();
    },
  );

  it('ignores a failing opener', async () => {
    const { e } = env('https://chat.example', true, () => Promise.reject(new Error('refused')));
    await expect(openLink('https://chat.example/a', e)).resolves.toBe(true);
  });

  it('opens a new browsing context without opener or referrer in a plain browser', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    browserEnv.openUrl('https://x.example/');
    expect(open).toHaveBeenCalledWith('https://x.example/', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });
});
