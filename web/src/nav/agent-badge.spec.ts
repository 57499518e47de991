import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyLanguage } from '../core/strings/i18n.svelte';
import { appStore } from '../layout/app-store.svelte';
import AgentBadge from './AgentBadge.svelte';

const NOW = 10_000_000;
const badge = () => document.querySelector('.agent-badge');

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  applyLanguage('en');
});

afterEach(() => {
  vi.useRealTimers();
  appStore.agents = {};
  document.body.innerHTML = '';
});

describe('AgentBadge', () => {
  it('lists the sessions, most pressing first, with the count', () => {
    appStore.agents = {
      '7': [
        { id: 'a', cli: 'codex', state: 'working', since: NOW - 30_000 },
        { id: 'b', cli: 'claude', state: 'permission', since: NOW - 125_000, project: 'quill' },
      ],
    };
    render(AgentBadge, { userId: '7' });
    expect(badge()?.getAttribute('aria-label')).toBe('Claude Code · quill · needs permission (2 min)\nCodex · working (just now)');
    expect(badge()?.classList.contains('permission')).toBe(true);
    expect(badge()?.textContent?.trim()).toBe('2');
  });

  it('shows nothing without shared sessions', () => {
    render(AgentBadge, { userId: '8' });
    expect(badge()).toBeNull();
  });

  it('fades a done session by itself after five minutes', async () => {
    appStore.agents = { '7': [{ id: 'a', cli: 'claude', state: 'done', since: NOW - 299_000 }] };
    render(AgentBadge, { userId: '7' });
    expect(badge()?.classList.contains('faded')).toBe(false);
    await vi.advanceTimersByTimeAsync(1_049);
    expect(badge()?.classList.contains('faded')).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    await tick();
    expect(badge()?.classList.contains('faded')).toBe(true);
  });
});
