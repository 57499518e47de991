import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings } from '../core/settings-check';
import { settings } from '../core/settings.svelte';
import AgentsPane from './panes/AgentsPane.svelte';

beforeEach(() => {
  Object.assign(settings, defaultSettings());
});

const toggle = (name: string) => screen.getByRole('switch', { name }) as HTMLButtonElement;

describe('agents pane', () => {
  it('offers sharing only while enabled, and project names only while shared', async () => {
    render(AgentsPane);
    const states = () => [toggle('Share status').disabled, toggle('Share project names').disabled, toggle('When an agent is done').disabled];
    expect(states()).toEqual([true, true, true]);
    await fireEvent.click(toggle('Show coding agents'));
    expect(settings.agent.enabled).toBe(true);
    expect(states()).toEqual([false, false, false]);
    await fireEvent.click(toggle('Share status'));
    expect(settings.agent.share).toBe(false);
    expect(states()).toEqual([false, true, false]);
    expect(screen.getByRole('status').textContent).toBe('Waiting for the first signal …');
  });

  it('stores the hidden projects in their list form and shows that form again', async () => {
    Object.assign(settings.agent, { enabled: true, share: true, project: true });
    render(AgentsPane);
    const field = screen.getByRole('textbox', { name: /Hidden projects/ }) as HTMLInputElement;
    expect(field.maxLength).toBe(400);
    await fireEvent.input(field, { target: { value: ' alpha ;Beta; ALPHA,, gamma ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    flushSync();
    expect(settings.agent.hidden).toEqual(['alpha', 'Beta', 'gamma']);
    expect(field.value).toBe('alpha, Beta, gamma');
  });
});
