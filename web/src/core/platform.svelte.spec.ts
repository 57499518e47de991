import { describe, expect, it } from 'vitest';
import { platformFromUserAgent } from './platform.svelte';

describe('the desktop the page runs on', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/140.0 Safari/537.36 Edg/140.0', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.12.0 Chrome/140.0 Safari/537.36', 'linux'],
    ['', 'linux'],
  ] as const)('the user agent %j is taken for %s', (agent, platform) => {
    expect(platformFromUserAgent(agent)).toBe(platform);
  });
});
