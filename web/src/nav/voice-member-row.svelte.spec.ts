import { render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { voiceLink } from './voice-seam';
import VoiceMemberRow from './VoiceMemberRow.svelte';

const row = { userId: '7', name: 'Mallory', avatarUrl: null, muted: false, deafened: false, serverMuted: false, streaming: false, watched: false };
const seams = { undecryptable: voiceLink.undecryptable, unencrypted: voiceLink.unencrypted };
afterEach(() => Object.assign(voiceLink, seams));

describe('a voice member row', () => {
  it.each([
    [true, 1],
    [false, 0],
  ])('marks a member the call cannot decrypt (%s)', (cannot, marks) => {
    voiceLink.undecryptable = (userId) => cannot && userId === '7';
    render(VoiceMemberRow, { row });
    expect(screen.queryAllByRole('img', { name: 'Can’t be heard: their encryption key does not match.' })).toHaveLength(marks);
  });

  it('marks a member who publishes in clear as not heard, and why', () => {
    voiceLink.unencrypted = (userId) => userId === '7';
    voiceLink.undecryptable = () => true;
    render(VoiceMemberRow, { row });
    expect(screen.getByRole('img', { name: 'Not heard: their audio is not end-to-end encrypted.' })).toBeTruthy();
    // One mark says it: the member is not heard because they are not encrypted.
    expect(screen.queryAllByRole('img', { name: 'Can’t be heard: their encryption key does not match.' })).toHaveLength(0);
  });
});
