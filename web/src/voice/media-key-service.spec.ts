import { describe, expect, it } from 'vitest';
import { store } from '../core/store.svelte';
import { mediaKeys, startMediaKeys } from './media-key-service';

describe('the page media-key manager', () => {
  it('hears the store events from the start, once however often it is started', () => {
    startMediaKeys();
    startMediaKeys();
    const heard: number[] = [];
    const off = mediaKeys.onEpochChanged((_c, epoch) => heard.push(epoch));
    store.dispatch('e2ee_epoch_changed', { containerId: 'c9', epoch: 3 });
    off();
    expect(heard).toEqual([3]);
    expect(mediaKeys.latestEpoch('c9')).toBe(3);
  });
});
