import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialog } from '../../../test-support/dialog';
import { rest } from '../../core/rest';
import { store } from '../../core/store.svelte';
import type { Channel } from '../../core/store-types';
import { notices } from '../../layout/notices.svelte';
import { messages } from '../timeline/message-store.svelte';
import type { Attachment, Message } from '../timeline/message-types';
import Composer from './Composer.svelte';

// Names of others reach composed texts isolated: first strong isolate … pop directional isolate.
const iso = (name: string) => `\u2068${name}\u2069`;

beforeAll(installDialog);

const settle = () => new Promise((resolve) => setTimeout(resolve, 0)).then(tick);
const secret = `DB_PASSWORD=${'h4'.repeat(8)}`;

let send: ReturnType<typeof vi.spyOn>;
let channels: Record<string, Channel>;
// Drafts live as long as the page, so every test writes in channels of its own.
let round = 100;

beforeEach(() => {
  round += 2;
  channels = {
    c1: { id: String(round), kind: 'dm', memberIds: ['1', '2'] },
    c2: { id: String(round + 1), kind: 'dm', memberIds: ['1', '3'] },
  };
  Object.assign(store, {
    me: { id: '1', displayName: 'Me', username: 'me' },
    users: { '2': { id: '2', displayName: 'Ann', username: 'ann' }, '3': { id: '3', displayName: 'Bob', username: 'bob' } },
    channels: { [channels.c1.id]: channels.c1, [channels.c2.id]: channels.c2 },
  });
  send = vi.spyOn(messages, 'send').mockImplementation(() => {});
  notices.splice(0);
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const box = () => screen.getByRole('textbox', { name: 'Message input' }) as HTMLTextAreaElement;

async function type(value: string) {
  await fireEvent.input(box(), { target: { value } });
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await fireEvent.keyDown(box(), { key, ...init });
  await settle();
}

describe('Composer sending', () => {
  it('sends on Enter, but not with Shift or during a composition, and empties the text area', async () => {
    const onSent = vi.fn();
    render(Composer, { props: { channel: channels.c1, onSent } });
    await type('  hello there ');
    await press('Enter', { shiftKey: true });
    await press('Enter', { isComposing: true });
    expect(send).not.toHaveBeenCalled();
    await press('Enter');
    expect(send).toHaveBeenCalledWith(channels.c1.id, 'hello there', null, []);
    expect(onSent).toHaveBeenCalledTimes(1);
    expect(box().value).toBe('');
  });

  it('signals typing for typed characters only, and ArrowUp in an empty composer asks to edit', async () => {
    const typing = vi.spyOn(messages, 'typingNow').mockImplementation(() => {});
    const onEditLast = vi.fn();
    render(Composer, { props: { channel: channels.c1, onEditLast } });
    await press('a', { ctrlKey: true });
    await press('Shift');
    expect(typing).not.toHaveBeenCalled();
    await press('ArrowUp');
    expect(onEditLast).toHaveBeenCalledTimes(1);
    await press('é');
    expect(typing).toHaveBeenCalledWith(channels.c1.id);
    await type('x');
    await press('ArrowUp');
    expect(onEditLast).toHaveBeenCalledTimes(1);
  });

  it('signals no typing while a message is being edited, here or from a key typed elsewhere', async () => {
    const typing = vi.spyOn(messages, 'typingNow').mockImplementation(() => {});
    const edited: Message = { id: '801', channelId: channels.c1.id, authorId: '1', content: 'old text', attachments: [], reactions: [], createdAt: 1 };
    const view = render(Composer, { props: { channel: channels.c1, editing: edited } });
    await settle();
    await press('x');
    const elsewhere = document.body.appendChild(document.createElement('button'));
    elsewhere.focus();
    await fireEvent.keyDown(elsewhere, { key: 'h' });
    expect(typing).not.toHaveBeenCalled();
    await view.rerender({ editing: null });
    await press('y');
    expect(typing).toHaveBeenCalledWith(channels.c1.id);
  });

  it('a character typed on a button elsewhere moves the focus here and signals typing', async () => {
    const typing = vi.spyOn(messages, 'typingNow').mockImplementation(() => {});
    render(Composer, { props: { channel: channels.c1 } });
    const elsewhere = document.body.appendChild(document.createElement('button'));
    elsewhere.focus();
    await fireEvent.keyDown(elsewhere, { key: 'h' });
    expect(document.activeElement).toBe(box());
    expect(typing).toHaveBeenCalledWith(channels.c1.id);
  });

  it('Escape cancels the reply shown in the banner', async () => {
    const reply: Message = { id: '800', channelId: channels.c1.id, authorId: '2', content: 'hi', attachments: [], reactions: [], createdAt: 1 };
    render(Composer, { props: { channel: channels.c1, replyTo: reply } });
    expect(screen.getByText(`Replying to ${iso('Ann')}`)).toBeTruthy();
    await press('Escape');
    expect(screen.queryByText(`Replying to ${iso('Ann')}`)).toBeNull();
    await type('answer');
    await press('Enter');
    expect(send).toHaveBeenCalledWith(channels.c1.id, 'answer', null, []);
  });

  it('sends a chosen mention in wire form', async () => {
    render(Composer, { props: { channel: channels.c1 } });
    const area = box();
    await type('hi @an');
    area.setSelectionRange(6, 6);
    await fireEvent.click(area);
    const list = screen.getByRole('listbox', { name: 'Mention suggestions' });
    expect(list.textContent).toContain('@ann');
    // Each suggestion carries the user's own 20-pixel avatar, without a presence dot.
    const avatar = list.querySelector<HTMLElement>('[role="option"] .avatar')!;
    expect([avatar.style.width, avatar.querySelector('.initials')?.textContent, avatar.querySelector('.dot')]).toEqual(['20px', 'A', null]);
    await press('Enter');
    expect(area.value).toBe('hi @Ann ');
    expect(send).not.toHaveBeenCalled();
    await press('Enter');
    expect(send).toHaveBeenCalledWith(channels.c1.id, 'hi <@2>', null, []);
  });

  it('refuses a text over the limit with the error notice', async () => {
    render(Composer, { props: { channel: channels.c1 } });
    await type('a'.repeat(4001));
    await press('Enter');
    expect(send).not.toHaveBeenCalled();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([['The message is too long (max. 4000 characters).', 'error']]);
  });
});

describe('Composer drafts', () => {
  it('keeps a draft per channel and restores it on return', async () => {
    const view = render(Composer, { props: { channel: channels.c1 } });
    await type('draft for Ann');
    await view.rerender({ channel: channels.c2 });
    await settle();
    expect(box().value).toBe('');
    await type('draft for Bob');
    await view.rerender({ channel: channels.c1 });
    await settle();
    expect(box().value).toBe('draft for Ann');
    await press('Enter');
    await view.rerender({ channel: channels.c2 });
    await settle();
    expect(box().value).toBe('draft for Bob');
    await view.rerender({ channel: channels.c1 });
    await settle();
    // Sending removed the draft of the first channel.
    expect(box().value).toBe('');
  });

  it('gives the unsent text back when an edit ends', async () => {
    const edited: Message = { id: '900', channelId: channels.c1.id, authorId: '1', content: 'old <@2>', attachments: [], reactions: [], createdAt: 1 };
    const view = render(Composer, { props: { channel: channels.c1 } });
    await type('half written');
    await view.rerender({ editing: edited });
    await settle();
    expect(box().value).toBe('old @Ann');
    expect(screen.getByText('Editing message')).toBeTruthy();
    await press('Escape');
    expect(box().value).toBe('half written');
  });
});

describe('Composer secret dialog', () => {
  it('confirming sends the text without asking again', async () => {
    render(Composer, { props: { channel: channels.c1 } });
    await type(secret);
    await press('Enter');
    expect(send).not.toHaveBeenCalled();
    const dialog = screen.getByRole('dialog', { name: 'Send a secret?' });
    expect(dialog.textContent).toContain('Password or secret value');
    expect(dialog.textContent).toContain('DB_PASSWORD=…');
    expect(dialog.textContent).not.toContain('h4h4');
    expect(document.activeElement?.textContent).toContain('Edit message');
    await fireEvent.click(screen.getByRole('button', { name: 'Send anyway' }));
    await settle();
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith(channels.c1.id, secret, null, []);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['the edit button', async () => fireEvent.click(screen.getByRole('button', { name: 'Edit message' }))],
    ['closing the dialog', async () => (document.querySelector('dialog') as HTMLDialogElement).close()],
  ])('declining with %s keeps the text and sends nothing', async (_, decline) => {
    render(Composer, { props: { channel: channels.c1 } });
    await type(secret);
    await press('Enter');
    await decline();
    await settle();
    expect(send).not.toHaveBeenCalled();
    expect(box().value).toBe(secret);
    expect(document.activeElement).toBe(box());
  });
});

describe('Composer pasting and files', () => {
  function paste(text: string, files: File[] = []) {
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: { files, getData: () => text } });
    box().dispatchEvent(event);
    return settle();
  }

  it('turns a pasted command into a bash block that the next Ctrl+Z turns back', async () => {
    render(Composer, { props: { channel: channels.c1 } });
    await type('try:');
    box().setSelectionRange(4, 4);
    await paste('npm install -D vitest');
    expect(box().value).toBe('try:\n```bash\nnpm install -D vitest\n```');
    expect(notices.map((n) => n.text)).toEqual(['Pasted as a code block.']);
    await press('z', { ctrlKey: true });
    expect(box().value).toBe('try:npm install -D vitest');
  });

  function fakeUploads() {
    const uploaded: string[] = [];
    vi.spyOn(rest, 'upload').mockImplementation((_channel, file) => {
      uploaded.push(file.name);
      const record: Attachment = { id: String(uploaded.length), filename: file.name, size: file.size, mime: 'text/plain', url: '/f' };
      return { promise: Promise.resolve(record as never), abort: () => {} };
    });
    return uploaded;
  }

  async function choose(files: File[]) {
    const input = document.querySelector('.composer input[type=file]') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    await fireEvent.change(input);
    await settle();
  }

  it('asks before a sensitive file; declining uploads only the others', async () => {
    const uploaded = fakeUploads();
    render(Composer, { props: { channel: channels.c1 } });
    await choose([new File(['A=1'], '.env.local'), new File(['x'], 'notes.txt'), new File(['B=2'], '.env.example')]);
    const dialog = screen.getByRole('dialog', { name: 'Send a secret?' });
    expect(dialog.textContent).toContain('.env.local');
    expect(dialog.textContent).not.toContain('.env.example');
    expect(uploaded).toEqual([]);
    await fireEvent.click(screen.getByRole('button', { name: 'Edit message' }));
    await settle();
    expect(uploaded).toEqual(['notes.txt', '.env.example']);
    await press('Enter');
    expect(send).toHaveBeenCalledWith(channels.c1.id, '', null, [expect.objectContaining({ filename: 'notes.txt' }), expect.objectContaining({ filename: '.env.example' })]);
  });

  it('attaches an over-long paste as a text file instead', async () => {
    const uploaded = fakeUploads();
    render(Composer, { props: { channel: channels.c1 } });
    await paste('{"a": 1}'.padEnd(4001, ' ') + '\n');
    expect(uploaded).toEqual(['snippet.json']);
    expect(box().value).toBe('');
    expect(notices.map((n) => n.text)).toEqual(['The long text was attached as a file.']);
  });
});

describe('Composer channel rules', () => {
  const SEND = 8192;
  const VIEW = 65536;

  function spaceChannel(extra: Partial<Channel>): Channel {
    const channel: Channel = { id: String(round), kind: 'text', spaceId: '50', name: 'general', ...extra };
    store.spaces = {
      '50': {
        id: '50',
        ownerId: '9',
        everyonePerms: SEND | VIEW,
        roles: [{ id: '51', name: 'Mods', position: 1, permissions: 0 }],
        roleIds: [],
      },
    };
    store.channels = { [channel.id]: channel };
    return channel;
  }

  it.each([
    ['names the roles that may write', [{ roleId: '51', allow: SEND, deny: 0 }], 'Only Mods can write here.'],
    ['says so when nobody may', [], 'You cannot write in this channel.'],
  ])('a read-only channel %s in place of the text area', (_, roleOverrides, note) => {
    const channel = spaceChannel({ overrides: [{ roleId: '50', allow: 0, deny: SEND }, ...roleOverrides] });
    render(Composer, { props: { channel } });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByText(note)).toBeTruthy();
  });

  it('counts down slow mode after a send and holds the next one until it ends', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    try {
      const channel = spaceChannel({ slowmode: 30 });
      render(Composer, { props: { channel } });
      expect(screen.getByText('Slow mode: one message every 30 s')).toBeTruthy();
      await type('first');
      await fireEvent.keyDown(box(), { key: 'Enter' });
      await tick();
      expect(screen.getByText('Slow mode: wait 30 s')).toBeTruthy();
      await type('second');
      await fireEvent.keyDown(box(), { key: 'Enter' });
      await vi.advanceTimersByTimeAsync(12_000);
      expect(screen.getByText('Slow mode: wait 18 s')).toBeTruthy();
      expect(send).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(18_000);
      expect(screen.getByText('Slow mode: one message every 30 s')).toBeTruthy();
      await fireEvent.keyDown(box(), { key: 'Enter' });
      expect(send).toHaveBeenLastCalledWith(channel.id, 'second', null, []);
    } finally {
      vi.useRealTimers();
    }
  });
});
