import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { rootAttributes, startLook, type LookTarget } from './look.svelte';

const base = { ...defaultSettings(), mica: true };

describe('rootAttributes', () => {
  it.each([
    [{ theme: 'system' }, true, { 'data-theme': 'dark' }],
    [{ theme: 'system' }, false, { 'data-theme': 'light' }],
    [{ theme: 'light' }, true, { 'data-theme': 'light' }],
    [{ theme: 'dark' }, false, { 'data-theme': 'dark' }],
    [{ accent: 'blue' }, true, { 'data-accent': null }],
    [{ accent: 'orange' }, true, { 'data-accent': 'orange' }],
    [{ reduceMotion: true }, true, { 'data-motion': 'reduced' }],
    [{ reduceMotion: false }, true, { 'data-motion': 'full' }],
    [{ mica: false }, true, { 'data-mica': 'off' }],
    [{ mica: true }, true, { 'data-mica': 'on' }],
  ] as const)('%j (system dark %s) gives %j', (change, dark, expected) => {
    expect(rootAttributes({ ...base, ...change }, dark)).toMatchObject(expected);
  });
});

function fakeQuery(matches: boolean) {
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  return {
    matches,
    addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l),
    fire(next: boolean) {
      for (const l of listeners) l({ matches: next } as MediaQueryListEvent);
    },
    listeners,
  };
}

describe('startLook', () => {
  function setup(inShell: boolean, dark = true) {
    const look = $state({ ...base });
    const query = fakeQuery(dark);
    const calls: [string, unknown][] = [];
    const root = document.createElement('html');
    const target: LookTarget = {
      root,
      darkQuery: query as unknown as MediaQueryList,
      platform: 'linux',
      inShell,
      invoke: async (name, args) => {
        calls.push([name, args.value]);
        if (name.endsWith('set_effects')) throw new Error('refused'); // a rejection is ignored
      },
    };
    const stop = startLook(target, look);
    flushSync();
    return { look, query, calls, root, stop };
  }

  it('follows the system colour scheme for "system" without a restart', () => {
    const { query, root, look } = setup(false, true);
    expect(root.getAttribute('data-theme')).toBe('dark');
    query.fire(false);
    flushSync();
    expect(root.getAttribute('data-theme')).toBe('light');
    look.theme = 'dark';
    flushSync();
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('sets accent, motion, Mica, the chat size and the painted backdrop on the root', () => {
    const { look, root } = setup(false);
    look.accent = 'green';
    look.chatFontSize = 16;
    look.mica = false;
    flushSync();
    expect(root.getAttribute('data-accent')).toBe('green');
    expect(root.getAttribute('data-mica')).toBe('off');
    expect(root.getAttribute('data-motion')).toBe('full');
    expect(root.getAttribute('data-backdrop')).toBe('none');
    expect(root.style.getPropertyValue('--fs-chat')).toBe('16px');
    look.accent = 'blue';
    flushSync();
    expect(root.hasAttribute('data-accent')).toBe(false);
  });

  it('sets the window theme and effects inside the shell only, again on each change', async () => {
    const inside = setup(true);
    expect(inside.calls).toEqual([
      ['plugin:window|set_theme', null],
      ['plugin:window|set_effects', { effects: ['mica'] }],
    ]);
    inside.look.theme = 'light';
    inside.look.mica = false;
    flushSync();
    expect(inside.calls.slice(2)).toEqual([
      ['plugin:window|set_theme', 'light'],
      ['plugin:window|set_effects', null],
    ]);
    expect(setup(false).calls).toEqual([]);
  });

  it('stops watching the system when stopped', () => {
    const { query, stop } = setup(false);
    expect(query.listeners.size).toBe(1);
    stop();
    expect(query.listeners.size).toBe(0);
  });
});
