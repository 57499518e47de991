import { describe, expect, it } from 'vitest';
import type { Attachment } from '../timeline/message-types';
import { planSubmit, type SubmitInput } from './submit-plan';

const att = (id: string): Attachment => ({ id, filename: `${id}.png`, size: 1, mime: 'image/png', url: `/f/${id}` });
const base: SubmitInput = { text: 'hello', mentions: new Map(), limit: 4000, force: false, editing: null, uploads: [], wait: 0 };
const plan = (change: Partial<SubmitInput>) => planSubmit({ ...base, ...change });
const secretLine = `TOKEN=${'a1'.repeat(8)}`;

describe('planSubmit length', () => {
  it.each([
    ['4000 two-unit emoji (8000 units)', '😀'.repeat(4000), 'send'],
    ['4000 letters', 'a'.repeat(4000), 'send'],
    ['4001 letters', 'a'.repeat(4001), 'tooLong'],
    ['4000 letters and surrounding blanks', `  ${'a'.repeat(4000)}\n`, 'send'],
  ])('%s → %s', (_, text, action) => {
    expect(plan({ text }).action).toBe(action);
  });

  it('counts the wire form of mentions, which is what the server receives', () => {
    const mentions = new Map([['A', '12345678901234567890']]);
    // "@A" is two characters here but 23 on the wire.
    expect(plan({ text: `${'x'.repeat(3978)} @A`, mentions })).toEqual({ action: 'tooLong' });
    expect(plan({ text: `${'x'.repeat(3976)} @A`, mentions })).toEqual({ action: 'send', text: `${'x'.repeat(3976)} <@12345678901234567890>`, attachments: [] });
  });
});

describe('planSubmit secrets', () => {
  it('asks before a secret-looking text leaves, and not again once confirmed', () => {
    expect(plan({ text: secretLine })).toEqual({ action: 'confirm', hits: [{ kind: 'assignment', hint: 'TOKEN=…' }] });
    expect(plan({ text: secretLine, force: true })).toEqual({ action: 'send', text: secretLine, attachments: [] });
  });

  it('asks for an edit too, before the edit is saved', () => {
    expect(plan({ text: secretLine, editing: { content: 'old' } }).action).toBe('confirm');
  });
});

describe('planSubmit editing', () => {
  it.each([
    ['a changed text is saved', ' new text ', 'new text'],
    ['an unchanged text is not', 'old', null],
    ['an empty text changes nothing', '   ', null],
  ])('%s', (_, text, saved) => {
    expect(plan({ text, editing: { content: 'old' } })).toEqual({ action: 'edit', text: saved });
  });

  it('ignores uploads and slow mode while editing', () => {
    expect(plan({ text: 'new', editing: { content: 'old' }, uploads: [{}], wait: 9 })).toEqual({ action: 'edit', text: 'new' });
  });
});

describe('planSubmit uploads and slow mode', () => {
  it('sends only the finished uploads, leaving out failed ones', () => {
    expect(plan({ text: '', uploads: [{ error: 'file_too_large' }, { att: att('2') }] })).toEqual({
      action: 'send',
      text: '',
      attachments: [att('2')],
    });
  });

  it.each([
    ['an upload is still running', { uploads: [{ att: att('1') }, {}] }],
    ['there is neither text nor an attachment', { text: '  ', uploads: [{ error: 'network' }] }],
  ])('does nothing while %s', (_, change) => {
    expect(plan(change)).toEqual({ action: 'idle' });
  });

  it('waits while slow mode has time left', () => {
    expect(plan({ wait: 3 })).toEqual({ action: 'wait' });
    expect(plan({ text: '', wait: 3 })).toEqual({ action: 'idle' });
  });
});
