import { afterEach, describe, expect, it } from 'vitest';
import { applyPlatform, currentPlatform, desktopDrawsMaterial, learnPlatform, platformFromUserAgent } from './platform.svelte';

afterEach(() => applyPlatform('linux'));

describe('the desktop the page runs on', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/140.0 Safari/537.36 Edg/140.0', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.12.0 Chrome/140.0 Safari/537.36', 'linux'],
    ['', 'linux'],
  ] as const)('a plain browser with %j is taken for %s', (agent, platform) => {
    expect(platformFromUserAgent(agent)).toBe(platform);
  });

  it('takes the native answer, and keeps its guess when the shell says nothing, something unknown or fails', async () => {
    expect(await learnPlatform(async () => ({ platform: 'windows' }))).toBe('windows');
    expect(desktopDrawsMaterial()).toBe(true);
    expect(await learnPlatform(async () => ({}))).toBe('windows');
    expect(await learnPlatform(async () => ({ platform: 'macos' }))).toBe('windows');
    expect(await learnPlatform(() => Promise.reject('broken'))).toBe('windows');
    expect(await learnPlatform(async () => ({ platform: 'linux' }))).toBe('linux');
    expect([currentPlatform(), desktopDrawsMaterial()]).toEqual(['linux', false]);
  });
});
