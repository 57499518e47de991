import { describe, expect, it } from 'vitest';
import { voiceLink } from '../nav/voice-seam';
import { panelSeam } from './panel-voice.svelte';
import { selfVoice } from './self-voice.svelte';
import { voice, startVoice } from './voice-service';

describe('the page\'s voice session behind the seams', () => {
  it('answers the user panel\'s mute and deafen and who speaks', () => {
    startVoice();
    voiceLink.toggleDeafen();
    expect([voiceLink.muted(), voiceLink.deafened(), selfVoice.muted]).toEqual([true, true, true]);
    voiceLink.toggleMute();
    expect([voiceLink.muted(), voiceLink.deafened()]).toEqual([false, false]);
    voice.speaking = { '7': true };
    expect([voiceLink.speaking('7'), voiceLink.speaking('8')]).toEqual([true, false]);
  });

  it('stands behind the voice panel', () => {
    startVoice();
    expect(panelSeam.voice).toBe(voice);
  });
});
