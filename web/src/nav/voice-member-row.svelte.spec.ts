import { render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { voiceLink } from './voice-seam';
import VoiceMemberRow from './VoiceMemberRow.svelte';

const row = { userId: '7', name: 'Mallory', avatarUrl: null, muted: false, deafened: false, serverMuted: false, streaming: false, watched: false };
const seam = voiceLink.undecryptable;
afterEach(() => (voiceLink.undecryptable = seam));

describe('a voice member row', () => {
  it.each([
    [true, 1],
    [false, 0],
  ])('marks a member the call cannot decrypt (%s)', (cannot, marks) => {
    voiceLink.undecryptable = (userId) => cannot && userId === '7';
    render(VoiceMemberRow, { row });
    expect(screen.queryAllByRole('img', { name: 'Can’t be heard: their encryption key does not match.' })).toHaveLength(marks);
  });
});
